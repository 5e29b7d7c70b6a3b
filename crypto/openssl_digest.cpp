#include "openssl_digest.h"

#include <stdlib.h>
#include <string.h>

#include "pellax_crypto.h"

#ifndef _WIN32
#include "memcpy_s.h"
#endif

struct OpensslMdCtx {
    EVP_MD_CTX *md;
};

namespace {

struct DigestEntry {
    int algorithm;
    const EVP_MD *(*md)(void);
};

constexpr DigestEntry kDigests[] = {
    {PELLAX_HASH_MD5, EVP_md5},           {PELLAX_HASH_SHA1, EVP_sha1},
    {PELLAX_HASH_SHA256, EVP_sha256},     {PELLAX_HASH_SHA384, EVP_sha384},
    {PELLAX_HASH_SHA512, EVP_sha512},     {PELLAX_HASH_SHA224, EVP_sha224},
    {PELLAX_HASH_SHA3_256, EVP_sha3_256}, {PELLAX_HASH_SHA3_512, EVP_sha3_512},
};

const EVP_MD *digest_for(int algorithm) {
    for (const DigestEntry &d : kDigests) {
        if (d.algorithm == algorithm) {
            return d.md();
        }
    }
    return nullptr;
}

}  // namespace

PELLAX_ERROR_CODE openssl_md_ctx_create(void **ctx) {
    if (ctx == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    OpensslMdCtx *md_ctx = static_cast<OpensslMdCtx *>(malloc(sizeof(OpensslMdCtx)));
    if (md_ctx == nullptr) {
        return PELLAX_ERR_ALLOC;
    }
    md_ctx->md = EVP_MD_CTX_new();
    if (md_ctx->md == nullptr) {
        free(md_ctx);
        return PELLAX_ERR_ALLOC;
    }
    *ctx = md_ctx;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE openssl_md_init(void *ctx, int algorithm) {
    if (ctx == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    OpensslMdCtx *md_ctx = static_cast<OpensslMdCtx *>(ctx);
    if (EVP_MD_CTX_reset(md_ctx->md) != 1) {
        return OPENSSL_CB_ERR_DIGEST_TYPE;
    }
    const EVP_MD *md = digest_for(algorithm);
    if (md == nullptr) {
        return OPENSSL_CB_ERR_DIGEST_TYPE;
    }
    if (EVP_DigestInit_ex(md_ctx->md, md, nullptr) != 1) {
        return OPENSSL_CB_ERR_DIGEST_INIT;
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE openssl_md_update(void *ctx, const PX_BYTE *data, PX_UINT32 length) {
    if (ctx == nullptr || data == nullptr || length == 0) {
        return PELLAX_ERR_PARAM;
    }
    if (EVP_DigestUpdate(static_cast<OpensslMdCtx *>(ctx)->md, data, length) == 0) {
        return OPENSSL_CB_ERR_DIGEST_UPDATE;
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE openssl_md_final(void *ctx, PX_BYTE *output, PX_UINT32 *length) {
    if (ctx == nullptr || output == nullptr || length == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    PX_BYTE digest[OPENSSL_CB_DIGEST_MAX];
    unsigned int digest_len = 0;
    if (EVP_DigestFinal(static_cast<OpensslMdCtx *>(ctx)->md, digest, &digest_len) != 1) {
        return OPENSSL_CB_ERR_DIGEST_FINAL;
    }
    if (*length < digest_len) {
        return OPENSSL_CB_ERR_OUTPUT_SHORT;
    }
    if (memcpy_s(output, *length, digest, digest_len) != 0) {
        return OPENSSL_CB_ERR_OUTPUT_SHORT;
    }
    *length = digest_len;
    return PELLAX_OK;
}

void openssl_md_ctx_destory(void *ctx) {
    if (ctx == nullptr) {
        return;
    }
    OpensslMdCtx *md_ctx = static_cast<OpensslMdCtx *>(ctx);
    EVP_MD_CTX_free(md_ctx->md);
    free(md_ctx);
}

EVP_MD_CTX *openssl_md_evp_ctx(void *ctx) {
    return static_cast<OpensslMdCtx *>(ctx)->md;
}
