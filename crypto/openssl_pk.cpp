#include "openssl_pk.h"

#include <stdlib.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>

#include "openssl_digest.h"
#include "openssl_key_memo.h"

struct OpensslPkCtx {
    void *digest;               // of openssl_md_ctx_create
    EVP_PKEY *key;              // null while no key is held
    int algorithm;              // the key's: 17, 19, 22, 27 or 28
    OpensslKeyMemo built_from;  // the record key was built from
};

namespace {

constexpr int kDsa = 17;
constexpr int kEcdsa = 19;
constexpr int kEddsa = 22;
constexpr int kEd25519 = 27;
constexpr int kEd448 = 28;
constexpr PX_UINT32 kEd25519Octets = 32;
constexpr PX_UINT32 kEd448Octets = 57;

// The octets of an Edwards-curve key and of each half of its signature; 0 for other algorithms.
PX_UINT32 edwards_octets(int algorithm) {
    switch (algorithm) {
        case kEddsa:
        case kEd25519:
            return kEd25519Octets;
        case kEd448:
            return kEd448Octets;
        default:
            return 0;
    }
}

struct GroupName {
    int curve;
    const char *name;
};

// OpenSSL's names of the ECDSA curves.
constexpr GroupName kGroups[] = {
    {PELLAX_CURVE_NIST_P256, "P-256"},
    {PELLAX_CURVE_NIST_P384, "P-384"},
    {PELLAX_CURVE_NIST_P521, "P-521"},
    {PELLAX_CURVE_BRAINPOOL_P256R1, "brainpoolP256r1"},
    {PELLAX_CURVE_BRAINPOOL_P384R1, "brainpoolP384r1"},
    {PELLAX_CURVE_BRAINPOOL_P512R1, "brainpoolP512r1"},
    {PELLAX_CURVE_SECP256K1, "secp256k1"},
};

const char *group_name(int curve) {
    for (const GroupName &g : kGroups) {
        if (g.curve == curve) {
            return g.name;
        }
    }
    return nullptr;
}

void release_key(OpensslPkCtx *pk) {
    EVP_PKEY_free(pk->key);
    pk->key = nullptr;
    pk->algorithm = 0;
    openssl_key_memo_forget(&pk->built_from);
}

// The parameters' owners, released on every path.
struct Params {
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM *params = nullptr;
    BIGNUM *numbers[4] = {nullptr, nullptr, nullptr, nullptr};
    ~Params() {
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(builder);
        for (BIGNUM *n : numbers) {
            BN_free(n);
        }
    }
    Params() = default;
    Params(const Params &) = delete;
    Params &operator=(const Params &) = delete;
};

// A key of type from what the builder holds; 121 when OpenSSL refuses it (a point off its
// curve included), 1 when it cannot even be asked.
PELLAX_ERROR_CODE key_from(const char *type, Params *p, EVP_PKEY **key) {
    p->params = OSSL_PARAM_BLD_to_param(p->builder);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    if (p->params == nullptr || ctx == nullptr) {
        EVP_PKEY_CTX_free(ctx);
        return PELLAX_ERR_ALLOC;
    }
    EVP_PKEY *made = nullptr;
    const bool built = EVP_PKEY_fromdata_init(ctx) == 1 &&
                       EVP_PKEY_fromdata(ctx, &made, EVP_PKEY_PUBLIC_KEY, p->params) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!built) {
        EVP_PKEY_free(made);
        return PELLAX_ERR_CRYPT_ALGO;
    }
    *key = made;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE dsa_key(const PELLAX_PK_KEY *record, EVP_PKEY **key) {
    if (record->count != 4 || record->curve != PELLAX_CURVE_NONE) {
        return PELLAX_ERR_PARAM;
    }
    Params p;
    if (p.builder == nullptr) {
        return PELLAX_ERR_ALLOC;
    }
    static const char *const kNames[4] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q,
                                          OSSL_PKEY_PARAM_FFC_G, OSSL_PKEY_PARAM_PUB_KEY};
    for (PX_UINT32 i = 0; i < 4; ++i) {
        const PELLAX_OCTETS &v = record->values[i];
        if (v.data == nullptr || v.len == 0 || v.len > OPENSSL_CB_PK_VALUE_MAX) {
            return PELLAX_ERR_CRYPT_ALGO;
        }
        p.numbers[i] = BN_bin2bn(v.data, static_cast<int>(v.len), nullptr);
        if (p.numbers[i] == nullptr ||
            OSSL_PARAM_BLD_push_BN(p.builder, kNames[i], p.numbers[i]) != 1) {
            return PELLAX_ERR_ALLOC;
        }
    }
    return key_from("DSA", &p, key);
}

PELLAX_ERROR_CODE ec_key(const PELLAX_PK_KEY *record, EVP_PKEY **key) {
    if (record->count != 1) {
        return PELLAX_ERR_PARAM;
    }
    const char *group = group_name(record->curve);
    const PELLAX_OCTETS &point = record->values[0];
    if (group == nullptr || point.data == nullptr || point.len == 0 ||
        point.len > OPENSSL_CB_PK_VALUE_MAX) {
        return PELLAX_ERR_CRYPT_ALGO;
    }
    Params p;
    if (p.builder == nullptr ||
        OSSL_PARAM_BLD_push_utf8_string(p.builder, OSSL_PKEY_PARAM_GROUP_NAME, group, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(p.builder, OSSL_PKEY_PARAM_PUB_KEY, point.data,
                                         point.len) != 1) {
        return PELLAX_ERR_ALLOC;
    }
    return key_from("EC", &p, key);
}

// EdDSA on the Ed25519 curve (the legacy form, curve named) and the native Ed25519 and Ed448
// keys (no curve): the raw public key.
PELLAX_ERROR_CODE edwards_key(const PELLAX_PK_KEY *record, EVP_PKEY **key) {
    if (record->count != 1) {
        return PELLAX_ERR_PARAM;
    }
    const PELLAX_OCTETS &raw = record->values[0];
    const int curve = record->algorithm == kEddsa ? PELLAX_CURVE_ED25519 : PELLAX_CURVE_NONE;
    if (record->curve != curve || raw.data == nullptr ||
        raw.len != edwards_octets(record->algorithm)) {
        return PELLAX_ERR_CRYPT_ALGO;
    }
    Params p;
    if (p.builder == nullptr || OSSL_PARAM_BLD_push_octet_string(p.builder, OSSL_PKEY_PARAM_PUB_KEY,
                                                                 raw.data, raw.len) != 1) {
        return PELLAX_ERR_ALLOC;
    }
    return key_from(record->algorithm == kEd448 ? "ED448" : "ED25519", &p, key);
}

// OpenSSL's own checks of a public key built from outside data: the point on its curve and of
// the group's order, a DSA y of order q and a g of order q. An Edwards-curve key has nothing to
// check before its use: a point off the curve fails the signature check.
PELLAX_ERROR_CODE check_key(EVP_PKEY *key, int algorithm) {
    if (edwards_octets(algorithm) != 0) {
        return PELLAX_OK;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (ctx == nullptr) {
        return PELLAX_ERR_ALLOC;
    }
    bool good = EVP_PKEY_public_check(ctx) == 1;
    if (good && algorithm == kDsa) {
        good = EVP_PKEY_param_check_quick(ctx) == 1;
    }
    EVP_PKEY_CTX_free(ctx);
    return good ? PELLAX_OK : PELLAX_ERR_CRYPT_ALGO;
}

PELLAX_ERROR_CODE build_key(const PELLAX_PK_KEY *record, EVP_PKEY **key) {
    if (record->size != sizeof(PELLAX_PK_KEY) || record->count > PELLAX_PK_KEY_VALUES) {
        return PELLAX_ERR_PARAM;
    }
    PELLAX_ERROR_CODE rc = PELLAX_ERR_CRYPT_ALGO;
    switch (record->algorithm) {
        case kDsa:
            rc = dsa_key(record, key);
            break;
        case kEcdsa:
            rc = ec_key(record, key);
            break;
        case kEddsa:
        case kEd25519:
        case kEd448:
            rc = edwards_key(record, key);
            break;
        default:
            return PELLAX_ERR_CRYPT_ALGO;
    }
    if (rc == PELLAX_OK && (rc = check_key(*key, record->algorithm)) != PELLAX_OK) {
        EVP_PKEY_free(*key);
        *key = nullptr;
    }
    return rc;
}

// DSA and ECDSA: the DER signature over the digest. EVP_PKEY_verify with no digest named on the
// context takes the digest as it comes and, as the DSA and ECDSA standards say, uses its
// leftmost bits up to the size of the group order (a SHA-256 digest under a 160-bit q).
PELLAX_ERROR_CODE verify_der(OpensslPkCtx *pk, const PX_BYTE *digest, PX_UINT32 digest_len,
                             const PX_BYTE *r, PX_UINT32 r_len, const PX_BYTE *s, PX_UINT32 s_len,
                             int *result) {
    unsigned char *der = nullptr;
    int der_len = 0;
    PELLAX_ERROR_CODE rc = openssl_pk_der_signature(r, r_len, s, s_len, &der, &der_len);
    if (rc != PELLAX_OK) {
        return rc;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk->key, nullptr);
    if (ctx == nullptr || EVP_PKEY_verify_init(ctx) != 1) {
        rc = ctx == nullptr ? static_cast<PELLAX_ERROR_CODE>(PELLAX_ERR_ALLOC)
                            : static_cast<PELLAX_ERROR_CODE>(OPENSSL_CB_ERR_PK_VERIFY);
    } else {
        *result = EVP_PKEY_verify(ctx, der, static_cast<size_t>(der_len), digest, digest_len);
    }
    EVP_PKEY_CTX_free(ctx);
    OPENSSL_free(der);
    return rc;
}

// Ed25519 and Ed448: the signature R || S (64 or 114 octets) over the digest value as the
// message (no digest of its own: the one-shot interface with a null digest; Ed448 with an empty
// context).
PELLAX_ERROR_CODE verify_edwards(OpensslPkCtx *pk, const PX_BYTE *digest, PX_UINT32 digest_len,
                                 const PX_BYTE *r, const PX_BYTE *s, int *result) {
    const PX_UINT32 half = edwards_octets(pk->algorithm);
    unsigned char signature[2 * kEd448Octets];
    for (PX_UINT32 i = 0; i < half; ++i) {
        signature[i] = r[i];
        signature[half + i] = s[i];
    }
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) {
        return PELLAX_ERR_ALLOC;
    }
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    if (EVP_DigestVerifyInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, pk->key, nullptr) != 1) {
        rc = OPENSSL_CB_ERR_PK_VERIFY;
    } else {
        *result = EVP_DigestVerify(ctx, signature, 2 * half, digest, digest_len);
    }
    EVP_MD_CTX_free(ctx);
    return rc;
}

}  // namespace

PELLAX_ERROR_CODE openssl_pk_ctx_create(void **ctx) {
    if (ctx == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    OpensslPkCtx *pk = static_cast<OpensslPkCtx *>(malloc(sizeof(OpensslPkCtx)));
    if (pk == nullptr) {
        return PELLAX_ERR_ALLOC;
    }
    pk->key = nullptr;
    pk->algorithm = 0;
    pk->built_from = OpensslKeyMemo{nullptr, 0};
    void *digest = nullptr;
    const PELLAX_ERROR_CODE rc = openssl_md_ctx_create(&digest);
    if (rc != PELLAX_OK) {
        free(pk);
        return rc;
    }
    pk->digest = digest;
    *ctx = pk;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE openssl_pk_init(void *ctx, const PELLAX_PK_KEY *key, int algorithm) {
    if (ctx == nullptr || key == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    OpensslPkCtx *pk = static_cast<OpensslPkCtx *>(ctx);
    // The record's algorithm, curve and values, as far as its count is to be trusted (a record
    // build_key refuses is never remembered).
    const int kind[2] = {key->algorithm, key->curve};
    OpensslKeyPart parts[1 + PELLAX_PK_KEY_VALUES] = {
        {reinterpret_cast<const unsigned char *>(kind), sizeof kind}};
    size_t count = 1;
    for (PX_UINT32 i = 0; i < key->count && i < PELLAX_PK_KEY_VALUES; ++i) {
        parts[count++] = OpensslKeyPart{key->values[i].data, key->values[i].len};
    }
    // A context started again with the key it holds keeps the key object. With another key, the
    // old one goes first, so no failure below can leave it behind to check the next signature.
    if (pk->key == nullptr || key->size != sizeof(PELLAX_PK_KEY) ||
        !openssl_key_memo_matches(&pk->built_from, parts, count)) {
        release_key(pk);
        EVP_PKEY *built = nullptr;
        PELLAX_ERROR_CODE rc = build_key(key, &built);
        if (rc != PELLAX_OK) {
            return rc;
        }
        pk->key = built;
        pk->algorithm = key->algorithm;
        // Without memory for the memo the key is only built again next time.
        openssl_key_memo_remember(&pk->built_from, parts, count);
    }
    const PELLAX_ERROR_CODE rc = openssl_md_init(pk->digest, algorithm);
    if (rc != PELLAX_OK) {
        release_key(pk);
    }
    return rc;
}

PELLAX_ERROR_CODE openssl_pk_update(void *ctx, const PX_BYTE *data, PX_UINT32 length) {
    if (ctx == nullptr || data == nullptr || length == 0) {
        return PELLAX_ERR_PARAM;
    }
    return openssl_md_update(static_cast<OpensslPkCtx *>(ctx)->digest, data, length);
}

PELLAX_ERROR_CODE openssl_pk_final(void *ctx, const PX_BYTE *r, PX_UINT32 r_len, const PX_BYTE *s,
                                   PX_UINT32 s_len, int *verdict) {
    OpensslPkCtx *pk = static_cast<OpensslPkCtx *>(ctx);
    if (pk == nullptr || pk->key == nullptr || r == nullptr || s == nullptr || verdict == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    PX_BYTE digest[OPENSSL_CB_DIGEST_MAX];
    PX_UINT32 digest_len = sizeof digest;
    PELLAX_ERROR_CODE rc = openssl_md_final(pk->digest, digest, &digest_len);
    if (rc != PELLAX_OK) {
        return rc;
    }
    const PX_UINT32 half = edwards_octets(pk->algorithm);
    const bool fits = half != 0
                          ? r_len == half && s_len == half
                          : r_len <= OPENSSL_CB_PK_VALUE_MAX && s_len <= OPENSSL_CB_PK_VALUE_MAX;
    int result = 0;
    if (fits) {
        rc = half != 0 ? verify_edwards(pk, digest, digest_len, r, s, &result)
                       : verify_der(pk, digest, digest_len, r, r_len, s, s_len, &result);
    }
    if (rc != PELLAX_OK) {
        return rc;
    }
    *verdict = result == 1 ? 1 : 0;
    return PELLAX_OK;
}

void openssl_pk_ctx_destory(void *ctx) {
    if (ctx == nullptr) {
        return;
    }
    OpensslPkCtx *pk = static_cast<OpensslPkCtx *>(ctx);
    openssl_md_ctx_destory(pk->digest);
    release_key(pk);
    free(pk);
}

PELLAX_ERROR_CODE openssl_pk_der_signature(const PX_BYTE *r, PX_UINT32 r_len, const PX_BYTE *s,
                                           PX_UINT32 s_len, unsigned char **der, int *der_len) {
    // ECDSA_SIG is only the SEQUENCE of r and s, the same DER a DSA signature has.
    ECDSA_SIG *sig = ECDSA_SIG_new();
    BIGNUM *r_num = BN_bin2bn(r, static_cast<int>(r_len), nullptr);
    BIGNUM *s_num = BN_bin2bn(s, static_cast<int>(s_len), nullptr);
    if (sig == nullptr || r_num == nullptr || s_num == nullptr ||
        ECDSA_SIG_set0(sig, r_num, s_num) != 1) {
        BN_free(r_num);
        BN_free(s_num);
        ECDSA_SIG_free(sig);
        return PELLAX_ERR_ALLOC;
    }
    unsigned char *out = nullptr;
    const int length = i2d_ECDSA_SIG(sig, &out);
    ECDSA_SIG_free(sig);
    if (length <= 0) {
        return PELLAX_ERR_ALLOC;
    }
    *der = out;
    *der_len = length;
    return PELLAX_OK;
}
