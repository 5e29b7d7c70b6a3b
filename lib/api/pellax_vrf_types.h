/* Types of the library's entry points, shared by the public table and the inner one. */
#ifndef PELLAX_VRF_TYPES_H
#define PELLAX_VRF_TYPES_H

#include "pellax_crypto.h"
#include "pellax_err.h"
#include "pellax_iobuf.h"
#include "pellax_list.h"
#include "pellax_checksum.h"
#include "pellax_verdict.h"
#include "pellax_vrf_ctx.h"
#include "signer_policy.h"

/* C linkage lets C hosts and the C++ internals name these pointer types identically. */
PELLAX_EXTERN_C_BEGIN

typedef PELLAX_ERROR_CODE (*PELLAX_VRF_CTX_CREATE_FUNC)(PELLAX_VRF_CTX **ctx);
/* Initializes a verification context from a keyring read through a stream instead of a named file. */
typedef PELLAX_ERROR_CODE (*PELLAX_VERIFY_INITIALIZE_BY_STREAM_FUNC)(PELLAX_VRF_CTX *ctx,
                                                                     PELLAX_IOBUF *keyring_stream);
/* Checks a detached signature given as two streams; the outcome goes through result, and
   fingerprint and fingerprint_len receive a pointer to bytes and their count. */
typedef PELLAX_ERROR_CODE (*PELLAX_VERIFY_DETACH_SIGNATURE_BY_STREAM_FUNC)(
    PELLAX_VRF_CTX *ctx, PELLAX_IOBUF *source_stream, PELLAX_IOBUF *signature_stream, int *result,
    const PX_BYTE **fingerprint, PX_ULONG *fingerprint_len);
/* File-name form of the stream initializer above. */
typedef PELLAX_ERROR_CODE (*PELLAX_VERIFY_INITIALIZE_FUNC)(PELLAX_VRF_CTX *ctx,
                                                           const char *key_file);
/* File-name form of the detached-signature check, with the same three outputs. */
typedef PELLAX_ERROR_CODE (*PELLAX_VERIFY_DETACH_SIGNATURE_FUNC)(
    PELLAX_VRF_CTX *ctx, const char *source_file, const char *signature_file, int *result,
    const PX_BYTE **fingerprint, PX_ULONG *fingerprint_len);
/* Needs no verification context: the digest file, the base path and separator used with it, and
   the digest type are all passed directly. */
typedef PELLAX_ERROR_CODE (*PELLAX_VERIFY_DIGEST_FILE_FUNC)(const char *digest_file,
                                                            const char *base_path,
                                                            const char *separator, int digest_type,
                                                            int *result);
/* Releases a context made by the create function. */
typedef PELLAX_ERROR_CODE (*PELLAX_VRF_CTX_FREE_FUNC)(PELLAX_VRF_CTX *ctx);
/* Same shape as pellax_set_md_callback, so a table slot can hold that function directly. */
typedef PELLAX_ERROR_CODE (*PELLAX_SET_MD_CALLBACK_FUNC)(PELLAX_MD_CTX_CREATE, PELLAX_MD_INIT,
                                                         PELLAX_MD_UPDATE, PELLAX_MD_FINAL,
                                                         PELLAX_MD_CTX_DESTORY);
/* Same shape as pellax_set_vrf_callback. */
typedef PELLAX_ERROR_CODE (*PELLAX_SET_VRF_CALLBACK_FUNC)(PELLAX_VRF_CTX_CREATE, PELLAX_VRF_INIT,
                                                          PELLAX_VRF_UPDATE, PELLAX_VRF_FINAL,
                                                          PELLAX_VRF_CTX_DESTORY);
/* Matches pellax_version and fips_pellax_version. */
typedef const char *(*PELLAX_VERSION_FUNC)(void);
/* Returns nothing, matching pellax_set_log_callback, so a caller gets no status back. */
typedef void (*PELLAX_SET_LOG_CALLBACK_FUNC)(PELLAX_LOG_CALLBACK);
typedef void (*PELLAX_SET_USER_DEF_MSG_CALLBACK_FUNC)(PELLAX_USER_DEF_MSG_CALLBACK);
/* Matches pellax_get_error_string_from_error_code. */
typedef PELLAX_ERROR_CODE (*PELLAX_GET_ERROR_STRING_FUNC)(PELLAX_ERROR_CODE code,
                                                          const char **text);

PELLAX_EXTERN_C_END

#endif
