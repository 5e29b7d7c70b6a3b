/*
 * Wraps OpenSSL digest contexts behind opaque pointers and maps OpenPGP hash numbers to OpenSSL
 * digest names through one table. A context is created once, then started with openssl_md_init,
 * fed with update and finished with final; after final it must be started again. The digest
 * objects are fetched lazily into one slot per table index, which every context and thread shares,
 * and openssl_md_release_fetched empties those slots at the end of a run.
 */
#include "openssl_digest.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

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
    const char *name;  // OpenSSL's
};

constexpr DigestEntry kDigests[] = {
    {PELLAX_HASH_MD5, "MD5"},           {PELLAX_HASH_SHA1, "SHA1"},
    {PELLAX_HASH_SHA256, "SHA256"},     {PELLAX_HASH_SHA384, "SHA384"},
    {PELLAX_HASH_SHA512, "SHA512"},     {PELLAX_HASH_SHA224, "SHA224"},
    {PELLAX_HASH_SHA3_256, "SHA3-256"}, {PELLAX_HASH_SHA3_512, "SHA3-512"},
};
constexpr size_t kDigestCount = sizeof kDigests / sizeof kDigests[0];

// Each digest is fetched from its provider once per run, when first needed: a digest started
// by a fetched one skips the lookup OpenSSL otherwise makes on every start. Threads may race to
// fetch it; one keeps its fetch, the others free theirs.
std::atomic<EVP_MD *> s_fetched[kDigestCount];

// The table's index of algorithm, or kDigestCount.
size_t digest_index(int algorithm) {
    // A linear search; a number not in the table yields kDigestCount, so for example an unknown
    // algorithm 99 gives 8.
    size_t i = 0;
    while (i < kDigestCount && kDigests[i].algorithm != algorithm) {
        ++i;
    }
    return i;
}

const EVP_MD *fetched_digest(size_t i) {
    EVP_MD *md = s_fetched[i].load(std::memory_order_acquire);
    if (md != nullptr) {
        return md;
    }
    // A failed fetch is not stored, so a later start tries the fetch again.
    EVP_MD *mine = EVP_MD_fetch(nullptr, kDigests[i].name, nullptr);
    if (mine == nullptr) {
        return nullptr;
    }
    // When another thread stored first, the failed exchange loads its pointer into md, and that
    // pointer is returned after our own fetch is freed.
    if (s_fetched[i].compare_exchange_strong(md, mine, std::memory_order_acq_rel)) {
        return mine;
    }
    EVP_MD_free(mine);
    return md;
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
    // The reset comes first so that a context reused mid-digest or after final starts clean; a
    // failed reset is reported as 301.
    if (EVP_MD_CTX_reset(md_ctx->md) != 1) {
        return OPENSSL_CB_ERR_DIGEST_TYPE;
    }
    const size_t index = digest_index(algorithm);
    if (index == kDigestCount) {
        return OPENSSL_CB_ERR_DIGEST_TYPE;
    }
    const EVP_MD *md = fetched_digest(index);
    // A failed fetch is reported as 302, the same as a failed start.
    if (md == nullptr || EVP_DigestInit_ex(md_ctx->md, md, nullptr) != 1) {
        return OPENSSL_CB_ERR_DIGEST_INIT;
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE openssl_md_update(void *ctx, const PX_BYTE *data, PX_UINT32 length) {
    // An empty update is refused as a parameter error rather than treated as a no-op.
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
    // The digest goes into a local buffer first, so its size is known before the capacity is
    // checked and output stays untouched on 305.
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

// There is no null check here; ctx must come from openssl_md_ctx_create.
EVP_MD_CTX *openssl_md_evp_ctx(void *ctx) {
    return static_cast<OpensslMdCtx *>(ctx)->md;
}

void openssl_md_release_fetched(void) {
    // Each slot is set to null as its pointer is taken, so a later start fetches anew.
    for (std::atomic<EVP_MD *> &md : s_fetched) {
        EVP_MD_free(md.exchange(nullptr));
    }
}
