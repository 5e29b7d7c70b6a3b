/* The host-services table, the platform table and the callback table: the records a host
 * fills for the library. */
#ifndef PELLAX_TABLES_H
#define PELLAX_TABLES_H

#include <stdarg.h>
#include <stddef.h>

#include "pellax_types.h"

PELLAX_EXTERN_C_BEGIN

/* Slot order is part of the interface: the validity check walks the slots by position. */
typedef struct PELLAX_SYS_API {
    PX_ULONG size;
    void *(*malloc)(PX_ULONG size);
    int (*memset_s)(void *dest, PX_ULONG dest_size, int value, PX_ULONG count);
    int (*memmove_s)(void *dest, PX_ULONG dest_size, const void *src, PX_ULONG count);
    int (*memcpy_s)(void *dest, PX_ULONG dest_size, const void *src, PX_ULONG count);
    void (*free)(void *block);
    int (*memcmp)(const void *first, const void *second, PX_ULONG count);
    int (*strncmp)(const char *first, const char *second, PX_ULONG count);
    char *(*strstr)(const char *text, const char *pattern);
    char *(*strchr)(const char *text, int character);
    PX_ULONG (*strlen)(const char *text);
    int (*strcmp)(const char *first, const char *second);
    int (*strcpy_s)(char *dest, PX_ULONG dest_size, const char *src);
    int (*vsnprintf_s)(char *dest, PX_ULONG dest_size, PX_ULONG count, const char *format,
                       va_list args);
    /* Opens files that can be read to their end only: a directory, device or pipe is refused
     * (null), as the library takes what it reads for the whole of a file. */
    void *(*fopen)(const char *path, const char *mode);
    PX_ULONG (*fread)(void *buffer, PX_ULONG length, void *handle);
    int (*fclose)(void *handle);
    PX_ULONG (*get_thread_id)(void);
    int64_t (*get_utc_time)(void); /* 0: the clock failed */
} PELLAX_SYS_API;

/* An optional host service, registered apart from the table (pellax_set_file_lender): lends the
 * next octets of a file opened through the fopen slot where the host holds them already, so that
 * hashing a large file reads them in place instead of having them copied into a buffer of the
 * library's. lend: *bytes points at the returned count of the file's next octets, readable until
 * the next call on the handle or its fclose; 0 at the end of the file or at a read error, as
 * fread. Calls of fread and lend on one handle may alternate, each going on where the last
 * stopped. */
typedef PX_ULONG (*PELLAX_FILE_LEND)(const PX_BYTE **bytes, void *handle);
typedef struct PELLAX_FILE_LENDER {
    PX_ULONG size;
    PELLAX_FILE_LEND lend;
} PELLAX_FILE_LENDER;

typedef void (*PELLAX_LOG_CALLBACK)(PELLAX_LOG_TYPE level, const char *file, int line,
                                    PX_ULONG thread_id, int64_t utc_time, int code,
                                    const char *message);
typedef const char *(*PELLAX_USER_DEF_MSG_CALLBACK)(PELLAX_ERROR_CODE code);

typedef struct PELLAX_PLT_FUNCS {
    PX_ULONG size;
    PELLAX_SYS_API sys;
    PELLAX_LOG_CALLBACK log_callback;
    PELLAX_USER_DEF_MSG_CALLBACK user_def_msg_callback;
} PELLAX_PLT_FUNCS;

/* Crypto callbacks registered by the host: 0 for success, the provider's code otherwise. */
typedef PELLAX_ERROR_CODE (*PELLAX_MD_CTX_CREATE)(void **ctx);
typedef PELLAX_ERROR_CODE (*PELLAX_MD_INIT)(void *ctx, int algorithm);
typedef PELLAX_ERROR_CODE (*PELLAX_MD_UPDATE)(void *ctx, const PX_BYTE *data, PX_UINT32 length);
/* length: capacity of output on entry, digest length on return */
typedef PELLAX_ERROR_CODE (*PELLAX_MD_FINAL)(void *ctx, PX_BYTE *output, PX_UINT32 *length);
typedef void (*PELLAX_MD_CTX_DESTORY)(void *ctx);
typedef PELLAX_ERROR_CODE (*PELLAX_VRF_CTX_CREATE)(void **ctx);
typedef PELLAX_ERROR_CODE (*PELLAX_VRF_INIT)(void *ctx, const PELLAX_BIGINT *e,
                                             const PELLAX_BIGINT *n, int algorithm);
typedef PELLAX_ERROR_CODE (*PELLAX_VRF_UPDATE)(void *ctx, const PX_BYTE *data, PX_UINT32 length);
/* verdict: 1 for a good signature, else 0; the result is 0 when the check could be made */
typedef PELLAX_ERROR_CODE (*PELLAX_VRF_FINAL)(void *ctx, const PX_BYTE *signature, PX_UINT32 length,
                                              int *verdict);
typedef void (*PELLAX_VRF_CTX_DESTORY)(void *ctx);

/* Curves of ECDSA and EdDSA keys, by the library's own numbers. */
enum {
    PELLAX_CURVE_NONE = 0,
    PELLAX_CURVE_NIST_P256 = 1,
    PELLAX_CURVE_NIST_P384 = 2,
    PELLAX_CURVE_NIST_P521 = 3,
    PELLAX_CURVE_BRAINPOOL_P256R1 = 4,
    PELLAX_CURVE_BRAINPOOL_P384R1 = 5,
    PELLAX_CURVE_BRAINPOOL_P512R1 = 6,
    PELLAX_CURVE_SECP256K1 = 7,
    PELLAX_CURVE_ED25519 = 8
};

/* Octets that belong to someone else, read only. */
typedef struct PELLAX_OCTETS {
    const PX_BYTE *data;
    PX_UINT32 len;
} PELLAX_OCTETS;

#define PELLAX_PK_KEY_VALUES 4u

/* A public key for the second set of verification slots (DSA, ECDSA, EdDSA), as plain values:
 * the OpenPGP framing is gone. The library sets size to sizeof(PELLAX_PK_KEY).
 *   algorithm 17 (DSA):   curve NONE; values p, q, g, y (big-endian integers, count 4)
 *   algorithm 19 (ECDSA): a curve of the list above but Ed25519; value 0 the point as
 *                         0x04 || x || y, each coordinate as long as the field (count 1)
 *   algorithm 22 (EdDSA): curve Ed25519; value 0 the 32-octet public key (count 1)
 * The values stay valid while the init callback runs; the provider copies what it keeps. */
typedef struct PELLAX_PK_KEY {
    PX_ULONG size;
    int algorithm;
    int curve;
    PX_UINT32 count;
    PELLAX_OCTETS values[PELLAX_PK_KEY_VALUES];
} PELLAX_PK_KEY;

/* The second set: verification by DSA, ECDSA and EdDSA keys, in the style of the RSA slots.
 * init takes the key and the OpenPGP hash number and starts the digest; it returns
 * PELLAX_ERR_CRYPT_ALGO (121) when it cannot take the key (an algorithm, curve or values it
 * refuses), so the library names the key as not supported, and the provider's own code when
 * the digest cannot start. update feeds the signed data. final finishes the digest and checks
 * the signature values: DSA and ECDSA r and s as big-endian integers (leading zero octets may
 * be missing), EdDSA r and s as the two 32-octet halves of the signature. verdict: 1 for a
 * good signature, else 0; the result is 0 when the check could be made. */
typedef PELLAX_ERROR_CODE (*PELLAX_PK_CTX_CREATE)(void **ctx);
typedef PELLAX_ERROR_CODE (*PELLAX_PK_INIT)(void *ctx, const PELLAX_PK_KEY *key, int algorithm);
typedef PELLAX_ERROR_CODE (*PELLAX_PK_UPDATE)(void *ctx, const PX_BYTE *data, PX_UINT32 length);
typedef PELLAX_ERROR_CODE (*PELLAX_PK_FINAL)(void *ctx, const PX_BYTE *r, PX_UINT32 r_len,
                                             const PX_BYTE *s, PX_UINT32 s_len, int *verdict);
typedef void (*PELLAX_PK_CTX_DESTORY)(void *ctx);

/* The size tag tells the two forms apart: a table tagged PELLAX_CALLBACK_FUNCS_RSA_SIZE ends
 * after the digest slots (the library reads nothing beyond), one tagged
 * sizeof(PELLAX_CALLBACK_FUNCS) has the second set too. Either way a table without the second
 * set verifies RSA, and keys of the other algorithms are not supported. */
typedef struct PELLAX_CALLBACK_FUNCS {
    PX_ULONG size;
    PELLAX_PLT_FUNCS plt;
    PELLAX_VRF_CTX_CREATE crypto_vrf_ctx_create;
    PELLAX_VRF_INIT crypto_vrf_init;
    PELLAX_VRF_UPDATE crypto_vrf_update;
    PELLAX_VRF_FINAL crypto_vrf_final;
    PELLAX_VRF_CTX_DESTORY crypto_vrf_ctx_destory;
    PELLAX_MD_CTX_CREATE crypto_md_ctx_create;
    PELLAX_MD_INIT crypto_md_init;
    PELLAX_MD_UPDATE crypto_md_update;
    PELLAX_MD_FINAL crypto_md_final;
    PELLAX_MD_CTX_DESTORY crypto_md_ctx_destory;
    PELLAX_PK_CTX_CREATE crypto_pk_ctx_create;
    PELLAX_PK_INIT crypto_pk_init;
    PELLAX_PK_UPDATE crypto_pk_update;
    PELLAX_PK_FINAL crypto_pk_final;
    PELLAX_PK_CTX_DESTORY crypto_pk_ctx_destory;
} PELLAX_CALLBACK_FUNCS;

#define PELLAX_CALLBACK_FUNCS_RSA_SIZE offsetof(PELLAX_CALLBACK_FUNCS, crypto_pk_ctx_create)

/* All zero until pellax_old_library_initialize succeeds; written only while the host sets up. */

PELLAX_EXTERN_C_END

#endif
