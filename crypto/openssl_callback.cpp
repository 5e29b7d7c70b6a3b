/*
 * Provides the OpenSSL side of the library's RSA provider callbacks, plus OpenSSL start-up and a
 * helper that fills a callback table. A verify context pairs a digest context with an EVP_PKEY
 * built from the key's e and n. openssl_vrf_init builds or keeps that key and starts the digest,
 * openssl_vrf_update feeds the digest, and openssl_vrf_final checks the signature against it. The
 * key is made by writing e and n little-endian into a CryptoAPI public-key blob and reading it
 * with b2i_PublicKey. A memo of the e and n bytes lets a context started again with the same key
 * keep it.
 */
#include "openssl_callback.h"

#include <stdlib.h>
#include <string.h>

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include "openssl_key_memo.h"
#include "pellax_crypto.h"

#ifndef _WIN32
#include "memcpy_s.h"
#endif

namespace {

// digest lives from create to destroy, while key, modulus_len and built_from are set in
// openssl_vrf_init and cleared together by release_key.
struct OpensslVrfCtx {
    void *digest;  // of openssl_md_ctx_create
    EVP_PKEY *key;
    // Byte length of the key's modulus: a signature is checked at exactly this length.
    PX_UINT32 modulus_len;
    OpensslKeyMemo built_from;  // e and n of key
};

// CryptoAPI PUBLICKEYBLOB header, the form b2i_PublicKey reads.
constexpr PX_BYTE kBlobType = 0x06;     // PUBLICKEYBLOB
constexpr PX_BYTE kBlobVersion = 0x02;  // CUR_BLOB_VERSION
constexpr PX_UINT32 kRsaKeyExchange = 0xA400;
constexpr PX_BYTE kRsaMagic[4] = {'R', 'S', 'A', '1'};
// The blob's exponent field.
constexpr PX_UINT32 kExponentWidth = 4;

// Caps a length above PELLAX_BIGINT_MAX_BYTES at that maximum, so the loops over data stop there.
PX_UINT32 bigint_octets(const PELLAX_BIGINT *x) {
    return x->len < PELLAX_BIGINT_MAX_BYTES ? x->len : PELLAX_BIGINT_MAX_BYTES;
}

// EVP_PKEY_free accepts nullptr, so this also runs on a context that never had a key, as on its
// first openssl_vrf_init.
void release_key(OpensslVrfCtx *vrf) {
    EVP_PKEY_free(vrf->key);
    vrf->key = nullptr;
    vrf->modulus_len = 0;
    openssl_key_memo_forget(&vrf->built_from);
}

}  // namespace

int openssl_library_init(void) {
    return OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                               nullptr);
}

void openssl_library_cleanup(void) {
    openssl_md_release_fetched();
}

const char *openssl_runtime_version(void) {
    return OpenSSL_version(OPENSSL_VERSION);
}

PELLAX_ERROR_CODE openssl_vrf_ctx_create(void **ctx) {
    if (ctx == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    // Fields are set one by one since malloc leaves them undefined; if the digest cannot be
    // created, vrf is freed and *ctx is left untouched.
    OpensslVrfCtx *vrf = static_cast<OpensslVrfCtx *>(malloc(sizeof(OpensslVrfCtx)));
    if (vrf == nullptr) {
        return PELLAX_ERR_ALLOC;
    }
    vrf->key = nullptr;
    vrf->modulus_len = 0;
    vrf->built_from = OpensslKeyMemo{nullptr, 0};
    void *digest = nullptr;
    const PELLAX_ERROR_CODE rc = openssl_md_ctx_create(&digest);
    if (rc != PELLAX_OK) {
        free(vrf);
        return rc;
    }
    vrf->digest = digest;
    *ctx = vrf;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE openssl_vrf_init(void *ctx, const PELLAX_BIGINT *e, const PELLAX_BIGINT *n,
                                   int algorithm) {
    if (ctx == nullptr || e == nullptr || n == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    OpensslVrfCtx *vrf = static_cast<OpensslVrfCtx *>(ctx);
    // The memo compares exponent then modulus bytes, each cut to bigint_octets.
    const OpensslKeyPart parts[2] = {{e->data, bigint_octets(e)}, {n->data, bigint_octets(n)}};
    // A context started again with the key it holds keeps the key object. With another key, the
    // old one goes first, so no failure below can leave it behind to check the next signature.
    if (vrf->key == nullptr || !openssl_key_memo_matches(&vrf->built_from, parts, 2)) {
        release_key(vrf);
        EVP_PKEY *key = nullptr;
        PELLAX_ERROR_CODE rc = create_openssl_pkey(e, n, &key);
        if (rc != PELLAX_OK) {
            return rc;
        }
        vrf->key = key;
        // Example: a 2048-bit modulus gives (2048 + 7) / 8 = 256 bytes, and a 2047-bit one also
        // 256.
        vrf->modulus_len = (test_get_bigint_nbits(n) + 7) / 8;
        // Without memory for the memo the key is only built again next time.
        openssl_key_memo_remember(&vrf->built_from, parts, 2);
    }
    // The digest restarts for every signature, even with a kept key; if that fails the key goes
    // too, so openssl_vrf_final then answers PELLAX_ERR_PARAM.
    const PELLAX_ERROR_CODE rc = openssl_md_init(vrf->digest, algorithm);
    if (rc != PELLAX_OK) {
        release_key(vrf);
    }
    return rc;
}

PELLAX_ERROR_CODE openssl_vrf_update(void *ctx, const PX_BYTE *data, PX_UINT32 length) {
    // An empty chunk is refused with PELLAX_ERR_PARAM, so callers skip zero-length updates.
    if (ctx == nullptr || data == nullptr || length == 0) {
        return PELLAX_ERR_PARAM;
    }
    return openssl_md_update(static_cast<OpensslVrfCtx *>(ctx)->digest, data, length);
}

PELLAX_ERROR_CODE openssl_vrf_final(void *ctx, const PX_BYTE *signature, PX_UINT32 length,
                                    int *verdict) {
    OpensslVrfCtx *vrf = static_cast<OpensslVrfCtx *>(ctx);
    if (vrf == nullptr || vrf->digest == nullptr || vrf->key == nullptr || signature == nullptr ||
        length == 0 || verdict == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    // PKCS#1 checks a signature of exactly the modulus length. OpenPGP carries it as an integer
    // without leading zero bytes, so a short one gets them back; a longer one cannot be valid.
    const PX_UINT32 full_len = vrf->modulus_len;
    // Too long is a failed check, not an error: verdict 0 with PELLAX_OK.
    if (length > full_len) {
        *verdict = 0;
        return PELLAX_OK;
    }
    int result = 0;
    if (length == full_len) {
        result = EVP_VerifyFinal(openssl_md_evp_ctx(vrf->digest), signature, length, vrf->key);
    } else {
        PX_BYTE *padded = static_cast<PX_BYTE *>(malloc(full_len));
        if (padded == nullptr) {
            return PELLAX_ERR_ALLOC;
        }
        // Example: modulus_len 256 and a 255-byte signature give one zero byte ahead of it; if
        // memcpy_s fails, result stays 0 and so does the verdict.
        const PX_UINT32 zeros = full_len - length;
        memset(padded, 0, zeros);
        if (memcpy_s(padded + zeros, length, signature, length) == 0) {
            result = EVP_VerifyFinal(openssl_md_evp_ctx(vrf->digest), padded, full_len, vrf->key);
        }
        free(padded);
    }
    *verdict = result == 1 ? 1 : 0;
    return PELLAX_OK;
}

void openssl_vrf_ctx_destory(void *ctx) {
    if (ctx == nullptr) {
        return;
    }
    OpensslVrfCtx *vrf = static_cast<OpensslVrfCtx *>(ctx);
    // The digest and key go before the struct that holds them, since release_key still writes into
    // vrf.
    openssl_md_ctx_destory(vrf->digest);
    release_key(vrf);
    free(vrf);
}

void openssl_fill_callbacks(PELLAX_CALLBACK_FUNCS *funcs) {
    funcs->crypto_vrf_ctx_create = openssl_vrf_ctx_create;
    funcs->crypto_vrf_init = openssl_vrf_init;
    funcs->crypto_vrf_update = openssl_vrf_update;
    funcs->crypto_vrf_final = openssl_vrf_final;
    funcs->crypto_vrf_ctx_destory = openssl_vrf_ctx_destory;
    funcs->crypto_md_ctx_create = openssl_md_ctx_create;
    funcs->crypto_md_init = openssl_md_init;
    funcs->crypto_md_update = openssl_md_update;
    funcs->crypto_md_final = openssl_md_final;
    funcs->crypto_md_ctx_destory = openssl_md_ctx_destory;
    // A table tagged without the second set ends before its slots.
    if (funcs->size == sizeof(PELLAX_CALLBACK_FUNCS)) {
        funcs->crypto_pk_ctx_create = openssl_pk_ctx_create;
        funcs->crypto_pk_init = openssl_pk_init;
        funcs->crypto_pk_update = openssl_pk_update;
        funcs->crypto_pk_final = openssl_pk_final;
        funcs->crypto_pk_ctx_destory = openssl_pk_ctx_destory;
    }
}

// Counts significant bits in big-endian data: each leading zero byte adds 8 zero bits, then the
// high zero bits of the first nonzero byte. Example: bytes 00 01 FF give 24 - (8 + 7) = 9 bits;
// empty or all-zero data gives 0.
PX_UINT32 test_get_bigint_nbits(const PELLAX_BIGINT *n) {
    const PX_UINT32 len = bigint_octets(n);
    PX_UINT32 zero_bits = 0;
    for (PX_UINT32 i = 0; i < len; ++i) {
        const PX_BYTE b = n->data[i];
        if (b == 0) {
            zero_bits += 8;
            continue;
        }
        for (PX_BYTE mask = 0x80; (b & mask) == 0; mask >>= 1) {
            ++zero_bits;
        }
        return 8 * len - zero_bits;
    }
    return 0;
}

// Writes value little-endian in four bytes and moves the cursor past them: 0x01020304 becomes 04
// 03 02 01.
void write_ulong(PX_BYTE **cursor, PX_UINT32 value) {
    PX_BYTE *p = *cursor;
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<PX_BYTE>(value >> (8 * i));
    }
    *cursor = p + 4;
}

// Reverses big-endian data into little-endian order, zero-filling up to width; a longer value
// keeps only its low width bytes. Example: e = 01 00 01 with width 4 gives 01 00 01 00.
void write_bigint(PX_BYTE **cursor, const PELLAX_BIGINT *x, PX_UINT32 width) {
    PX_BYTE *p = *cursor;
    const PX_UINT32 len = bigint_octets(x);
    const PX_UINT32 taken = len < width ? len : width;
    for (PX_UINT32 i = 0; i < taken; ++i) {
        p[i] = x->data[len - 1 - i];
    }
    memset(p + taken, 0, width - taken);
    *cursor = p + width;
}

PELLAX_ERROR_CODE create_openssl_pkey(const PELLAX_BIGINT *e, const PELLAX_BIGINT *n,
                                      EVP_PKEY **pkey) {
    // The exponent must fit in 32 significant bits, as the blob's exponent field is kExponentWidth
    // bytes.
    if (e->len > PELLAX_BIGINT_MAX_BYTES || n->len > PELLAX_BIGINT_MAX_BYTES ||
        test_get_bigint_nbits(e) > 8 * kExponentWidth) {
        return OPENSSL_CB_ERR_PUBLIC_KEY;
    }
    const PX_UINT32 bits = test_get_bigint_nbits(n);
    if (bits == 0) {
        return OPENSSL_CB_ERR_PUBLIC_KEY;  // OpenSSL would take it, but nothing verifies under it
    }
    const PX_UINT32 modulus_len = (bits + 7) / 8;
    // The header fields written below take 20 bytes (type, version, two reserved, key-exchange
    // word, magic, bit count, exponent) before the modulus.
    const PX_UINT32 blob_len = OPENSSL_CB_BLOB_HEADER_SIZE + modulus_len;
    PX_BYTE *blob = static_cast<PX_BYTE *>(malloc(blob_len));
    if (blob == nullptr) {
        return PELLAX_ERR_ALLOC;
    }
    PX_BYTE *cursor = blob;
    *cursor++ = kBlobType;
    *cursor++ = kBlobVersion;
    *cursor++ = 0;  // reserved
    *cursor++ = 0;
    write_ulong(&cursor, kRsaKeyExchange);
    for (PX_BYTE m : kRsaMagic) {
        *cursor++ = m;
    }
    write_ulong(&cursor, bits);
    write_bigint(&cursor, e, kExponentWidth);
    // The modulus fills exactly modulus_len bytes, so leading zero bytes of n are dropped.
    write_bigint(&cursor, n, modulus_len);

    const unsigned char *in = blob;
    // b2i_PublicKey moves in past what it read; blob is freed whether or not a key came back.
    EVP_PKEY *key = b2i_PublicKey(&in, static_cast<long>(blob_len));
    free(blob);
    if (key == nullptr) {
        return OPENSSL_CB_ERR_PUBLIC_KEY;
    }
    *pkey = key;
    return PELLAX_OK;
}
