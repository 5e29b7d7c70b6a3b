// Verifying a job's entries: a verification context on the public key file and one entry at a
// time. Why a context could not be opened goes back to the caller, who shows it where its user
// looks (the console, or the dialog's status line).
#ifndef NOTARIX_VERIFY_RUN_H
#define NOTARIX_VERIFY_RUN_H

#include <string>
#include <vector>

#include "pellax_vrf_old.h"
#include "verify_entry.h"

// What a command-line run adds to its job's key file: more key files, whose keys join the key
// ring, the signers that alone count and the good signers a file needs.
struct signer_rules {
    std::vector<std::string> more_key_paths;    // ANSI, in the order given
    std::vector<std::vector<PX_BYTE>> signers;  // primary keys' fingerprints; none: any key
    PX_UINT32 required = 1;
};

// What the library answered for an entry, for a report that shows more than the entry keeps
// (--json). The verdict's fingerprints belong to the context's key ring.
struct entry_answer {
    PELLAX_ERROR_CODE code = 0;
    PELLAX_VERDICT verdict{};
};

// Fills funcs, registers the message lookup, the log callback (while a log file is open) and
// the crypto callbacks, creates a context and loads the key ring from the ANSI key path.
// 0 with *ctx owned by the caller (free with funcs->vrf_ctx_free) and *reason null; the
// library's code when the table or a registration fails (*reason null: there is nothing to
// show); -1 with *reason "Create pellax context error.", "Open public key file error." or
// "Initialize public key error." (a static text; no context survives). rules, when given, add
// their key files (a failing one gives the same texts, with *failed_key its path) and set the
// pins and the threshold.
int open_verify_context(PELLAX_VRF_CTX **ctx, PELLAX_VERIFY_FUNCS *funcs, const char *key_path,
                        const wchar_t **reason, const signer_rules *rules = nullptr,
                        const char **failed_key = nullptr);

// Verifies one entry and fills its result, fingerprint, message and cause. 0 when a verdict was
// reached (result 1 good, 3 invalid with the verdict's cause); -1 when a file could not be
// opened (result stays 0, no cause) or the library failed (result 3, with a cause when the
// verdict has one). progress is left alone. answer, when given, gets the library's answer.
int verify_one_entry(PELLAX_VRF_CTX *ctx, verify_entry *entry, entry_answer *answer = nullptr);

// Fills a verified entry from the library's answer: result 1 with the fingerprint and the
// good-signature message, or result 3 with "Invalid signature." and the verdict's cause.
void take_verdict(PELLAX_ERROR_CODE rc, const PELLAX_VERDICT &verdict, verify_entry *entry);

// A verification context opened on a key file for one run, freed when the run leaves it.
class verify_context {
  public:
    explicit verify_context(const char *key_path, const signer_rules *rules = nullptr)
        : rc_(open_verify_context(&ctx_, &funcs_, key_path, &reason_, rules, &failed_key_)) {}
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
    // The key file that failed to open or load; null when none did.
    const char *failed_key() const { return failed_key_; }
    // The context, once it has opened (null before).
    PELLAX_VRF_CTX *get() const { return ctx_; }

  private:
    PELLAX_VRF_CTX *ctx_ = nullptr;
    PELLAX_VERIFY_FUNCS funcs_;
    const wchar_t *reason_ = nullptr;
    const char *failed_key_ = nullptr;
    int rc_;
};

// 0 when a verification context can be opened on the key file, else -1 with *reason as
// open_verify_context leaves it.
int validate_key_file(const wchar_t *path, const wchar_t **reason);

#endif
