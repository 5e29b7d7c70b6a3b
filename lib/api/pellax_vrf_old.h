/* The library's front door for hosts: a table of thirteen entry points working on the global
 * table, and the verification context they create. */
#ifndef PELLAX_VRF_OLD_H
#define PELLAX_VRF_OLD_H

#include "pellax_vrf_types.h"

PELLAX_EXTERN_C_BEGIN

/* Thirteen slots, no size field, in this order. */
typedef struct PELLAX_VERIFY_FUNCS {
    PELLAX_VRF_CTX_CREATE_FUNC vrf_ctx_create;
    PELLAX_VERIFY_INITIALIZE_BY_STREAM_FUNC verify_initialize_by_stream;
    PELLAX_VERIFY_DETACH_SIGNATURE_BY_STREAM_FUNC verify_detach_signature_by_stream;
    PELLAX_VERIFY_INITIALIZE_FUNC verify_initialize;
    PELLAX_VERIFY_DETACH_SIGNATURE_FUNC verify_detach_signature;
    PELLAX_VERIFY_DIGEST_FILE_FUNC verify_digest_file;
    PELLAX_VRF_CTX_FREE_FUNC vrf_ctx_free;
    PELLAX_SET_MD_CALLBACK_FUNC set_md_callback;
    PELLAX_SET_VRF_CALLBACK_FUNC set_vrf_callback;
    PELLAX_VERSION_FUNC version;
    PELLAX_SET_LOG_CALLBACK_FUNC set_log_callback;
    PELLAX_SET_USER_DEF_MSG_CALLBACK_FUNC set_user_def_msg_callback;
    PELLAX_GET_ERROR_STRING_FUNC get_error_string_from_error_code;
} PELLAX_VERIFY_FUNCS;

/* 201 for a null table; needs no initialized library. */
PELLAX_ERROR_CODE pellax_initialize_verify_funcs(PELLAX_VERIFY_FUNCS *table);

PELLAX_ERROR_CODE pellax_vrf_ctx_create(PELLAX_VRF_CTX **ctx);
PELLAX_ERROR_CODE pellax_verify_initialize_by_stream(PELLAX_VRF_CTX *ctx,
                                                     PELLAX_IOBUF *keyring_stream);
PELLAX_ERROR_CODE pellax_verify_detach_signature_by_stream(PELLAX_VRF_CTX *ctx,
                                                           PELLAX_IOBUF *source_stream,
                                                           PELLAX_IOBUF *signature_stream,
                                                           int *result, const PX_BYTE **fingerprint,
                                                           PX_ULONG *fingerprint_len);
PELLAX_ERROR_CODE pellax_verify_initialize(PELLAX_VRF_CTX *ctx, const char *key_file);
/* Returns 0 with result 1 for a good signature (and the signer's 20-octet fingerprint, owned by
 * the key ring), 0 with result 0 for a bad or unknown one, or an error code. */
PELLAX_ERROR_CODE pellax_verify_detach_signature(PELLAX_VRF_CTX *ctx, const char *source_file,
                                                 const char *signature_file, int *result,
                                                 const PX_BYTE **fingerprint,
                                                 PX_ULONG *fingerprint_len);
/* The same check with the whole verdict: 0 with verdict filled (result 1 for a good signature,
 * with the signer's primary fingerprint; otherwise its cause says why not), or an error code.
 * The caller sets verdict->size to sizeof(PELLAX_VERDICT), or PELLAX_VERDICT_V1_SIZE for the
 * fields before the per-signature reports (205 otherwise). */
PELLAX_ERROR_CODE pellax_verify_detached(PELLAX_VRF_CTX *ctx, const char *source_file,
                                         const char *signature_file, PELLAX_VERDICT *verdict);
PELLAX_ERROR_CODE pellax_verify_detached_by_stream(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *source_stream,
                                                   PELLAX_IOBUF *signature_stream,
                                                   PELLAX_VERDICT *verdict);
/* A verdict's cause as text for people ("Cause: ..."; empty for a good verdict), formatted with
 * the global table's services. 214 before the library is initialized; else as
 * pellax_verdict_text. */
PELLAX_ERROR_CODE pellax_verdict_cause_text(const PELLAX_VERDICT *verdict, char *text,
                                            PX_ULONG size);
/* A signed checksum list (SHA256SUMS and its kin): the list's signature first (the detached
 * signature_file when given, else the list's own clear signature) into verdict; only when that
 * is good, every entry in order through hooks (the caller opens each named file relative to the
 * list's folder), the totals into summary. 0, or an error code; the size tags of verdict, hooks
 * and summary must be set (205 otherwise). */
PELLAX_ERROR_CODE pellax_verify_checksum_list(PELLAX_VRF_CTX *ctx, const char *list_file,
                                              const char *signature_file,
                                              const PELLAX_CHECKSUM_HOOKS *hooks,
                                              PELLAX_VERDICT *verdict,
                                              PELLAX_CHECKSUM_SUMMARY *summary);
/* The same over streams the caller opened (signature_stream null: the list is clear-signed or
 * not signed); the streams stay the caller's. */
PELLAX_ERROR_CODE pellax_verify_checksum_list_by_stream(
    PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *list_stream, PELLAX_IOBUF *signature_stream,
    const PELLAX_CHECKSUM_HOOKS *hooks, PELLAX_VERDICT *verdict, PELLAX_CHECKSUM_SUMMARY *summary);
/* An entry's cause as text for people (empty for a passed entry); 214 before the library is
 * initialized; else as pellax_entry_text. */
PELLAX_ERROR_CODE pellax_entry_cause_text(const PELLAX_CHECKSUM_ENTRY *entry, char *text,
                                          PX_ULONG size);
PELLAX_ERROR_CODE pellax_verify_digest_file(const char *digest_file, const char *base_path,
                                            const char *separator, int digest_type, int *result);
PELLAX_ERROR_CODE pellax_vrf_ctx_free(PELLAX_VRF_CTX *ctx);

/* Only signatures by these primary keys (or their signing subkeys) count from now on; count 0
 * clears. The fingerprints are copied (host memory, freed with the context). 0; 201: a null
 * pointer; 216: a length that is not 20 or 32; 1: no memory (the old pins stay); else as for
 * the other entry points. */
PELLAX_ERROR_CODE pellax_vrf_ctx_pin_signers(PELLAX_VRF_CTX *ctx,
                                             const PX_BYTE *const *fingerprints,
                                             const PX_ULONG *lengths, PX_ULONG count);
/* A file or list passes only with good signatures by at least required distinct primary keys
 * (1 to PELLAX_MAX_CHECKED_SIGNATURES; 216 otherwise). 1 by default. */
PELLAX_ERROR_CODE pellax_vrf_ctx_set_threshold(PELLAX_VRF_CTX *ctx, PX_UINT32 required);

/* Adds a key file's keys to the context's key ring (the first call works like initialize). A
 * key present in both is one key: a revocation in either copy counts, the subkeys of both join,
 * and the copy with the newer self-signature gives expiry and usage. Errors as initialize's;
 * on an error the key ring stays as it was. */
PELLAX_ERROR_CODE pellax_verify_add_keys(PELLAX_VRF_CTX *ctx, const char *key_file);
PELLAX_ERROR_CODE pellax_verify_add_keys_by_stream(PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *stream);

PELLAX_EXTERN_C_END

#endif
