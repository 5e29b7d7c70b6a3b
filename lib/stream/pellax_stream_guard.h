/* Scope guards for streams, lists and cursors (C++ internals, not part of the C interface),
 * each released through the host on every exit. */
#ifndef PELLAX_STREAM_GUARD_H
#define PELLAX_STREAM_GUARD_H

#include "pellax_iobuf.h"
#include "pellax_list.h"

// Owns a stream; stacked streams are released by their own guards first.
class StreamGuard {
  public:
    explicit StreamGuard(const PELLAX_PLT_FUNCS *plt) : plt_(plt) {}
    ~StreamGuard() { reset(); }
    StreamGuard(const StreamGuard &) = delete;
    StreamGuard &operator=(const StreamGuard &) = delete;
    PELLAX_IOBUF **out() { return &stream_; }
    PELLAX_IOBUF *get() const { return stream_; }
    // Closes the stream now.
    void reset() {
        fips_pellax_iobuf_free(plt_, stream_);
        stream_ = nullptr;
    }

  private:
    const PELLAX_PLT_FUNCS *plt_;
    PELLAX_IOBUF *stream_ = nullptr;
};

/* Owners of lists and cursors: each releases through the host on scope exit. */
class PellaxCursorGuard {
  public:
    explicit PellaxCursorGuard(const PELLAX_PLT_FUNCS *plt) : plt_(plt) {}
    ~PellaxCursorGuard() {
        if (cursor_ != nullptr) {
            pellax_list_cursor_free(plt_, cursor_);
        }
    }
    PellaxCursorGuard(const PellaxCursorGuard &) = delete;
    PellaxCursorGuard &operator=(const PellaxCursorGuard &) = delete;
    PELLAX_LIST_CURSOR **out() { return &cursor_; }
    PELLAX_LIST_CURSOR *get() const { return cursor_; }

  private:
    const PELLAX_PLT_FUNCS *plt_;
    PELLAX_LIST_CURSOR *cursor_ = nullptr;
};

class PellaxListGuard {
  public:
    explicit PellaxListGuard(const PELLAX_PLT_FUNCS *plt) : plt_(plt) {}
    ~PellaxListGuard() {
        if (list_ != nullptr) {
            pellax_list_free(plt_, list_);
        }
    }
    PellaxListGuard(const PellaxListGuard &) = delete;
    PellaxListGuard &operator=(const PellaxListGuard &) = delete;
    PELLAX_LIST **out() { return &list_; }
    PELLAX_LIST *get() const { return list_; }
    PELLAX_LIST *release() {
        PELLAX_LIST *list = list_;
        list_ = nullptr;
        return list;
    }

  private:
    const PELLAX_PLT_FUNCS *plt_;
    PELLAX_LIST *list_ = nullptr;
};

#endif
