/* The crypto provider: RSA PKCS#1 v1.5 verification over OpenSSL's libcrypto, in the shape of
 * the library's crypto callbacks (pellax_tables.h), and the set-up of the whole provider: the
 * digests (openssl_digest) and the DSA, ECDSA and EdDSA checks (openssl_pk) come with this
 * header. Contexts come from the C library's malloc and free: they belong to the host, the
 * library only passes them back. The provider logs and prints nothing; its own codes are
 * 301..306 and 312 (texts in NotarixError). */
#ifndef NOTARIX_OPENSSL_CALLBACK_H
#define NOTARIX_OPENSSL_CALLBACK_H

#include <openssl/evp.h>

#include "openssl_digest.h"
#include "openssl_pk.h"
#include "pellax_sys.h"

PELLAX_EXTERN_C_BEGIN

enum {
    OPENSSL_CB_ERR_PUBLIC_KEY = 306 /* the key cannot be built from e and n */
};

/* Public-key blob: 20 header bytes, then the modulus. */
#define OPENSSL_CB_BLOB_HEADER_SIZE 20u

/* OPENSSL_init_crypto with all ciphers and digests; its result (1 for success). */
int openssl_library_init(void);
/* Frees the digests fetched during the run; OpenSSL cleans up the rest at process exit. */
void openssl_library_cleanup(void);
/* The version text of the libcrypto this process runs with (not the headers it was built
 * against), as OpenSSL states it: "OpenSSL 3.0.x dd Mon yyyy". */
const char *openssl_runtime_version(void);

/* 201: null ctx; 1: out of memory (nothing left allocated). The new context has no key. */
PELLAX_ERROR_CODE openssl_vrf_ctx_create(void **ctx);
/* Builds the RSA key from e and n (replacing any key held) and starts the digest. 201: a null
 * pointer; 1: out of memory; 306: key refused; 301/302: as openssl_md_init. After a failure the
 * context holds no key. */
PELLAX_ERROR_CODE openssl_vrf_init(void *ctx, const PELLAX_BIGINT *e, const PELLAX_BIGINT *n,
                                   int algorithm);
/* 201: null ctx or data, or length 0; otherwise as openssl_md_update. */
PELLAX_ERROR_CODE openssl_vrf_update(void *ctx, const PX_BYTE *data, PX_UINT32 length);
/* Finishes the digest and checks the signature integer (big-endian, leading zero bytes may be
 * missing). Returns 0 with *verdict 1 for a good signature, 0 for a bad one or one longer than
 * the modulus. 201: null ctx, signature or verdict, no key, or length 0; 1: out of memory.
 * The verdict is untouched unless 0 is returned. */
PELLAX_ERROR_CODE openssl_vrf_final(void *ctx, const PX_BYTE *signature, PX_UINT32 length,
                                    int *verdict);
/* Accepts null; releases the digest context and the key too. */
void openssl_vrf_ctx_destory(void *ctx);

/* Puts the provider's callbacks into the crypto slots of funcs: the ten digest and RSA ones, and
 * the five of openssl_pk when funcs is tagged sizeof(PELLAX_CALLBACK_FUNCS) (a table tagged
 * PELLAX_CALLBACK_FUNCS_RSA_SIZE has no room for them). Its other fields stay as they are. For
 * hosts that fill a callback table directly rather than through the registration calls. */
void openssl_fill_callbacks(PELLAX_CALLBACK_FUNCS *funcs);

/* Internal steps of building a key; callers pass non-null arguments. */

/* The bit count of a multiprecision integer: 8 * len minus the leading zero bits; 0 when every
 * byte is zero. A len above PELLAX_BIGINT_MAX_BYTES is read as that maximum. */
PX_UINT32 test_get_bigint_nbits(const PELLAX_BIGINT *n);
/* Writes value as four bytes, least significant first; advances *cursor by 4. */
void write_ulong(PX_BYTE **cursor, PX_UINT32 value);
/* Writes the width least significant bytes of x, least significant first, zero-padded when x is
 * shorter; advances *cursor by width. */
void write_bigint(PX_BYTE **cursor, const PELLAX_BIGINT *x, PX_UINT32 width);
/* Builds an RSA public key through a public-key blob. 1: out of memory; 306: an integer is longer
 * than a bigint can be, the modulus is zero, the exponent has more than 4 significant bytes (the
 * blob cannot carry them, and dropping them would verify against another key), or OpenSSL refused
 * the blob. */
PELLAX_ERROR_CODE create_openssl_pkey(const PELLAX_BIGINT *e, const PELLAX_BIGINT *n,
                                      EVP_PKEY **pkey);

PELLAX_EXTERN_C_END

#endif
