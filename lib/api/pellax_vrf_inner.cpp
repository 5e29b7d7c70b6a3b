/*
 * Public entry points of a verify context: they check the context's size tags and callbacks, load
 * or merge key rings into ctx->keyring, open named files as streams, and run detached-signature,
 * checksum-list and digest-file checks. A context must be given a key ring by an initialize or
 * add-keys call before any detached or checksum-list call; until then those calls return
 * PELLAX_ERR_BAD_LOGIC. Library codes pass through fold, so some failures reach the caller as
 * PELLAX_OK with the outcome in the verdict. Verdict-based calls go through with_whole_verdict so
 * that callers with the older, shorter verdict still get a full run, while the int-result calls
 * build a local verdict with not_run and translate it with report.
 */
#include "pellax_vrf_inner.h"

#include "checksum_list.h"
#include "file_filter.h"
#include "free_packet.h"
#include "keyring_index.h"
#include "keyring_merge.h"
#include "pellax_guard.h"
#include "pellax_stream_guard.h"
#include "pellax_limits.h"
#include "pellax_packet.h"
#include "pellax_log.h"
#include "pellax_plt_st_check.h"
#include "pellax_vrf_internal.h"

namespace {

const char kModule[] = "pellax_vrf_inner";

// Codes 1 to 99 and those from PELLAX_ERR_PARAM through PELLAX_HOST_CODE_LAST come back unchanged;
// every other value, zero and negatives included, becomes PELLAX_OK. For example, 42 is returned
// as 42, while a code above 99 that falls outside the second range comes back as PELLAX_OK, and
// the caller then has to read the verdict or result.
PELLAX_ERROR_CODE fold(PELLAX_ERROR_CODE code) {
    const bool passes =
        (code >= 1 && code <= 99) || (code >= PELLAX_ERR_PARAM && code <= PELLAX_HOST_CODE_LAST);
    return passes ? code : static_cast<PELLAX_ERROR_CODE>(PELLAX_OK);
}

// A key file's key ring: 0 with it in *loaded, 123 when the file held no usable key (*loaded
// null), or the loader's code.
PELLAX_ERROR_CODE load_keys(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *stream, PELLAX_LIST **loaded) {
    const PELLAX_PLT_FUNCS *plt = &ctx->funcs.plt;
    *loaded = nullptr;
    // The loader can succeed and still leave *loaded null; that case is told apart below as
    // PELLAX_ERR_NO_VALID_KEY.
    PELLAX_ERROR_CODE rc = pellax_load_key(&ctx->funcs, stream, loaded);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Load public key ring error.");
        return rc;
    }
    if (*loaded == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_NO_VALID_KEY, "No valid public key to use.");
        return PELLAX_ERR_NO_VALID_KEY;
    }
    return PELLAX_OK;
}

// Loads a key ring from a stream and puts it in place of the context's old one.
PELLAX_ERROR_CODE load_keyring(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *stream) {
    PELLAX_LIST *keyring = nullptr;
    const PELLAX_ERROR_CODE rc = load_keys(ctx, stream, &keyring);
    // PELLAX_ERR_NO_VALID_KEY replaces the ring too: the old ring is freed and ctx->keyring
    // becomes null, so detached and checksum-list calls return PELLAX_ERR_BAD_LOGIC until a later
    // load succeeds. Any other loader error leaves the old ring in place.
    if (rc == PELLAX_OK || rc == PELLAX_ERR_NO_VALID_KEY) {
        // A later initialization replaces the key ring; the old one must not leak.
        pellax_free_keyring(&ctx->funcs.plt, ctx->keyring);
        ctx->keyring = keyring;
    }
    return rc;
}

// Loads a key file's keys and joins them to the context's key ring (made empty first when there
// is none, so that the copies of a key within the file join too).
PELLAX_ERROR_CODE add_keyring(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *stream) {
    const PELLAX_PLT_FUNCS *plt = &ctx->funcs.plt;
    PELLAX_LIST *loaded = nullptr;
    PELLAX_ERROR_CODE rc = load_keys(ctx, stream, &loaded);
    if (rc != PELLAX_OK) {
        return rc;
    }
    // The assignment inside the condition runs only when there is no ring, so with an existing
    // ring rc stays PELLAX_OK and the merge goes ahead. free_packet_v is the element release for
    // the new list.
    if (ctx->keyring == nullptr &&
        (rc = pellax_list_create(plt, free_packet_v, &ctx->keyring)) != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_list_create error.");
    }
    if (rc == PELLAX_OK) {
        rc = pellax_keyring_merge(plt, ctx->keyring, loaded);
    }
    // The loaded list is freed on every path past a successful load, including a failed create or
    // merge, so after this call ctx->keyring is the only ring left.
    pellax_free_keyring(plt, loaded);
    // The keys joined: the ring's index is made again.
    if (rc == PELLAX_OK) {
        // The index is rebuilt only after a successful merge; on a failed merge it is left as it
        // was.
        rc = pellax_keyring_index_build(plt, ctx->keyring);
    }
    return rc;
}

// A key file by name into the context, through load (replace or add).
PELLAX_ERROR_CODE from_key_file(PELLAX_VRF_CTX *ctx, const char *key_file,
                                PELLAX_ERROR_CODE (*load)(PELLAX_VRF_CTX *, PELLAX_IOBUF *)) {
    // The context is checked before key_file, so a bad context reports its own code even when the
    // name is also null.
    PELLAX_ERROR_CODE rc = pellax_check_vrf_context(ctx);
    if (rc != PELLAX_OK) {
        return rc;
    }
    const PELLAX_PLT_FUNCS *plt = &ctx->funcs.plt;
    if (key_file == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM, "Parameter error.");
        return PELLAX_ERR_PARAM;
    }
    PX_LOG_INFO(plt, PELLAX_OK, "Load key file: %s.", key_file);
    StreamGuard stream(plt);
    // Unlike the verification paths, an open failure here is returned without fold.
    rc = pellax_open_file_filter(plt, key_file, PELLAX_READ_MODE, stream.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Open public key ring file error.");
        return rc;
    }
    // The stream stays in the guard until this function returns, so load reads it while it is
    // still open.
    return load(ctx, stream.get());
}

PELLAX_ERROR_CODE from_key_stream(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *stream,
                                  PELLAX_ERROR_CODE (*load)(PELLAX_VRF_CTX *, PELLAX_IOBUF *)) {
    PELLAX_ERROR_CODE rc = pellax_check_vrf_context(ctx);
    if (rc != PELLAX_OK) {
        return rc;
    }
    if (stream == nullptr) {
        PX_LOG_ERROR(&ctx->funcs.plt, PELLAX_ERR_PARAM, "Parameter error.");
        return PELLAX_ERR_PARAM;
    }
    return load(ctx, stream);
}

// The argument checks both detached-signature entries share.
PELLAX_ERROR_CODE check_detach_arguments(const PELLAX_VRF_CTX *ctx, const void *source,
                                         const void *signature, const int *result,
                                         const PX_BYTE **fingerprint,
                                         const PX_ULONG *fingerprint_len) {
    const PELLAX_PLT_FUNCS *plt = &ctx->funcs.plt;
    if (source == nullptr || signature == nullptr || result == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM, "Parameter error.");
        return PELLAX_ERR_PARAM;
    }
    // A null fingerprint pointer is allowed and simply gets no fingerprint; a length pointer is
    // needed only when the fingerprint is asked for.
    if (fingerprint != nullptr && fingerprint_len == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM, "finger_print_len can't be null.");
        return PELLAX_ERR_PARAM;
    }
    return PELLAX_OK;
}

// A verdict's size tag: today's, or that of a caller built before the per-signature reports.
bool verdict_size_known(const PELLAX_VERDICT *verdict) {
    // Any other size is rejected before a verdict is written, so with_whole_verdict only ever sees
    // one of these two sizes.
    return verdict->size == sizeof(PELLAX_VERDICT) || verdict->size == PELLAX_VERDICT_V1_SIZE;
}

// Runs work on a whole verdict: the caller's when it has today's size, else one of ours whose
// older fields are then copied to the caller's.
template <typename Work>
PELLAX_ERROR_CODE with_whole_verdict(const PELLAX_SYS_API *sys, PELLAX_VERDICT *verdict,
                                     Work work) {
    if (verdict->size == sizeof(PELLAX_VERDICT)) {
        return work(verdict);
    }
    // An older caller's verdict is too short for the work to fill, so the work runs on a full-size
    // local verdict instead, and only its first PELLAX_VERDICT_V1_SIZE octets are copied back.
    PELLAX_VERDICT whole{};
    whole.size = sizeof whole;
    const PELLAX_ERROR_CODE rc = work(&whole);
    // The caller's tag goes back into the local copy before copying, so that if the tag lies
    // within the copied octets the caller still sees its own size.
    whole.size = verdict->size;
    pellax_memcpy_s(sys, verdict, PELLAX_VERDICT_V1_SIZE, &whole, PELLAX_VERDICT_V1_SIZE);
    return rc;
}

// The argument checks of the entry points that fill a verdict.
PELLAX_ERROR_CODE check_verdict_arguments(const PELLAX_VRF_CTX *ctx, const void *source,
                                          const void *signature, const PELLAX_VERDICT *verdict) {
    const PELLAX_PLT_FUNCS *plt = &ctx->funcs.plt;
    if (source == nullptr || signature == nullptr || verdict == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM, "Parameter error.");
        return PELLAX_ERR_PARAM;
    }
    // Checked after the null checks, so a null verdict gives PELLAX_ERR_PARAM and not a size
    // error.
    if (!verdict_size_known(verdict)) {
        PX_LOG_ERROR(plt, PELLAX_ERR_SIZE_TAG, "Verdict size error.");
        return PELLAX_ERR_SIZE_TAG;
    }
    return PELLAX_OK;
}

// A verdict that no verification has touched yet: result -1 until one runs.
PELLAX_VERDICT not_run() {
    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    verdict.result = -1;
    return verdict;
}

// The verdict in the older entry points' terms: the result only when a verification ran, the
// fingerprint only for a good signature and when both pointers are given.
void report(const PELLAX_VERDICT &verdict, int *result, const PX_BYTE **fingerprint,
            PX_ULONG *fingerprint_len) {
    // -1 means the detached path returned before verify_streams, for example when the key ring was
    // null or a file failed to open; *result is then left as the caller had it.
    if (verdict.result == -1) {
        return;
    }
    *result = verdict.result == 1 ? 1 : 0;
    if (verdict.result == 1 && fingerprint != nullptr && fingerprint_len != nullptr) {
        *fingerprint = verdict.fingerprint;
        *fingerprint_len = verdict.fingerprint_len;
    }
}

// The verification every detached entry point comes to. A code that folds to 0 (the data
// could not be read as a signature file) is a "no", with a cause that says so.
PELLAX_ERROR_CODE verify_streams(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *source, PELLAX_IOBUF *signature,
                                 PELLAX_VERDICT *verdict) {
    const PELLAX_PLT_FUNCS *plt = &ctx->funcs.plt;
    PELLAX_ERROR_CODE rc = pellax_vrf_verify_detach_signature_internal(
        &ctx->funcs, source, signature, ctx->keyring, &ctx->policy, verdict);
    PX_LOG_INFO(plt, rc, "pellax_vrf_verify_detach_signature_internal.");
    // The raw code is logged before folding, so the log keeps the code the verifier gave.
    rc = fold(rc);
    // A folded code of 0 with no good verdict and no cause is marked malformed, so a "no" always
    // carries a cause.
    if (rc == PELLAX_OK && verdict->result != 1 && verdict->cause == PELLAX_CAUSE_NONE) {
        verdict->cause = PELLAX_CAUSE_MALFORMED;
    }
    // A failure code never comes with result 1: the result is forced to 0.
    if (rc != PELLAX_OK) {
        verdict->result = 0;
    }
    return rc;
}

PELLAX_ERROR_CODE detached_from_files(PELLAX_VRF_CTX *ctx, const char *source_file,
                                      const char *signature_file, PELLAX_VERDICT *verdict) {
    const PELLAX_PLT_FUNCS *plt = &ctx->funcs.plt;
    // The key-ring check comes first, so nothing is opened on an uninitialized context.
    if (ctx->keyring == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_BAD_LOGIC,
                     "Pellax verify context havn't bean initialized successfully.");
        return PELLAX_ERR_BAD_LOGIC;
    }
    StreamGuard source(plt);
    // The source file is opened before the signature file; a failed source open returns without
    // touching the signature file.
    PELLAX_ERROR_CODE rc =
        pellax_open_file_filter(plt, source_file, PELLAX_READ_MODE, source.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Open source file error.");
        return fold(rc);
    }
    StreamGuard signature(plt);
    rc = pellax_open_file_filter(plt, signature_file, PELLAX_READ_MODE, signature.out());
    // An open call that reports success but gives no stream is treated as PELLAX_ERR_OPEN_FILE.
    if (rc != PELLAX_OK || signature.get() == nullptr) {
        if (rc == PELLAX_OK) {
            rc = PELLAX_ERR_OPEN_FILE;
        }
        PX_LOG_ERROR(plt, rc, "Open signature file error.");
        return fold(rc);
    }
    return verify_streams(ctx, source.get(), signature.get(), verdict);
}

PELLAX_ERROR_CODE detached_from_streams(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *source,
                                        PELLAX_IOBUF *signature, PELLAX_VERDICT *verdict) {
    // Same initialization check as detached_from_files, done before any stream is read.
    if (ctx->keyring == nullptr) {
        PX_LOG_ERROR(&ctx->funcs.plt, PELLAX_ERR_FULL,
                     "Pellax verify context have not bean initialized successfully.");
        return PELLAX_ERR_BAD_LOGIC;
    }
    return verify_streams(ctx, source, signature, verdict);
}

// The argument checks of the checksum-list entry points.
PELLAX_ERROR_CODE check_list_arguments(const PELLAX_VRF_CTX *ctx, const void *list,
                                       const PELLAX_CHECKSUM_HOOKS *hooks,
                                       const PELLAX_VERDICT *verdict,
                                       const PELLAX_CHECKSUM_SUMMARY *summary) {
    const PELLAX_PLT_FUNCS *plt = &ctx->funcs.plt;
    if (list == nullptr || hooks == nullptr || verdict == nullptr || summary == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM, "Parameter error.");
        return PELLAX_ERR_PARAM;
    }
    // All three records carry size tags, and each one must match for the call to go ahead.
    if (!verdict_size_known(verdict) || hooks->size != sizeof(PELLAX_CHECKSUM_HOOKS) ||
        summary->size != sizeof(PELLAX_CHECKSUM_SUMMARY)) {
        PX_LOG_ERROR(plt, PELLAX_ERR_SIZE_TAG, "Checksum list record size error.");
        return PELLAX_ERR_SIZE_TAG;
    }
    if (hooks->open_entry == nullptr || hooks->report_entry == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM, "Checksum list hooks are incomplete.");
        return PELLAX_ERR_PARAM;
    }
    // The key ring is checked last, so argument errors are reported before the context's state.
    if (ctx->keyring == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_BAD_LOGIC,
                     "Pellax verify context havn't bean initialized successfully.");
        return PELLAX_ERR_BAD_LOGIC;
    }
    return PELLAX_OK;
}

// The check every checksum-list entry point comes to, folded as for detached signatures.
PELLAX_ERROR_CODE list_from_streams(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *list,
                                    PELLAX_IOBUF *signature, const PELLAX_CHECKSUM_HOOKS *hooks,
                                    PELLAX_VERDICT *verdict, PELLAX_CHECKSUM_SUMMARY *summary) {
    // The checksum-list result gets the same fold, cause marking and result reset as
    // verify_streams.
    PELLAX_ERROR_CODE rc = fold(checksum_list_verify(&ctx->funcs, ctx->keyring, &ctx->policy, list,
                                                     signature, hooks, verdict, summary));
    if (rc == PELLAX_OK && verdict->result != 1 && verdict->cause == PELLAX_CAUSE_NONE) {
        verdict->cause = PELLAX_CAUSE_MALFORMED;
    }
    if (rc != PELLAX_OK) {
        verdict->result = 0;
    }
    return rc;
}

}  // namespace

// The signature file is optional: when it is null, nothing is opened and the empty guard's stream
// is passed on, and check_list_arguments never sees the signature.
PELLAX_ERROR_CODE fips_pellax_verify_checksum_list(PELLAX_VRF_CTX *ctx, const char *list_file,
                                                   const char *signature_file,
                                                   const PELLAX_CHECKSUM_HOOKS *hooks,
                                                   PELLAX_VERDICT *verdict,
                                                   PELLAX_CHECKSUM_SUMMARY *summary) {
    PELLAX_ERROR_CODE rc = pellax_check_vrf_context(ctx);
    if (rc == PELLAX_OK) {
        rc = check_list_arguments(ctx, list_file, hooks, verdict, summary);
    }
    if (rc != PELLAX_OK) {
        return rc;
    }
    const PELLAX_PLT_FUNCS *plt = &ctx->funcs.plt;
    StreamGuard list(plt);
    // The list is opened before the signature file; an open failure is folded like the detached
    // paths.
    rc = pellax_open_file_filter(plt, list_file, PELLAX_READ_MODE, list.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Open checksum list error.");
        return fold(rc);
    }
    StreamGuard signature(plt);
    if (signature_file != nullptr) {
        rc = pellax_open_file_filter(plt, signature_file, PELLAX_READ_MODE, signature.out());
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "Open signature file error.");
            return fold(rc);
        }
    }
    // The lambda captures the guards by reference, so both streams stay open for the whole run
    // inside with_whole_verdict.
    return with_whole_verdict(&plt->sys, verdict, [&](PELLAX_VERDICT *whole) {
        return list_from_streams(ctx, list.get(), signature.get(), hooks, whole, summary);
    });
}

// As the file form, but with streams the caller owns; signature_stream is passed on without a
// check.
PELLAX_ERROR_CODE fips_pellax_verify_checksum_list_by_stream(
    PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *list_stream, PELLAX_IOBUF *signature_stream,
    const PELLAX_CHECKSUM_HOOKS *hooks, PELLAX_VERDICT *verdict, PELLAX_CHECKSUM_SUMMARY *summary) {
    PELLAX_ERROR_CODE rc = pellax_check_vrf_context(ctx);
    if (rc == PELLAX_OK) {
        rc = check_list_arguments(ctx, list_stream, hooks, verdict, summary);
    }
    if (rc != PELLAX_OK) {
        return rc;
    }
    return with_whole_verdict(&ctx->funcs.plt.sys, verdict, [&](PELLAX_VERDICT *whole) {
        return list_from_streams(ctx, list_stream, signature_stream, hooks, whole, summary);
    });
}

// Both of these entry points only apply fold to a code that has already been computed.
PELLAX_ERROR_CODE do_with_signature_verify_return(PELLAX_ERROR_CODE code) {
    return fold(code);
}

PELLAX_ERROR_CODE do_with_digest_verify_result(PELLAX_ERROR_CODE code) {
    return fold(code);
}

// Checks run in a fixed order and the first failure decides the code: for example, a context whose
// size tag is wrong returns PELLAX_ERR_CTX_SIZE before its callback tables are looked at.
PELLAX_ERROR_CODE pellax_check_vrf_context(const PELLAX_VRF_CTX *ctx) {
    if (ctx == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    if (ctx->size != sizeof(PELLAX_VRF_CTX)) {
        return PELLAX_ERR_CTX_SIZE;
    }
    if (!pellax_crypto_table_tagged(&ctx->funcs)) {
        return PELLAX_ERR_SIZE_TAG;
    }
    if (ctx->funcs.plt.size != sizeof(PELLAX_PLT_FUNCS)) {
        return PELLAX_ERR_PLT_SIZE;
    }
    if (ctx->funcs.plt.sys.size != sizeof(PELLAX_SYS_API)) {
        return PELLAX_ERR_SIZE_TAG;
    }
    if (!pellax_sys_is_all_sys_api_valid(&ctx->funcs.plt.sys) ||
        !pellax_crypto_alg_api_valid(&ctx->funcs)) {
        return PELLAX_ERR_CALLBACKS_INCOMPLETE;
    }
    return PELLAX_OK;
}

// Only the table's size and the system API are checked here, not the crypto callbacks. The table
// gets nine entries; the verdict, add-keys and checksum-list entry points are not among them.
PELLAX_ERROR_CODE fips_pellax_initialize_verify_funcs(const PELLAX_CALLBACK_FUNCS *funcs,
                                                      PELLAX_FIPS_VERIFY_FUNCS *table) {
    if (funcs == nullptr || table == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    if (table->size != sizeof(PELLAX_FIPS_VERIFY_FUNCS)) {
        return PELLAX_ERR_SIZE_TAG;
    }
    if (!pellax_sys_is_all_sys_api_valid(&funcs->plt.sys)) {
        return PELLAX_ERR_CALLBACKS_INCOMPLETE;
    }
    table->verify_initialize_by_stream = fips_pellax_verify_initialize_by_stream;
    table->verify_detach_signature_by_stream = fips_pellax_verify_detach_signature_by_stream;
    table->verify_initialize = fips_pellax_verify_initialize;
    table->verify_detach_signature = fips_pellax_verify_detach_signature;
    table->verify_context_clean = fips_pellax_verify_context_clean;
    table->verify_digest_file = fips_pellax_verify_digest_file;
    table->set_log_callback = fips_pellax_set_log_callback;
    table->get_err_msg = pellax_get_err_msg;
    table->version = fips_pellax_version;
    return PELLAX_OK;
}

// Initialization replaces any existing ring, while the add-keys calls below merge into it.
PELLAX_ERROR_CODE fips_pellax_verify_initialize(PELLAX_VRF_CTX *ctx, const char *key_file) {
    return from_key_file(ctx, key_file, load_keyring);
}

PELLAX_ERROR_CODE fips_pellax_verify_initialize_by_stream(PELLAX_VRF_CTX *ctx,
                                                          PELLAX_IOBUF *keyring_stream) {
    return from_key_stream(ctx, keyring_stream, load_keyring);
}

// Adding keys to a context without a ring creates one, so this call can also serve as the first
// load.
PELLAX_ERROR_CODE fips_pellax_verify_add_keys(PELLAX_VRF_CTX *ctx, const char *key_file) {
    return from_key_file(ctx, key_file, add_keyring);
}

PELLAX_ERROR_CODE fips_pellax_verify_add_keys_by_stream(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *stream) {
    return from_key_stream(ctx, stream, add_keyring);
}

// The context and arguments are checked before the verdict is touched, so on these errors the
// caller's verdict is left as it was.
PELLAX_ERROR_CODE fips_pellax_verify_detached(PELLAX_VRF_CTX *ctx, const char *source_file,
                                              const char *signature_file, PELLAX_VERDICT *verdict) {
    PELLAX_ERROR_CODE rc = pellax_check_vrf_context(ctx);
    if (rc == PELLAX_OK) {
        rc = check_verdict_arguments(ctx, source_file, signature_file, verdict);
    }
    if (rc != PELLAX_OK) {
        return rc;
    }
    return with_whole_verdict(&ctx->funcs.plt.sys, verdict, [&](PELLAX_VERDICT *whole) {
        return detached_from_files(ctx, source_file, signature_file, whole);
    });
}

PELLAX_ERROR_CODE fips_pellax_verify_detached_by_stream(PELLAX_VRF_CTX *ctx,
                                                        PELLAX_IOBUF *source_stream,
                                                        PELLAX_IOBUF *signature_stream,
                                                        PELLAX_VERDICT *verdict) {
    PELLAX_ERROR_CODE rc = pellax_check_vrf_context(ctx);
    if (rc == PELLAX_OK) {
        rc = check_verdict_arguments(ctx, source_stream, signature_stream, verdict);
    }
    if (rc != PELLAX_OK) {
        return rc;
    }
    return with_whole_verdict(&ctx->funcs.plt.sys, verdict, [&](PELLAX_VERDICT *whole) {
        return detached_from_streams(ctx, source_stream, signature_stream, whole);
    });
}

PELLAX_ERROR_CODE fips_pellax_verify_detach_signature(PELLAX_VRF_CTX *ctx, const char *source_file,
                                                      const char *signature_file, int *result,
                                                      const PX_BYTE **fingerprint,
                                                      PX_ULONG *fingerprint_len) {
    PELLAX_ERROR_CODE rc = pellax_check_vrf_context(ctx);
    if (rc == PELLAX_OK) {
        rc = check_detach_arguments(ctx, source_file, signature_file, result, fingerprint,
                                    fingerprint_len);
    }
    if (rc != PELLAX_OK) {
        return rc;
    }
    // Starting at -1 lets report tell whether verification actually ran.
    PELLAX_VERDICT verdict = not_run();
    rc = detached_from_files(ctx, source_file, signature_file, &verdict);
    // The int result and fingerprint are written from the local verdict whatever rc is; report
    // itself decides what to write.
    report(verdict, result, fingerprint, fingerprint_len);
    return rc;
}

PELLAX_ERROR_CODE fips_pellax_verify_detach_signature_by_stream(
    PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *source_stream, PELLAX_IOBUF *signature_stream, int *result,
    const PX_BYTE **fingerprint, PX_ULONG *fingerprint_len) {
    PELLAX_ERROR_CODE rc = pellax_check_vrf_context(ctx);
    if (rc == PELLAX_OK) {
        rc = check_detach_arguments(ctx, source_stream, signature_stream, result, fingerprint,
                                    fingerprint_len);
    }
    if (rc != PELLAX_OK) {
        return rc;
    }
    // Same flow as the file form, with the caller's streams and no file opening.
    PELLAX_VERDICT verdict = not_run();
    rc = detached_from_streams(ctx, source_stream, signature_stream, &verdict);
    report(verdict, result, fingerprint, fingerprint_len);
    return rc;
}

PELLAX_ERROR_CODE fips_pellax_verify_digest_file(const PELLAX_CALLBACK_FUNCS *funcs,
                                                 const char *digest_file, const char *base_path,
                                                 const char *separator, int digest_type,
                                                 int *result) {
    // A null funcs and incomplete callbacks give the same code, PELLAX_ERR_CALLBACKS_INCOMPLETE,
    // because this call has no context to check.
    if (funcs == nullptr || !pellax_sys_is_all_sys_api_valid(&funcs->plt.sys) ||
        !pellax_crypto_alg_api_valid(funcs)) {
        return PELLAX_ERR_CALLBACKS_INCOMPLETE;
    }
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    if (digest_file == nullptr || base_path == nullptr || separator == nullptr ||
        result == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM, "Parameter error.");
        return PELLAX_ERR_PARAM;
    }
    *result = 0;
    StreamGuard stream(plt);
    PELLAX_ERROR_CODE rc =
        pellax_open_file_filter(plt, digest_file, PELLAX_READ_MODE, stream.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Can't open digest file, digest file path: %s.", digest_file);
        return fold(rc);
    }
    rc = pellax_verify_digest_file_internal(funcs, stream.get(), base_path, separator, digest_type,
                                            result);
    return fold(rc);
}

PELLAX_ERROR_CODE fips_pellax_verify_context_clean(PELLAX_VRF_CTX *ctx) {
    const PELLAX_ERROR_CODE rc = pellax_check_vrf_context(ctx);
    if (rc != PELLAX_OK) {
        return rc;
    }
    // Freeing the ring and nulling it makes later detached and checksum-list calls return
    // PELLAX_ERR_BAD_LOGIC until the context is initialized again; cleaning an already clean
    // context returns PELLAX_OK.
    if (ctx->keyring != nullptr) {
        pellax_free_keyring(&ctx->funcs.plt, ctx->keyring);
        ctx->keyring = nullptr;
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE fips_pellax_set_log_callback(PELLAX_VRF_CTX *ctx,
                                               PELLAX_LOG_CALLBACK log_callback) {
    const PELLAX_ERROR_CODE rc = pellax_check_vrf_context(ctx);
    // The callback is set only on a context that passes the checks; a null callback is stored as
    // given.
    if (rc == PELLAX_OK) {
        ctx->funcs.plt.log_callback = log_callback;
    }
    return rc;
}
