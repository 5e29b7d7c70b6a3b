/* The crypto provider's message digests over OpenSSL's libcrypto, in the shape of the library's
 * digest callbacks (pellax_tables.h). The signature checks of the provider hash through the same
 * contexts. Contexts come from the C library's malloc and free. */
#ifndef NOTARIX_OPENSSL_DIGEST_H
#define NOTARIX_OPENSSL_DIGEST_H

#include <openssl/evp.h>

#include "pellax_sys.h"

PELLAX_EXTERN_C_BEGIN

enum {
    OPENSSL_CB_ERR_DIGEST_TYPE = 301,   /* unsupported algorithm, or the reset failed */
    OPENSSL_CB_ERR_DIGEST_INIT = 302,   /* EVP_DigestInit_ex failed */
    OPENSSL_CB_ERR_DIGEST_UPDATE = 303, /* EVP_DigestUpdate failed */
    OPENSSL_CB_ERR_DIGEST_FINAL = 304,  /* EVP_DigestFinal failed */
    OPENSSL_CB_ERR_OUTPUT_SHORT = 305   /* output capacity below the digest size */
};

/* Room for the largest digest EVP_DigestFinal writes (SHA-512). */
#define OPENSSL_CB_DIGEST_MAX 64u

/* 201: null ctx; 1: out of memory (nothing left allocated). */
PELLAX_ERROR_CODE openssl_md_ctx_create(void **ctx);
/* (Re)starts ctx for an OpenPGP hash number: 1 MD5, 2 SHA-1, 8 SHA-256, 9 SHA-384, 10 SHA-512,
 * 11 SHA-224. 201: null ctx; 301: reset failed or other number; 302: digest start failed. */
PELLAX_ERROR_CODE openssl_md_init(void *ctx, int algorithm);
/* 201: null ctx or data, or length 0; 303: update failed (e.g. ctx not started). */
PELLAX_ERROR_CODE openssl_md_update(void *ctx, const PX_BYTE *data, PX_UINT32 length);
/* length: capacity of output in, digest size out. 201: a null pointer; 304: final failed (e.g.
 * ctx not started); 305: capacity too small (output and length untouched). The context must be
 * started again afterwards, whatever the result. */
PELLAX_ERROR_CODE openssl_md_final(void *ctx, PX_BYTE *output, PX_UINT32 *length);
/* Accepts null. */
void openssl_md_ctx_destory(void *ctx);

/* Frees the digests fetched so far (contexts started by them hold their own references); a
 * later start fetches again. For the end of a run. */
void openssl_md_release_fetched(void);

/* The OpenSSL digest context inside a context of openssl_md_ctx_create, for the provider's
 * signature checks. */
EVP_MD_CTX *openssl_md_evp_ctx(void *ctx);

PELLAX_EXTERN_C_END

#endif
