#include "sig_verifier.h"

#include "algorithm_names.h"

#include "curve_table.h"
#include "pellax_log.h"

namespace {

const char kModule[] = "sig_verifier";

// RSA policy: below the least a key is refused; below the advised size it verifies, noted.
constexpr PX_UINT32 kRsaMinBits = 1024;
constexpr PX_UINT32 kRsaAdvisedBits = 2048;
// DSA policy and the sizes of q the DSA standard allows.
constexpr PX_UINT32 kDsaMinBits = 1024;
constexpr PX_UINT32 kDsaQBits[] = {160, 224, 256};
// An EdDSA key as OpenPGP carries it: 0x40, then the 32-octet key.
constexpr PX_BYTE kEddsaPrefix = 0x40;
constexpr PX_UINT32 kEd25519Octets = 32;
// An uncompressed point: 0x04, then x and y.
constexpr PX_BYTE kPointPrefix = 0x04;

// Octets of a big-endian magnitude without its leading zero octets.
struct Magnitude {
    const PX_BYTE *data;
    PX_UINT32 len;
};

Magnitude magnitude(const PX_BYTE *data, PX_UINT32 len) {
    while (len > 0 && data[0] == 0) {
        ++data;
        --len;
    }
    return Magnitude{data, len};
}

Magnitude magnitude(const PELLAX_BIGINT &value) {
    return magnitude(value.data,
                     value.len < PELLAX_BIGINT_MAX_BYTES ? value.len : PELLAX_BIGINT_MAX_BYTES);
}

PX_UINT32 bit_length(Magnitude m) {
    if (m.len == 0) {
        return 0;
    }
    PX_UINT32 bits = 8 * m.len;
    for (PX_BYTE mask = 0x80; (m.data[0] & mask) == 0; mask >>= 1) {
        --bits;
    }
    return bits;
}

// Negative, zero or positive as a is below, equal to or above b.
int compare(Magnitude a, Magnitude b) {
    if (a.len != b.len) {
        return a.len < b.len ? -1 : 1;
    }
    for (PX_UINT32 i = 0; i < a.len; ++i) {
        if (a.data[i] != b.data[i]) {
            return a.data[i] < b.data[i] ? -1 : 1;
        }
    }
    return 0;
}

// 1 < value < bound.
bool strictly_between_one_and(Magnitude value, Magnitude bound) {
    const PX_BYTE one_octet = 1;
    return compare(value, Magnitude{&one_octet, 1}) > 0 && compare(value, bound) < 0;
}

// 0 < value < order.
bool in_group(Magnitude value, Magnitude order) {
    return value.len != 0 && compare(value, order) < 0;
}

bool is_rsa(int algorithm) {
    return algorithm == PELLAX_PK_RSA || algorithm == PELLAX_PK_RSA_SIGN;
}

// The salt a version 6 signature carries with each hash; 0 for a hash that has none.
PX_UINT32 salt_octets(int hash_algorithm) {
    switch (hash_algorithm) {
        case PELLAX_HASH_SHA224:
        case PELLAX_HASH_SHA256:
        case PELLAX_HASH_SHA3_256:
            return 16;
        case PELLAX_HASH_SHA384:
            return 24;
        case PELLAX_HASH_SHA512:
        case PELLAX_HASH_SHA3_512:
            return 32;
        default:
            return 0;
    }
}

// The key's curve, when it is the table's and signs with the key's algorithm.
const PELLAX_CURVE_INFO *curve_of(const PELLAX_PUBLIC_KEY *key) {
    const PELLAX_CURVE_INFO *info = pellax_curve_by_id(key->curve);
    return info != nullptr && info->algorithm == key->algorithm ? info : nullptr;
}

const char *dsa_refusal(const PELLAX_PUBLIC_KEY *key) {
    const Magnitude p = magnitude(key->key_material[0]);
    const Magnitude q = magnitude(key->key_material[1]);
    if (bit_length(p) < kDsaMinBits) {
        return "DSA keys under 1024 bits are refused";
    }
    const PX_UINT32 q_bits = bit_length(q);
    bool q_fits = false;
    for (PX_UINT32 allowed : kDsaQBits) {
        q_fits = q_fits || q_bits == allowed;
    }
    if (!q_fits) {
        return "its q is not of 160, 224 or 256 bits";
    }
    if (!strictly_between_one_and(magnitude(key->key_material[2]), p)) {
        return "its g is not between 1 and p";
    }
    if (!strictly_between_one_and(magnitude(key->key_material[3]), p)) {
        return "its y is not between 1 and p";
    }
    return nullptr;
}

const char *point_refusal(const PELLAX_PUBLIC_KEY *key, const PELLAX_CURVE_INFO *curve) {
    const PELLAX_BIGINT &point = key->key_material[0];
    if (key->algorithm == PELLAX_PK_EDDSA) {
        return point.len == 1 + kEd25519Octets && point.data[0] == kEddsaPrefix
                   ? nullptr
                   : "its key is not 0x40 and 32 octets";
    }
    return point.len == 1 + 2 * curve->field_octets && point.data[0] == kPointPrefix
               ? nullptr
               : "its point is not 0x04 and two coordinates of the curve's size";
}

// Why a signature by key cannot be checked on funcs; null when it can.
const char *refusal(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_PUBLIC_KEY *key) {
    if (is_rsa(key->algorithm)) {
        switch (pellax_rsa_weakness(key)) {
            case PELLAX_WEAK_MODULUS:
                return "it is too weak: its modulus has fewer than 1024 bits";
            case PELLAX_WEAK_EXPONENT:
                return "it is too weak: its exponent is below 3 or even";
            default:
                return nullptr;
        }
    }
    if (key->algorithm != PELLAX_PK_DSA && key->algorithm != PELLAX_PK_ECDSA &&
        key->algorithm != PELLAX_PK_EDDSA && pellax_native_key_octets(key->algorithm) == 0) {
        return "the algorithm is not supported";
    }
    if (pellax_crypto_pk_present(funcs) == 0) {
        return "the crypto provider does not verify it";
    }
    if (key->algorithm == PELLAX_PK_DSA) {
        return dsa_refusal(key);
    }
    if (pellax_native_key_octets(key->algorithm) != 0) {
        return key->key_material[0].len == pellax_native_key_octets(key->algorithm)
                   ? nullptr
                   : "its key is not of the curve's length";
    }
    const PELLAX_CURVE_INFO *curve = curve_of(key);
    if (curve == nullptr) {
        return "its curve is not supported";
    }
    return point_refusal(key, curve);
}

PELLAX_OCTETS octets_of(const PELLAX_BIGINT &value) {
    return PELLAX_OCTETS{value.data, value.len};
}

// The key as the second slot set takes it; the values point into key.
PELLAX_PK_KEY pk_record(const PELLAX_PUBLIC_KEY *key) {
    PELLAX_PK_KEY record{};
    record.size = sizeof record;
    record.algorithm = key->algorithm;
    record.curve = key->algorithm == PELLAX_PK_DSA || pellax_native_key_octets(key->algorithm) != 0
                       ? static_cast<int>(PELLAX_CURVE_NONE)
                       : key->curve;
    if (key->algorithm == PELLAX_PK_DSA) {
        record.count = 4;
        for (PX_UINT32 i = 0; i < 4; ++i) {
            record.values[i] = octets_of(key->key_material[i]);
        }
    } else if (key->algorithm == PELLAX_PK_EDDSA) {
        record.count = 1;
        record.values[0] = PELLAX_OCTETS{key->key_material[0].data + 1, kEd25519Octets};
    } else {
        record.count = 1;
        record.values[0] = octets_of(key->key_material[0]);
    }
    return record;
}

// The group order r and s must lie below: q for DSA, the curve's order for ECDSA.
Magnitude order_of(const PELLAX_PUBLIC_KEY *key) {
    if (key->algorithm == PELLAX_PK_DSA) {
        return magnitude(key->key_material[1]);
    }
    const PELLAX_CURVE_INFO *curve = curve_of(key);
    return curve != nullptr ? Magnitude{curve->order, curve->order_len} : Magnitude{nullptr, 0};
}

// A 32-octet EdDSA half from its integer: the leading zero octets the integer lost go back.
void ed25519_half(const PELLAX_BIGINT &value, PX_BYTE out[kEd25519Octets]) {
    const PX_UINT32 zeros = kEd25519Octets - value.len;
    for (PX_UINT32 i = 0; i < kEd25519Octets; ++i) {
        out[i] = i < zeros ? 0 : value.data[i - zeros];
    }
}

// s of an EdDSA signature is a little-endian scalar; it must lie below the group order.
bool ed25519_scalar_in_group(const PX_BYTE s[kEd25519Octets], const PELLAX_CURVE_INFO *curve) {
    PX_BYTE big_endian[kEd25519Octets];
    for (PX_UINT32 i = 0; i < kEd25519Octets; ++i) {
        big_endian[i] = s[kEd25519Octets - 1 - i];
    }
    return in_group(magnitude(big_endian, kEd25519Octets),
                    Magnitude{curve->order, curve->order_len});
}

// Why the signature's values cannot be good for key; null when the provider is to say.
const char *signature_refusal(const PELLAX_PUBLIC_KEY *key, const PELLAX_SIGNATURE *sig) {
    // Version 6 signatures come from version 6 keys only, and those keys make no others.
    if ((sig->version == 6) != (key->version == 6)) {
        return "its version does not go with the key's";
    }
    if (sig->version == 6 && sig->salt_len != salt_octets(sig->hash_algorithm)) {
        return "its salt is not of its hash's size";
    }
    if (pellax_hash_too_short(key, sig->hash_algorithm) != 0) {
        return "its hash is too short for the key";
    }
    const bool same =
        is_rsa(key->algorithm) ? is_rsa(sig->key_algorithm) : sig->key_algorithm == key->algorithm;
    if (!same) {
        return "its algorithm is not the key's";
    }
    const PELLAX_BIGINT &r = sig->signature_value[0];
    const PELLAX_BIGINT &s = sig->signature_value[1];
    if (is_rsa(key->algorithm)) {
        return r.len == 0 ? "it has no value" : nullptr;
    }
    if (pellax_native_key_octets(key->algorithm) != 0) {
        // The provider checks the point and the scalar; the parser read both halves whole.
        return r.len == pellax_native_key_octets(key->algorithm) && s.len == r.len
                   ? nullptr
                   : "r or s is of another length";
    }
    if (key->algorithm == PELLAX_PK_EDDSA) {
        if (r.len > kEd25519Octets || s.len > kEd25519Octets) {
            return "r or s is longer than 32 octets";
        }
        if (magnitude(r).len == 0 || magnitude(s).len == 0) {
            return "r or s is zero";
        }
        PX_BYTE half[kEd25519Octets];
        ed25519_half(s, half);
        return ed25519_scalar_in_group(half, curve_of(key)) ? nullptr
                                                            : "s is not below the group order";
    }
    const Magnitude order = order_of(key);
    return in_group(magnitude(r), order) && in_group(magnitude(s), order)
               ? nullptr
               : "r or s is zero or not below the group order";
}

}  // namespace

int pellax_rsa_weakness(const PELLAX_PUBLIC_KEY *key) {
    if (!is_rsa(key->algorithm)) {
        return 0;
    }
    if (bit_length(magnitude(key->key_material[0])) < kRsaMinBits) {
        return PELLAX_WEAK_MODULUS;
    }
    const Magnitude e = magnitude(key->key_material[1]);
    if (e.len == 0 || (e.len == 1 && e.data[0] < 3) || (e.data[e.len - 1] & 1) == 0) {
        return PELLAX_WEAK_EXPONENT;
    }
    return 0;
}

PX_UINT32 pellax_key_weak_bits(const PELLAX_PUBLIC_KEY *key) {
    const PX_UINT32 bits = bit_length(magnitude(key->key_material[0]));
    if (is_rsa(key->algorithm)) {
        return bits >= kRsaMinBits && bits < kRsaAdvisedBits ? bits : 0;
    }
    return key->algorithm == PELLAX_PK_DSA && bits == kDsaMinBits ? bits : 0;
}

PELLAX_KEY_KIND pellax_key_kind(const PELLAX_PUBLIC_KEY *key) {
    PELLAX_KEY_KIND kind{};
    const char *known = pellax_key_algorithm_name(key->algorithm);
    const char *name = known != nullptr ? known : "an unknown algorithm";
    const PELLAX_CURVE_INFO *curve =
        key->algorithm == PELLAX_PK_ECDSA || key->algorithm == PELLAX_PK_EDDSA
            ? pellax_curve_by_id(key->curve)
            : nullptr;
    PX_UINT32 at = 0;
    const auto append = [&](const char *text) {
        for (; *text != '\0' && at + 1 < sizeof kind.text; ++text) {
            kind.text[at++] = *text;
        }
    };
    append(name);
    if (curve != nullptr) {
        append(" ");
        append(curve->name);
    }
    kind.text[at] = '\0';
    return kind;
}

int pellax_key_verifiable(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_PUBLIC_KEY *key) {
    const char *why = refusal(funcs, key);
    if (why == nullptr) {
        return 1;
    }
    PX_LOG_INFO(&funcs->plt, PELLAX_ERR_CRYPT_ALGO,
                "Key %08x %08x (%s, algorithm %d) is not supported: %s.", key->keyid[0],
                key->keyid[1], pellax_key_kind(key).text, key->algorithm, why);
    return 0;
}

int pellax_key_usable(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_PUBLIC_KEY *key) {
    if (pellax_key_verifiable(funcs, key) == 0) {
        return 0;
    }
    if (is_rsa(key->algorithm)) {
        return 1;
    }
    PELLAX_VERIFIER probe = {PELLAX_VERIFIER_NONE, nullptr};
    const PELLAX_ERROR_CODE rc = pellax_verifier_start(funcs, key, PELLAX_HASH_SHA256, &probe);
    pellax_verifier_release(funcs, &probe);
    return rc == PELLAX_ERR_CRYPT_ALGO ? 0 : 1;
}

namespace {

// Starts a check in verifier, whose context is taken from kept when that holds one of the key's
// set, else created.
PELLAX_ERROR_CODE start_check(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_PUBLIC_KEY *key,
                              int hash_algorithm, PELLAX_PUBLIC_KEY *kept,
                              PELLAX_VERIFIER *verifier) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    verifier->set = PELLAX_VERIFIER_NONE;
    verifier->ctx = nullptr;
    if (pellax_key_verifiable(funcs, key) == 0) {
        return PELLAX_ERR_CRYPT_ALGO;
    }
    const bool rsa = is_rsa(key->algorithm);
    const int set = rsa ? PELLAX_VERIFIER_RSA : PELLAX_VERIFIER_PK;
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    // A context of another provider (the host registered others since) is not taken.
    const auto destroy = rsa ? funcs->crypto_vrf_ctx_destory : funcs->crypto_pk_ctx_destory;
    if (kept != nullptr && kept->kept_ctx != nullptr && kept->kept_set == set &&
        kept->kept_destroy == destroy) {
        verifier->set = set;
        verifier->ctx = kept->kept_ctx;
        kept->kept_ctx = nullptr;
    } else if ((rc = pellax_verifier_create(funcs, set, verifier)) != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Create crypt context error.");
        return rc;
    }
    if (rsa) {
        rc = init_verify_ctx_by_pubkey_material(funcs, key, verifier->ctx, hash_algorithm);
    } else {
        const PELLAX_PK_KEY record = pk_record(key);
        rc = pellax_crypto_pk_init(funcs, verifier->ctx, &record, hash_algorithm);
        if (rc == PELLAX_ERR_CRYPT_ALGO) {
            PX_LOG_INFO(plt, rc, "Key %08x %08x (%s) is refused by the crypto provider.",
                        key->keyid[0], key->keyid[1], pellax_key_kind(key).text);
        } else if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_crypto_pk_init error.");
        }
    }
    if (rc != PELLAX_OK) {
        pellax_verifier_release(funcs, verifier);
    }
    return rc;
}

// A version 6 signature's salt, hashed before anything else.
PELLAX_ERROR_CODE hash_salt(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_SIGNATURE *sig,
                            PELLAX_VERIFIER *verifier) {
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    if (sig->version == 6 && sig->salt_len != 0 &&
        (rc = pellax_verifier_update(funcs, verifier, sig->salt, sig->salt_len)) != PELLAX_OK) {
        PX_LOG_ERROR(&funcs->plt, rc, "pellax_crypto_vrf_update error.");
        pellax_verifier_release(funcs, verifier);
    }
    return rc;
}

}  // namespace

PELLAX_ERROR_CODE pellax_verifier_start(const PELLAX_CALLBACK_FUNCS *funcs,
                                        const PELLAX_PUBLIC_KEY *key, int hash_algorithm,
                                        PELLAX_VERIFIER *verifier) {
    return start_check(funcs, key, hash_algorithm, nullptr, verifier);
}

PELLAX_ERROR_CODE pellax_verifier_start_signature(const PELLAX_CALLBACK_FUNCS *funcs,
                                                  const PELLAX_PUBLIC_KEY *key,
                                                  const PELLAX_SIGNATURE *sig,
                                                  PELLAX_VERIFIER *verifier) {
    PELLAX_ERROR_CODE rc = start_check(funcs, key, sig->hash_algorithm, nullptr, verifier);
    return rc == PELLAX_OK ? hash_salt(funcs, sig, verifier) : rc;
}

PELLAX_ERROR_CODE pellax_verifier_start_kept(const PELLAX_CALLBACK_FUNCS *funcs,
                                             PELLAX_PUBLIC_KEY *key, const PELLAX_SIGNATURE *sig,
                                             PELLAX_VERIFIER *verifier) {
    PELLAX_ERROR_CODE rc = start_check(funcs, key, sig->hash_algorithm, key, verifier);
    return rc == PELLAX_OK ? hash_salt(funcs, sig, verifier) : rc;
}

void pellax_verifier_keep(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_PUBLIC_KEY *key,
                          PELLAX_VERIFIER *verifier) {
    if (key->kept_ctx != nullptr || verifier->ctx == nullptr) {
        pellax_verifier_release(funcs, verifier);
        return;
    }
    key->kept_ctx = verifier->ctx;
    key->kept_set = verifier->set;
    key->kept_destroy = verifier->set == PELLAX_VERIFIER_PK ? funcs->crypto_pk_ctx_destory
                                                            : funcs->crypto_vrf_ctx_destory;
    verifier->set = PELLAX_VERIFIER_NONE;
    verifier->ctx = nullptr;
}

int pellax_hash_too_short(const PELLAX_PUBLIC_KEY *key, int hash_algorithm) {
    const PX_UINT32 least = key->algorithm == PELLAX_PK_ED25519 ? 32
                            : key->algorithm == PELLAX_PK_ED448 ? 64
                                                                : 0;
    const PELLAX_HASH_INFO *hash = pellax_hash_info(hash_algorithm);
    return least != 0 && (hash == nullptr || hash->digest_bytes < least) ? 1 : 0;
}

PELLAX_ERROR_CODE pellax_verifier_finish(const PELLAX_CALLBACK_FUNCS *funcs,
                                         const PELLAX_VERIFIER *verifier,
                                         const PELLAX_PUBLIC_KEY *key, const PELLAX_SIGNATURE *sig,
                                         int *verdict) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    *verdict = 0;
    const char *why = signature_refusal(key, sig);
    if (why != nullptr) {
        PX_LOG_INFO(plt, PELLAX_OK, "Signature by %08x %08x (%s) is bad: %s.", key->keyid[0],
                    key->keyid[1], pellax_key_kind(key).text, why);
        return PELLAX_OK;
    }
    const PELLAX_BIGINT &r = sig->signature_value[0];
    const PELLAX_BIGINT &s = sig->signature_value[1];
    int said = 0;
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    if (verifier->set == PELLAX_VERIFIER_RSA) {
        rc = pellax_crypto_vrf_final(funcs, verifier->ctx, r.data, r.len, &said);
    } else if (key->algorithm == PELLAX_PK_EDDSA) {
        PX_BYTE r_half[kEd25519Octets];
        PX_BYTE s_half[kEd25519Octets];
        ed25519_half(r, r_half);
        ed25519_half(s, s_half);
        rc = pellax_crypto_pk_final(funcs, verifier->ctx, r_half, kEd25519Octets, s_half,
                                    kEd25519Octets, &said);
    } else {
        rc = pellax_crypto_pk_final(funcs, verifier->ctx, r.data, r.len, s.data, s.len, &said);
    }
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_crypto_vrf_final error.");
        return rc;
    }
    // Only the provider's explicit yes counts as good.
    *verdict = said == 1 ? 1 : 0;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE init_verify_ctx_by_pubkey_material(const PELLAX_CALLBACK_FUNCS *funcs,
                                                     const PELLAX_PUBLIC_KEY *key, void *vrf_ctx,
                                                     int hash_algorithm) {
    // The packet holds n then e; the shorter integer is taken as the exponent.
    const PELLAX_BIGINT *first = &key->key_material[0];
    const PELLAX_BIGINT *second = &key->key_material[1];
    const bool second_is_exponent = second->len < first->len;
    const PELLAX_BIGINT *exponent = second_is_exponent ? second : first;
    const PELLAX_BIGINT *modulus = second_is_exponent ? first : second;
    const PELLAX_ERROR_CODE rc =
        pellax_crypto_vrf_init(funcs, vrf_ctx, exponent, modulus, hash_algorithm);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(&funcs->plt, rc, "pellax_crypto_vrf_init error.");
    }
    return rc;
}
