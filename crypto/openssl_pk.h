/* The crypto provider's DSA, ECDSA, EdDSA, Ed25519 and Ed448 checks over OpenSSL 3.0's EVP
 * interface, in the shape of the library's second set of verification slots (pellax_tables.h):
 * keys are built with EVP_PKEY_fromdata, DSA and ECDSA signatures are checked over the digest
 * with r and s DER-encoded, Ed25519 and Ed448 ones as a one-shot check of the digest value
 * (OpenPGP signs the hash). Algorithm 22 (EdDSA) names its curve, Ed25519 (27) and Ed448 (28)
 * name none: their raw keys are 32 and 57 octets.
 * Contexts come from the C library's malloc and free. Codes: 201 for a null pointer, 1 for no
 * memory, 121 (PELLAX_ERR_CRYPT_ALGO) for a key refused, 301..305 as the digests give them,
 * 312 when OpenSSL cannot start a check. */
#ifndef NOTARIX_OPENSSL_PK_H
#define NOTARIX_OPENSSL_PK_H

#include <openssl/evp.h>

#include "pellax_sys.h"

PELLAX_EXTERN_C_BEGIN

enum {
    OPENSSL_CB_ERR_PK_VERIFY = 312 /* OpenSSL could not start the signature check */
};

/* The longest r or s taken as a candidate (longer ones are bad signatures). */
#define OPENSSL_CB_PK_VALUE_MAX 512u

/* 201: null ctx; 1: out of memory (nothing left allocated). The new context has no key. */
PELLAX_ERROR_CODE openssl_pk_ctx_create(void **ctx);
/* Builds the key (replacing any key held) and starts the digest for the OpenPGP hash number.
 * The key must pass OpenSSL's public-key check (a point on its curve, a DSA y of order q) and,
 * for DSA, its quick parameter check (g of order q). 201: a null pointer or a record whose size
 * tag or value count does not fit its algorithm; 121: an algorithm, curve or values refused;
 * 1: out of memory; 301/302: as openssl_md_init. After a failure the context holds no key. */
PELLAX_ERROR_CODE openssl_pk_init(void *ctx, const PELLAX_PK_KEY *key, int algorithm);
/* 201: null ctx or data, or length 0; otherwise as openssl_md_update. */
PELLAX_ERROR_CODE openssl_pk_update(void *ctx, const PX_BYTE *data, PX_UINT32 length);
/* Finishes the digest and checks r and s (big-endian; for EdDSA and Ed25519 the two 32-octet
 * halves, for Ed448 the two 57-octet ones). Returns 0 with *verdict 1 for a good signature, 0
 * for a bad one (also for r or s over OPENSSL_CB_PK_VALUE_MAX octets, or halves of another
 * length). 201: a null pointer or no
 * key; 1: out of memory; 304: digest final failed; 312: the check could not start. The verdict
 * is untouched unless 0 is returned; the digest must be started again (init) afterwards. */
PELLAX_ERROR_CODE openssl_pk_final(void *ctx, const PX_BYTE *r, PX_UINT32 r_len, const PX_BYTE *s,
                                   PX_UINT32 s_len, int *verdict);
/* Accepts null; releases the digest context and the key too. */
void openssl_pk_ctx_destory(void *ctx);

/* The DER form of r and s, a SEQUENCE of two INTEGERs as DSA and ECDSA signatures take it, in a
 * block of OPENSSL_malloc (release with OPENSSL_free). 0; 1 when OpenSSL has no memory. */
PELLAX_ERROR_CODE openssl_pk_der_signature(const PX_BYTE *r, PX_UINT32 r_len, const PX_BYTE *s,
                                           PX_UINT32 s_len, unsigned char **der, int *der_len);

PELLAX_EXTERN_C_END

#endif
