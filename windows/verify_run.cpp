/*
 * Builds and uses the verification context of the pellax library. open_verify_context fills the
 * function table, registers the log, message and OpenSSL-backed hash, verify and public-key
 * callbacks, creates the context, loads the first key file and any further ones, then applies
 * signer pins and the threshold. verify_one_entry needs that context: it opens an entry's
 * signature and signed file as streams, registers the signed file for progress tracking, verifies
 * the detached signature and passes the outcome to take_verdict. take_verdict records the result,
 * message, cause and fingerprint in the entry. validate_key_file checks a key file by opening a
 * verify_context on it.
 */
#include "verify_run.h"

#include <cstring>
#include <cwchar>

#include "NotarixError.h"
#include "openssl_callback.h"
#include "progress_line.h"
#include "result_texts.h"
#include "win_host.h"
#include "win_log.h"

namespace {

constexpr wchar_t kCreateContextError[] = L"Create pellax context error.";
constexpr wchar_t kOpenKeyError[] = L"Open public key file error.";
constexpr wchar_t kLoadKeyError[] = L"Initialize public key error.";
constexpr wchar_t kOpenSignatureError[] = L"Open signature file error.";
constexpr wchar_t kOpenSourceError[] = L"Open source file error.";
constexpr wchar_t kInvalidSignature[] = L"Invalid signature.";

void set_message(verify_entry *entry, const wchar_t *text) {
    // _TRUNCATE keeps the message to ENTRY_MESSAGE_CHARS - 1 characters.
    wcsncpy_s(entry->message, ENTRY_MESSAGE_CHARS, text, _TRUNCATE);
}

// The verdict's cause as the library words it; a text that does not fit, or a verdict without a
// cause, leaves the entry's cause empty.
void keep_cause(const PELLAX_VERDICT &verdict, verify_entry *entry) {
    if (pellax_verdict_cause_text(&verdict, entry->cause, ENTRY_CAUSE_CHARS) != PELLAX_OK) {
        entry->cause[0] = '\0';
    }
}

int fail_context(const PELLAX_VERIFY_FUNCS *funcs, PELLAX_VRF_CTX *ctx, const wchar_t *why,
                 const wchar_t **reason) {
    *reason = why;
    // A context that was never created is not freed; the caller's *ctx is still null from the
    // start of open_verify_context.
    if (ctx != nullptr) {
        funcs->vrf_ctx_free(ctx);
    }
    return -1;
}

// The keys of a key file into the ring: the first starts it, every further one joins it.
const wchar_t *load_key_file(const PELLAX_VERIFY_FUNCS *funcs, PELLAX_VRF_CTX *ctx,
                             const char *path, bool first) {
    PELLAX_IOBUF *stream = open_file_stream(path);
    if (stream == nullptr) {
        return kOpenKeyError;
    }
    // The first key file initializes the context, and each later one adds keys to it.
    PELLAX_ERROR_CODE rc = first ? funcs->verify_initialize_by_stream(ctx, stream)
                                 : pellax_verify_add_keys_by_stream(ctx, stream);
    // The stream is freed whatever the load returned.
    pellax_iobuf_free(stream);
    return rc == PELLAX_OK ? nullptr : kLoadKeyError;
}

PELLAX_ERROR_CODE apply_signer_rules(PELLAX_VRF_CTX *ctx, const signer_rules &rules) {
    std::vector<const PX_BYTE *> pins;
    std::vector<PX_ULONG> lengths;
    // The pins point into rules.signers, so rules must outlive the call; two 32-byte signers give
    // two pointers, lengths {32, 32} and count 2.
    for (const std::vector<PX_BYTE> &signer : rules.signers) {
        pins.push_back(signer.data());
        lengths.push_back(static_cast<PX_ULONG>(signer.size()));
    }
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    if (!pins.empty()) {
        rc = pellax_vrf_ctx_pin_signers(ctx, pins.data(), lengths.data(),
                                        static_cast<PX_ULONG>(pins.size()));
    }
    // Pinning is skipped when there are no signers, but the threshold is always set once pinning
    // succeeded.
    return rc != PELLAX_OK ? rc : pellax_vrf_ctx_set_threshold(ctx, rules.required);
}

}  // namespace

int open_verify_context(PELLAX_VRF_CTX **ctx, PELLAX_VERIFY_FUNCS *funcs, const char *key_path,
                        const wchar_t **reason, const signer_rules *rules,
                        const char **failed_key) {
    *ctx = nullptr;
    *reason = nullptr;
    if (failed_key != nullptr) {
        *failed_key = nullptr;
    }
    PELLAX_ERROR_CODE rc = pellax_initialize_verify_funcs(funcs);
    // Setup errors return the library's code as is, with no reason set.
    if (rc != PELLAX_OK) {
        return static_cast<int>(rc);
    }
    funcs->set_user_def_msg_callback(GetPGPErrorMessage);
    // Log callback only when a log file is open.
    if (log_file_is_open()) {
        funcs->set_log_callback(win_log_callback);
    }
    rc = funcs->set_md_callback(openssl_md_ctx_create, openssl_md_init, openssl_md_update,
                                openssl_md_final, openssl_md_ctx_destory);
    if (rc != PELLAX_OK) {
        return static_cast<int>(rc);
    }
    rc = funcs->set_vrf_callback(openssl_vrf_ctx_create, openssl_vrf_init, openssl_vrf_update,
                                 openssl_vrf_final, openssl_vrf_ctx_destory);
    if (rc != PELLAX_OK) {
        return static_cast<int>(rc);
    }
    // DSA, ECDSA and EdDSA: the registration the public table has no slot for.
    rc = pellax_set_pk_callback(openssl_pk_ctx_create, openssl_pk_init, openssl_pk_update,
                                openssl_pk_final, openssl_pk_ctx_destory);
    if (rc != PELLAX_OK) {
        return static_cast<int>(rc);
    }
    PELLAX_VRF_CTX *created = nullptr;
    if (funcs->vrf_ctx_create(&created) != PELLAX_OK || created == nullptr) {
        return fail_context(funcs, created, kCreateContextError, reason);
    }
    if (const wchar_t *why = load_key_file(funcs, created, key_path, true)) {
        if (failed_key != nullptr) {
            *failed_key = key_path;
        }
        return fail_context(funcs, created, why, reason);
    }
    if (rules != nullptr) {
        for (const std::string &more : rules->more_key_paths) {
            if (const wchar_t *why = load_key_file(funcs, created, more.c_str(), false)) {
                // failed_key points into the rules' string, so it is valid only while rules lives.
                if (failed_key != nullptr) {
                    *failed_key = more.c_str();
                }
                return fail_context(funcs, created, why, reason);
            }
        }
        // Failing signer rules are reported with the create-context message.
        if (apply_signer_rules(created, *rules) != PELLAX_OK) {
            return fail_context(funcs, created, kCreateContextError, reason);
        }
    }
    *ctx = created;
    return 0;
}

int verify_one_entry(PELLAX_VRF_CTX *ctx, verify_entry *entry, entry_answer *answer) {
    // An entry verified again keeps no cause from before.
    entry->cause[0] = '\0';
    // The signature is opened first, so when both are missing, only the signature error is
    // reported.
    PELLAX_IOBUF *signature = open_file_stream(entry->signature_path);
    if (signature == nullptr) {
        set_message(entry, kOpenSignatureError);
        return -1;
    }
    PELLAX_IOBUF *source = open_file_stream(entry->source_path);
    if (source == nullptr) {
        set_message(entry, kOpenSourceError);
        pellax_iobuf_free(signature);
        return -1;
    }
    // The signed file is the one hashed: the progress line counts its reads.
    const auto *source_file = static_cast<const win_file_ctx *>(source->filter_ctx);
    // A size that cannot be read is given as 0.
    LARGE_INTEGER size{};
    track_progress_file(source_file, GetFileSizeEx(source_file->file, &size)
                                         ? static_cast<unsigned long long>(size.QuadPart)
                                         : 0);
    entry_answer own;
    // A caller that passes answer gets the code and verdict back; otherwise a local one is used.
    entry_answer &out = answer != nullptr ? *answer : own;
    out.verdict = PELLAX_VERDICT{};
    out.verdict.size = sizeof out.verdict;
    out.code = pellax_verify_detached_by_stream(ctx, source, signature, &out.verdict);
    pellax_iobuf_free(source);
    pellax_iobuf_free(signature);
    take_verdict(out.code, out.verdict, entry);
    return out.code != PELLAX_OK ? -1 : 0;
}

void take_verdict(PELLAX_ERROR_CODE rc, const PELLAX_VERDICT &verdict, verify_entry *entry) {
    // Only an OK code with result 1 counts as good; anything else is an invalid signature.
    if (rc != PELLAX_OK || verdict.result != 1) {
        entry->result = ENTRY_FAILED;
        set_message(entry, kInvalidSignature);
        keep_cause(verdict, entry);
        return;
    }
    // A null fingerprint gives length 0; a longer one is cut to ENTRY_FINGERPRINT_BYTES bytes.
    PX_ULONG fingerprint_len = verdict.fingerprint != nullptr ? verdict.fingerprint_len : 0;
    if (fingerprint_len > ENTRY_FINGERPRINT_BYTES) {
        fingerprint_len = ENTRY_FINGERPRINT_BYTES;
    }
    if (fingerprint_len > 0) {
        std::memcpy(entry->fingerprint, verdict.fingerprint, fingerprint_len);
    }
    entry->fingerprint_len = fingerprint_len;
    entry->result = ENTRY_GOOD;
    good_signature_message(entry->fingerprint, entry->fingerprint_len, entry->message);
}

int validate_key_file(const wchar_t *path, const wchar_t **reason) {
    char ansi[JOB_PATH_CHARS];
    to_ansi_path(path, ansi);
    // The key counts as valid when a verify_context built from its ANSI path opens; the reason
    // comes from that context.
    verify_context context(ansi);
    *reason = context.reason();
    return context.opened() ? 0 : -1;
}
