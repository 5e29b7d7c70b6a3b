#include "verify_run.h"

#include <cstring>
#include <cwchar>

#include "NotarixError.h"
#include "openssl_callback.h"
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
    if (ctx != nullptr) {
        funcs->vrf_ctx_free(ctx);
    }
    return -1;
}

}  // namespace

int open_verify_context(PELLAX_VRF_CTX **ctx, PELLAX_VERIFY_FUNCS *funcs, const char *key_path,
                        const wchar_t **reason) {
    *ctx = nullptr;
    *reason = nullptr;
    PELLAX_ERROR_CODE rc = pellax_initialize_verify_funcs(funcs);
    if (rc != PELLAX_OK) {
        return static_cast<int>(rc);
    }
    funcs->set_user_def_msg_callback(GetPGPErrorMessage);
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
    PELLAX_IOBUF *key_stream = open_file_stream(key_path);
    if (key_stream == nullptr) {
        return fail_context(funcs, created, kOpenKeyError, reason);
    }
    rc = funcs->verify_initialize_by_stream(created, key_stream);
    pellax_iobuf_free(key_stream);
    if (rc != PELLAX_OK) {
        return fail_context(funcs, created, kLoadKeyError, reason);
    }
    *ctx = created;
    return 0;
}

int verify_one_entry(PELLAX_VRF_CTX *ctx, verify_entry *entry) {
    // An entry verified again keeps no cause from before.
    entry->cause[0] = '\0';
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
    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    PELLAX_ERROR_CODE rc = pellax_verify_detached_by_stream(ctx, source, signature, &verdict);
    pellax_iobuf_free(source);
    pellax_iobuf_free(signature);
    take_verdict(rc, verdict, entry);
    return rc != PELLAX_OK ? -1 : 0;
}

void take_verdict(PELLAX_ERROR_CODE rc, const PELLAX_VERDICT &verdict, verify_entry *entry) {
    if (rc != PELLAX_OK || verdict.result != 1) {
        entry->result = ENTRY_FAILED;
        set_message(entry, kInvalidSignature);
        keep_cause(verdict, entry);
        return;
    }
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
    verify_context context(ansi);
    *reason = context.reason();
    return context.opened() ? 0 : -1;
}
