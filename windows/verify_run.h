// Verifying a job's entries: a verification context on the public key file and one entry at a
// time. Why a context could not be opened goes back to the caller, who shows it where its user
// looks (the console, or the dialog's status line).
#ifndef NOTARIX_VERIFY_RUN_H
#define NOTARIX_VERIFY_RUN_H

#include "pellax_vrf_old.h"
#include "verify_entry.h"

// Fills funcs, registers the message lookup, the log callback (while a log file is open) and
// the crypto callbacks, creates a context and loads the key ring from the ANSI key path.
// 0 with *ctx owned by the caller (free with funcs->vrf_ctx_free) and *reason null; the
// library's code when the table or a registration fails (*reason null: there is nothing to
// show); -1 with *reason "Create pellax context error.", "Open public key file error." or
// "Initialize public key error." (a static text; no context survives).
int open_verify_context(PELLAX_VRF_CTX **ctx, PELLAX_VERIFY_FUNCS *funcs, const char *key_path,
                        const wchar_t **reason);

// Verifies one entry and fills its result, fingerprint, message and cause. 0 when a verdict was
// reached (result 1 good, 3 invalid with the verdict's cause); -1 when a file could not be
// opened (result stays 0, no cause) or the library failed (result 3, with a cause when the
// verdict has one). progress is left alone.
int verify_one_entry(PELLAX_VRF_CTX *ctx, verify_entry *entry);

// Fills a verified entry from the library's answer: result 1 with the fingerprint and the
// good-signature message, or result 3 with "Invalid signature." and the verdict's cause.
void take_verdict(PELLAX_ERROR_CODE rc, const PELLAX_VERDICT &verdict, verify_entry *entry);

// A verification context opened on a key file for one run, freed when the run leaves it.
class verify_context {
  public:
    explicit verify_context(const char *key_path)
        : rc_(open_verify_context(&ctx_, &funcs_, key_path, &reason_)) {}
    ~verify_context() {
        if (ctx_ != nullptr) {
            funcs_.vrf_ctx_free(ctx_);
        }
    }
    verify_context(const verify_context &) = delete;
    verify_context &operator=(const verify_context &) = delete;

    bool opened() const { return rc_ == 0; }
    // Why it did not open, as open_verify_context gives it; null when it opened.
    const wchar_t *reason() const { return reason_; }
    // The context, once it has opened (null before).
    PELLAX_VRF_CTX *get() const { return ctx_; }

  private:
    PELLAX_VRF_CTX *ctx_ = nullptr;
    PELLAX_VERIFY_FUNCS funcs_;
    const wchar_t *reason_ = nullptr;
    int rc_;
};

// 0 when a verification context can be opened on the key file, else -1 with *reason as
// open_verify_context leaves it.
int validate_key_file(const wchar_t *path, const wchar_t **reason);

#endif
