/* The one loop over a stream's bytes (C++ internals): reads the stream to its end in pieces of
 * PELLAX_HASH_PIECE bytes and hands each piece on, as hashing a file needs. */
#ifndef PELLAX_STREAM_FEED_H
#define PELLAX_STREAM_FEED_H

#include "pellax_iobuf.h"
#include "pellax_limits.h"
#include "pellax_log.h"

/* feed(bytes, length) returns a code and logs its own failure; a read failure is logged here
 * under the caller's module name. total (when given) counts the bytes handed on. */
template <typename Feed>
PELLAX_ERROR_CODE pellax_feed_stream(const PELLAX_PLT_FUNCS *plt, const char *module,
                                     PELLAX_IOBUF *stream, Feed &&feed, uint64_t *total) {
    PX_BYTE piece[PELLAX_HASH_PIECE];
    for (;;) {
        PX_UINT32 got = sizeof piece;
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_read_noalloc(plt, stream, piece, 0, &got);
        if (rc != PELLAX_OK) {
            pellax_log_func(plt, PELLAX_LOG_ERROR, module, __LINE__, rc,
                            "pellax_iobuf_read_noalloc parameter error.");
            return rc;
        }
        if (got == 0) {
            return PELLAX_OK;
        }
        if ((rc = feed(piece, got)) != PELLAX_OK) {
            return rc;
        }
        if (total != nullptr) {
            *total += got;
        }
    }
}

#endif
