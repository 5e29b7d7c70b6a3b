/*
 * Host-facing verification calls built on the global callback table. Each call that takes a
 * context first refreshes that context's copy of the global table and checks the platform and
 * crypto services, then hands the context to the matching fips_ inner function. The first nonzero
 * code is returned, and the inner call runs only when every check passed. Calls without a context
 * (cause texts, digest files) check the global table themselves. A context is created from host
 * memory, zeroed, tagged and seeded with a copy of the table, and it is released only after its
 * key ring cleans without error.
 */
#include "pellax_vrf_old.h"

#include "pellax_log.h"
#include "pellax_plt_st_check.h"
#include "pellax_vrf_inner.h"

namespace {

const char kModule[] = "pellax_vrf_old";

// Refreshes the context's copy of the global table, so callbacks registered after the context
// was created reach it at its next call.
PELLAX_ERROR_CODE pellax_initialize_vrf_ctx_funcs(PELLAX_VRF_CTX *ctx) {
    // Checks run in a fixed order (null context, library ready, system services, crypto algorithm
    // services), and the copy comes only after all of them pass, so a failed check leaves the
    // context's old copy untouched.
    if (ctx == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    if (!pellax_global_table_ready()) {
        return PELLAX_ERR_NOT_INITIALIZED;
    }
    const PELLAX_SYS_API *sys = &s_kitCallbackFuncs.plt.sys;
    if (!pellax_sys_is_all_sys_api_valid(sys)) {
        return PELLAX_ERR_SYS_API;
    }
    if (!pellax_crypto_alg_api_valid(&s_kitCallbackFuncs)) {
        return PELLAX_ERR_VRF_CALLBACK;
    }
    // The whole global table overwrites ctx->funcs. A log callback set on this context alone
    // through fips_pellax_set_log_callback is therefore replaced at the next front-end call.
    if (pellax_memcpy_s(sys, &ctx->funcs, sizeof ctx->funcs, &s_kitCallbackFuncs,
                        sizeof s_kitCallbackFuncs) != 0) {
        // Any nonzero result from the bounded copy is reported as PELLAX_ERR_BAD_LOGIC, not as a
        // system-service error.
        return PELLAX_ERR_BAD_LOGIC;
    }
    return PELLAX_OK;
}

}  // namespace

// Only assigns function pointers and never reads the global table, so hosts may call it before the
// library is initialized. The checksum-list, verdict, pinning, threshold and add-keys entry points
// have no slot and are called directly.
PELLAX_ERROR_CODE pellax_initialize_verify_funcs(PELLAX_VERIFY_FUNCS *table) {
    if (table == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    table->vrf_ctx_create = pellax_vrf_ctx_create;
    table->verify_initialize_by_stream = pellax_verify_initialize_by_stream;
    table->verify_detach_signature_by_stream = pellax_verify_detach_signature_by_stream;
    table->verify_initialize = pellax_verify_initialize;
    table->verify_detach_signature = pellax_verify_detach_signature;
    table->verify_digest_file = pellax_verify_digest_file;
    table->vrf_ctx_free = pellax_vrf_ctx_free;
    table->set_md_callback = pellax_set_md_callback;
    table->set_vrf_callback = pellax_set_vrf_callback;
    table->version = pellax_version;
    table->set_log_callback = pellax_set_log_callback;
    table->set_user_def_msg_callback = pellax_set_user_def_msg_callback;
    table->get_error_string_from_error_code = pellax_get_error_string_from_error_code;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_vrf_ctx_create(PELLAX_VRF_CTX **ctx) {
    if (ctx == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    // Checks only the system services, not library readiness or the crypto table; those are
    // checked when the context is first used.
    const PELLAX_SYS_API *sys = &s_kitCallbackFuncs.plt.sys;
    if (!pellax_sys_is_all_sys_api_valid(sys)) {
        return PELLAX_ERR_SYS_API;
    }
    PELLAX_VRF_CTX *created = static_cast<PELLAX_VRF_CTX *>(pellax_malloc(sys, sizeof *created));
    if (created == nullptr) {
        // The log goes through the global platform table because the new context has no copy of it
        // yet.
        PX_LOG_ERROR(&s_kitCallbackFuncs.plt, PELLAX_ERR_ALLOC,
                     "Alloc memory error, alloc size: %x", static_cast<unsigned>(sizeof *created));
        return PELLAX_ERR_ALLOC;
    }
    // Zeroing first means every field not set below (key ring, pinned signers) starts at zero
    // before the table is copied in.
    pellax_memset_s(sys, created, sizeof *created, 0, sizeof *created);
    pellax_memcpy_s(sys, &created->funcs, sizeof created->funcs, &s_kitCallbackFuncs,
                    sizeof s_kitCallbackFuncs);
    // This size tag is what pellax_check_vrf_context later compares; a context not made here fails
    // that check unless its tag matches.
    created->size = sizeof(PELLAX_VRF_CTX);
    // The default threshold: one good signature by one primary key is enough until
    // pellax_vrf_ctx_set_threshold changes it.
    created->policy.required = 1;
    *ctx = created;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_verify_initialize_by_stream(PELLAX_VRF_CTX *ctx,
                                                     PELLAX_IOBUF *keyring_stream) {
    // The refresh must come before the inner call, because the inner functions run on ctx->funcs,
    // not on the global table.
    const PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    return rc != PELLAX_OK ? rc : fips_pellax_verify_initialize_by_stream(ctx, keyring_stream);
}

PELLAX_ERROR_CODE pellax_verify_detach_signature_by_stream(PELLAX_VRF_CTX *ctx,
                                                           PELLAX_IOBUF *source_stream,
                                                           PELLAX_IOBUF *signature_stream,
                                                           int *result, const PX_BYTE **fingerprint,
                                                           PX_ULONG *fingerprint_len) {
    const PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    return rc != PELLAX_OK
               ? rc
               : fips_pellax_verify_detach_signature_by_stream(
                     ctx, source_stream, signature_stream, result, fingerprint, fingerprint_len);
}

PELLAX_ERROR_CODE pellax_verify_initialize(PELLAX_VRF_CTX *ctx, const char *key_file) {
    const PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    return rc != PELLAX_OK ? rc : fips_pellax_verify_initialize(ctx, key_file);
}

PELLAX_ERROR_CODE pellax_verify_detach_signature(PELLAX_VRF_CTX *ctx, const char *source_file,
                                                 const char *signature_file, int *result,
                                                 const PX_BYTE **fingerprint,
                                                 PX_ULONG *fingerprint_len) {
    const PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    return rc != PELLAX_OK
               ? rc
               : fips_pellax_verify_detach_signature(ctx, source_file, signature_file, result,
                                                     fingerprint, fingerprint_len);
}

PELLAX_ERROR_CODE pellax_verify_detached(PELLAX_VRF_CTX *ctx, const char *source_file,
                                         const char *signature_file, PELLAX_VERDICT *verdict) {
    // The verdict's size tag (full or V1) is checked by the inner call; this layer checks only the
    // context.
    const PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    return rc != PELLAX_OK ? rc
                           : fips_pellax_verify_detached(ctx, source_file, signature_file, verdict);
}

PELLAX_ERROR_CODE pellax_verify_detached_by_stream(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *source_stream,
                                                   PELLAX_IOBUF *signature_stream,
                                                   PELLAX_VERDICT *verdict) {
    const PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    return rc != PELLAX_OK ? rc
                           : fips_pellax_verify_detached_by_stream(ctx, source_stream,
                                                                   signature_stream, verdict);
}

PELLAX_ERROR_CODE pellax_verdict_cause_text(const PELLAX_VERDICT *verdict, char *text,
                                            PX_ULONG size) {
    // Needs no context. Formatting uses the global platform table, so only readiness is checked
    // before handing off.
    if (!pellax_global_table_ready()) {
        return PELLAX_ERR_NOT_INITIALIZED;
    }
    return pellax_verdict_text(&s_kitCallbackFuncs.plt, verdict, text, size);
}

PELLAX_ERROR_CODE pellax_verify_checksum_list(PELLAX_VRF_CTX *ctx, const char *list_file,
                                              const char *signature_file,
                                              const PELLAX_CHECKSUM_HOOKS *hooks,
                                              PELLAX_VERDICT *verdict,
                                              PELLAX_CHECKSUM_SUMMARY *summary) {
    const PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    return rc != PELLAX_OK ? rc
                           : fips_pellax_verify_checksum_list(ctx, list_file, signature_file, hooks,
                                                              verdict, summary);
}

PELLAX_ERROR_CODE pellax_verify_checksum_list_by_stream(
    PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *list_stream, PELLAX_IOBUF *signature_stream,
    const PELLAX_CHECKSUM_HOOKS *hooks, PELLAX_VERDICT *verdict, PELLAX_CHECKSUM_SUMMARY *summary) {
    const PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    return rc != PELLAX_OK ? rc
                           : fips_pellax_verify_checksum_list_by_stream(
                                 ctx, list_stream, signature_stream, hooks, verdict, summary);
}

PELLAX_ERROR_CODE pellax_entry_cause_text(const PELLAX_CHECKSUM_ENTRY *entry, char *text,
                                          PX_ULONG size) {
    if (!pellax_global_table_ready()) {
        return PELLAX_ERR_NOT_INITIALIZED;
    }
    return pellax_entry_text(&s_kitCallbackFuncs.plt, entry, text, size);
}

// Checks the message-digest services rather than the signature-algorithm ones, and passes the
// global table itself because there is no context.
PELLAX_ERROR_CODE pellax_verify_digest_file(const char *digest_file, const char *base_path,
                                            const char *separator, int digest_type, int *result) {
    if (!pellax_global_table_ready()) {
        return PELLAX_ERR_NOT_INITIALIZED;
    }
    if (!pellax_sys_is_all_sys_api_valid(&s_kitCallbackFuncs.plt.sys)) {
        return PELLAX_ERR_SYS_API;
    }
    if (!pellax_crypto_md_api_valid(&s_kitCallbackFuncs)) {
        return PELLAX_ERR_VRF_CALLBACK;
    }
    return fips_pellax_verify_digest_file(&s_kitCallbackFuncs, digest_file, base_path, separator,
                                          digest_type, result);
}

PELLAX_ERROR_CODE pellax_vrf_ctx_free(PELLAX_VRF_CTX *ctx) {
    PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    // The key ring is cleaned with the refreshed table; if either the refresh or the clean fails,
    // nothing is freed.
    if (rc == PELLAX_OK) {
        rc = fips_pellax_verify_context_clean(ctx);
    }
    if (rc != PELLAX_OK) {
        return rc;  // the context stays allocated: the caller may fix its tables and retry
    }
    // The policy is released with the context's platform copy before the context memory goes. The
    // pinned fingerprints live in host memory that is reachable only through ctx->policy.
    pellax_policy_release(&ctx->funcs.plt, &ctx->policy);
    // The block is freed through the global system services, the same ones that allocated it in
    // pellax_vrf_ctx_create.
    pellax_free(&s_kitCallbackFuncs.plt.sys, ctx);
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_vrf_ctx_pin_signers(PELLAX_VRF_CTX *ctx,
                                             const PX_BYTE *const *fingerprints,
                                             const PX_ULONG *lengths, PX_ULONG count) {
    PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    if (rc == PELLAX_OK) {
        // The full context check runs after the refresh, so size tags and tables are valid before
        // the policy is changed. Pin copies are allocated with ctx->funcs.plt.
        rc = pellax_check_vrf_context(ctx);
    }
    return rc != PELLAX_OK
               ? rc
               : pellax_policy_pin(&ctx->funcs.plt, &ctx->policy, fingerprints, lengths, count);
}

PELLAX_ERROR_CODE pellax_vrf_ctx_set_threshold(PELLAX_VRF_CTX *ctx, PX_UINT32 required) {
    PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    if (rc == PELLAX_OK) {
        rc = pellax_check_vrf_context(ctx);
    }
    // The range check of required (1 to PELLAX_MAX_CHECKED_SIGNATURES) is done by
    // pellax_policy_threshold; for example, 0 gives 216.
    return rc != PELLAX_OK ? rc : pellax_policy_threshold(&ctx->policy, required);
}

PELLAX_ERROR_CODE pellax_verify_add_keys(PELLAX_VRF_CTX *ctx, const char *key_file) {
    const PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    // On a context without keys this behaves like initialize. Otherwise copies of the same key are
    // merged, and on an error the key ring is left as it was.
    return rc != PELLAX_OK ? rc : fips_pellax_verify_add_keys(ctx, key_file);
}

PELLAX_ERROR_CODE pellax_verify_add_keys_by_stream(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *stream) {
    const PELLAX_ERROR_CODE rc = pellax_initialize_vrf_ctx_funcs(ctx);
    return rc != PELLAX_OK ? rc : fips_pellax_verify_add_keys_by_stream(ctx, stream);
}
