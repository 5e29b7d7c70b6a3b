// The OpenSSL provider's second set: DSA, ECDSA and EdDSA checks over a digest, with keys and
// signatures made by OpenSSL itself in the test, and the keys and values it must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>

#include "openssl_callback.h"

namespace {

using Bytes = std::vector<PX_BYTE>;

// Lets unique_ptr release the keys that OpenSSL generates.
struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The same for key contexts, which are released when each helper returns.
struct CtxFree {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// Makes a key of the named OpenSSL type. params runs between keygen_init and keygen, where
// settings such as the curve must be applied. Failures are only recorded, so the returned key may
// be null.
Pkey generate(const char *type, const std::function<void(EVP_PKEY_CTX *)> &params) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY *key = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
    params(ctx.get());
    EXPECT_EQ(EVP_PKEY_keygen(ctx.get(), &key), 1);
    return Pkey(key);
}

// DSA needs two steps: domain parameters with the given p and q bit sizes first, then a key drawn
// from them. d owns the domain parameters until the function returns.
Pkey dsa_key(int bits, int q_bits) {
    PkeyCtx pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EXPECT_EQ(EVP_PKEY_paramgen_init(pctx.get()), 1);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_FFC_PBITS, reinterpret_cast<unsigned *>(&bits)),
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_FFC_QBITS, reinterpret_cast<unsigned *>(&q_bits)),
        OSSL_PARAM_construct_end()};
    EXPECT_EQ(EVP_PKEY_CTX_set_params(pctx.get(), params), 1);
    EVP_PKEY *domain = nullptr;
    EXPECT_EQ(EVP_PKEY_paramgen(pctx.get(), &domain), 1);
    Pkey d(domain);
    PkeyCtx kctx(EVP_PKEY_CTX_new_from_pkey(nullptr, domain, nullptr));
    EVP_PKEY *key = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen_init(kctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_keygen(kctx.get(), &key), 1);
    return Pkey(key);
}

// The parameter as big-endian bytes without leading zeros, the form BN_bn2bin gives.
Bytes bn_param(EVP_PKEY *key, const char *name) {
    BIGNUM *bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1);
    Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// The parameter's octets, read into a 256-byte buffer.
Bytes octet_param(EVP_PKEY *key, const char *name) {
    unsigned char buffer[256];
    size_t len = 0;
    EXPECT_EQ(EVP_PKEY_get_octet_string_param(key, name, buffer, sizeof buffer, &len), 1);
    return Bytes(buffer, buffer + len);
}

// The record the library would hand over; values point into the record's own copies, which
// copies of the record point to anew.
struct KeyRecord {
    std::vector<Bytes> values;
    // The size tag is set to the full record size; the RefusedKeys test shows a different tag is
    // refused with 201.
    PELLAX_PK_KEY record{};
    KeyRecord(int algorithm, int curve, std::vector<Bytes> v) : values(std::move(v)) {
        record.size = sizeof record;
        record.algorithm = algorithm;
        record.curve = curve;
        record.count = static_cast<PX_UINT32>(values.size());
        point();
    }
    // The copy re-points its record at its own values; a plain copy would still point into the
    // other record's vectors.
    KeyRecord(const KeyRecord &other) : values(other.values), record(other.record) { point(); }
    KeyRecord &operator=(const KeyRecord &other) {
        values = other.values;
        record = other.record;
        point();
        return *this;
    }
    // Sets each record entry to the current storage of its vector. It must run again after any
    // change to values, because the vector's storage may move. Entries past PELLAX_PK_KEY_VALUES
    // are never pointed to.
    void point() {
        for (size_t i = 0; i < values.size() && i < PELLAX_PK_KEY_VALUES; ++i) {
            record.values[i] =
                PELLAX_OCTETS{values[i].data(), static_cast<PX_UINT32>(values[i].size())};
        }
    }
};

// Algorithm 17, no curve, with the values in the order p, q, g, public key; tests below reach q as
// values[1] and g as values[2].
KeyRecord dsa_record(EVP_PKEY *key) {
    return KeyRecord(
        17, PELLAX_CURVE_NONE,
        {bn_param(key, OSSL_PKEY_PARAM_FFC_P), bn_param(key, OSSL_PKEY_PARAM_FFC_Q),
         bn_param(key, OSSL_PKEY_PARAM_FFC_G), bn_param(key, OSSL_PKEY_PARAM_PUB_KEY)});
}

// Algorithm 19 with a single value: the encoded public point.
KeyRecord ec_record(EVP_PKEY *key, int curve) {
    return KeyRecord(19, curve, {octet_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY)});
}

// The raw public key of an Edwards-curve key, as algorithm 22 (curve named), 27 or 28.
KeyRecord edwards_record(EVP_PKEY *key, int algorithm) {
    // 57 bytes holds the raw public key of either Edwards type, so len comes back as the key's
    // actual length.
    unsigned char raw[57];
    size_t len = sizeof raw;
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key, raw, &len), 1);
    return KeyRecord(algorithm, algorithm == 22 ? PELLAX_CURVE_ED25519 : PELLAX_CURVE_NONE,
                     {Bytes(raw, raw + len)});
}

KeyRecord ed25519_record(EVP_PKEY *key) {
    return edwards_record(key, 22);
}

// The digest comes from the provider's own digest callbacks, so the value signed is the one it
// will compute when checking.
Bytes digest_of(int algorithm, const Bytes &message) {
    void *md = nullptr;
    EXPECT_EQ(openssl_md_ctx_create(&md), 0u);
    EXPECT_EQ(openssl_md_init(md, algorithm), 0u);
    EXPECT_EQ(openssl_md_update(md, message.data(), static_cast<PX_UINT32>(message.size())), 0u);
    PX_BYTE out[OPENSSL_CB_DIGEST_MAX];
    PX_UINT32 len = sizeof out;
    EXPECT_EQ(openssl_md_final(md, out, &len), 0u);
    openssl_md_ctx_destory(md);
    return Bytes(out, out + len);
}

struct Values {
    Bytes r, s;
};

// DSA or ECDSA over a digest as it stands (no digest named: OpenSSL cuts it to the order's size).
Values sign_digest(EVP_PKEY *key, const Bytes &digest) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    EXPECT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
    size_t len = 0;
    // The first call, with a null output, only asks for the size of the DER signature; the second
    // call fills it.
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), nullptr, &len, digest.data(), digest.size()), 1);
    Bytes der(len);
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), der.data(), &len, digest.data(), digest.size()), 1);
    const unsigned char *in = der.data();
    // The DER SEQUENCE is split into its two integers.
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(len));
    const BIGNUM *r = nullptr;
    const BIGNUM *s = nullptr;
    ECDSA_SIG_get0(sig, &r, &s);
    // r and s as big-endian bytes with no leading zeros, each as long as its own value needs.
    Values out{Bytes(static_cast<size_t>(BN_num_bytes(r))),
               Bytes(static_cast<size_t>(BN_num_bytes(s)))};
    BN_bn2bin(r, out.r.data());
    BN_bn2bin(s, out.s.data());
    ECDSA_SIG_free(sig);
    return out;
}

// Ed25519 or Ed448 over the digest value as the message: the two halves.
Values sign_edwards(EVP_PKEY *key, const Bytes &digest) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // No digest is named: an Edwards key signs its whole input in one pass, which here is the
    // digest value.
    EXPECT_EQ(EVP_DigestSignInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, key, nullptr), 1);
    unsigned char sig[114];
    size_t len = sizeof sig;
    EXPECT_EQ(EVP_DigestSign(ctx, sig, &len, digest.data(), digest.size()), 1);
    EVP_MD_CTX_free(ctx);
    // The signature is split in half: 64 bytes gives two 32-byte halves, and Ed448's 114 gives two
    // of 57.
    return Values{Bytes(sig, sig + len / 2), Bytes(sig + len / 2, sig + len)};
}

Values sign_ed25519(EVP_PKEY *key, const Bytes &digest) {
    return sign_edwards(key, digest);
}

// One check through the callbacks: init, the message in two pieces, final.
struct Checked {
    // final_ stays 0 and verdict stays -1 when init fails and final is never reached.
    PELLAX_ERROR_CODE init = 0;
    PELLAX_ERROR_CODE final_ = 0;
    int verdict = -1;
};

// Each call uses a fresh context and destroys it, so no state carries over between checks. Update
// and final run only when init succeeded.
Checked check(const KeyRecord &key, int hash, const Bytes &message, const Values &v) {
    Checked out;
    void *ctx = nullptr;
    EXPECT_EQ(openssl_pk_ctx_create(&ctx), 0u);
    out.init = openssl_pk_init(ctx, &key.record, hash);
    if (out.init == 0) {
        const PX_UINT32 half = static_cast<PX_UINT32>(message.size() / 2);
        EXPECT_EQ(openssl_pk_update(ctx, message.data(), half), 0u);
        EXPECT_EQ(openssl_pk_update(ctx, message.data() + half,
                                    static_cast<PX_UINT32>(message.size()) - half),
                  0u);
        out.final_ = openssl_pk_final(ctx, v.r.data(), static_cast<PX_UINT32>(v.r.size()),
                                      v.s.data(), static_cast<PX_UINT32>(v.s.size()), &out.verdict);
    }
    openssl_pk_ctx_destory(ctx);
    return out;
}

const Bytes kMessage = [] {
    const std::string text = "Notarix checks this message with every signing algorithm.\n";
    return Bytes(text.begin(), text.end());
}();

// Flips the lowest bit of one byte, the first unless another is given.
Bytes flipped(Bytes b, size_t at = 0) {
    b[at] ^= 0x01;
    return b;
}

// Adds one to a big-endian integer, carrying leftward and growing by a byte on overflow: {FF, FF}
// becomes {01, 00, 00}.
Bytes plus_one(Bytes b) {
    for (size_t i = b.size(); i-- > 0;) {
        if (++b[i] != 0) {
            return b;
        }
    }
    b.insert(b.begin(), 1);
    return b;
}

class OpensslPk : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(openssl_library_init(), 1); }
};

// Good values verify; other data, a changed r or s, r or s of zero or the group order and
// values longer than any order do not.
void expect_good_and_bad(const KeyRecord &key, int hash, const Values &good, const Bytes &order) {
    EXPECT_EQ(check(key, hash, kMessage, good).verdict, 1);
    // A mismatch is a verdict and not an error: final still returns 0, with verdict 0.
    const Checked other_data = check(key, hash, flipped(kMessage, 3), good);
    EXPECT_EQ(other_data.final_, 0u);
    EXPECT_EQ(other_data.verdict, 0);
    EXPECT_EQ(check(key, hash, kMessage, Values{plus_one(good.r), good.s}).verdict, 0);
    EXPECT_EQ(
        check(key, hash, kMessage, Values{good.r, flipped(good.s, good.s.size() - 1)}).verdict, 0);
    // Zero as one octet for r, and below as two octets for s; neither is in the range of valid
    // values.
    EXPECT_EQ(check(key, hash, kMessage, Values{Bytes{0}, good.s}).verdict, 0);
    EXPECT_EQ(check(key, hash, kMessage, Values{good.r, Bytes{0, 0}}).verdict, 0);
    // r equal to the group order is just out of range, so it must fail even though s is good.
    EXPECT_EQ(check(key, hash, kMessage, Values{order, good.s}).verdict, 0);
    // An r one octet longer than the largest value the provider takes, filled with ones.
    EXPECT_EQ(
        check(key, hash, kMessage, Values{Bytes(OPENSSL_CB_PK_VALUE_MAX + 1, 1), good.s}).verdict,
        0);
}

TEST_F(OpensslPk, EcdsaOnEveryCurve) {
    const struct {
        const char *group;
        int curve;
        int hash;
    } cases[] = {
        {"P-256", PELLAX_CURVE_NIST_P256, 8},
        {"P-384", PELLAX_CURVE_NIST_P384, 9},
        {"P-521", PELLAX_CURVE_NIST_P521, 10},
        {"brainpoolP256r1", PELLAX_CURVE_BRAINPOOL_P256R1, 8},
        {"brainpoolP384r1", PELLAX_CURVE_BRAINPOOL_P384R1, 9},
        {"brainpoolP512r1", PELLAX_CURVE_BRAINPOOL_P512R1, 10},
        {"secp256k1", PELLAX_CURVE_SECP256K1, 8},
        // A digest longer than the order is cut to its size.
        {"P-256", PELLAX_CURVE_NIST_P256, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.group) + " hash " + std::to_string(c.hash));
        Pkey key = generate("EC", [&](EVP_PKEY_CTX *ctx) {
            // OSSL_PARAM_construct_utf8_string takes a non-const char pointer, and a length of 0
            // makes OpenSSL measure the string itself.
            char *name = const_cast<char *>(c.group);
            OSSL_PARAM params[] = {
                OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, name, 0),
                OSSL_PARAM_construct_end()};
            EXPECT_EQ(EVP_PKEY_CTX_set_params(ctx, params), 1);
        });
        // Each curve gets a new key, and the signature covers the digest the provider computes for
        // that row's hash.
        const Values good = sign_digest(key.get(), digest_of(c.hash, kMessage));
        expect_good_and_bad(ec_record(key.get(), c.curve), c.hash, good,
                            bn_param(key.get(), OSSL_PKEY_PARAM_EC_ORDER));
    }
}

TEST_F(OpensslPk, Dsa) {
    const struct {
        int bits, q_bits, hash;
    } cases[] = {
        {1024, 160, 2},
        // SHA-256 under a 160-bit q: the digest's leftmost 160 bits are signed.
        {1024, 160, 8},
        {2048, 256, 8},
        {2048, 224, 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "/" << c.q_bits << " hash " << c.hash);
        Pkey key = dsa_key(c.bits, c.q_bits);
        const KeyRecord record = dsa_record(key.get());
        const Bytes digest = digest_of(c.hash, kMessage);
        const Values good = sign_digest(key.get(), digest);
        // For DSA, the order passed to expect_good_and_bad is q, the record's second value.
        expect_good_and_bad(record, c.hash, good, record.values[1]);
        // When the digest has more bits than q, values signed over only its first q_bits / 8 bytes
        // must also verify; for example, a 32-byte digest under a 160-bit q keeps its first 20
        // bytes.
        if (digest.size() * 8 > static_cast<size_t>(c.q_bits)) {
            // Signing the cut digest gives values the full digest verifies with.
            const Bytes cut(digest.begin(), digest.begin() + c.q_bits / 8);
            EXPECT_EQ(check(record, c.hash, kMessage, sign_digest(key.get(), cut)).verdict, 1);
        }
    }
}

// EdDSA (22) and the native Ed25519 (27) and Ed448 (28) keys sign the digest value, SHA-3 ones
// included.
TEST_F(OpensslPk, EdwardsCurvesSignTheDigestValue) {
    const struct {
        const char *type;
        int algorithm;
        std::vector<int> hashes;
    } cases[] = {
        {"ED25519", 22, {8, 10}},
        {"ED25519", 27, {8, 10, 12, 14}},
        {"ED448", 28, {10, 14}},
    };
    for (const auto &c : cases) {
        // Edwards keys take no generation settings, so params is empty.
        Pkey key = generate(c.type, [](EVP_PKEY_CTX *) {});
        const KeyRecord record = edwards_record(key.get(), c.algorithm);
        for (int hash : c.hashes) {
            SCOPED_TRACE(std::to_string(c.algorithm) + " hash " + std::to_string(hash));
            const Values good = sign_edwards(key.get(), digest_of(hash, kMessage));
            EXPECT_EQ(check(record, hash, kMessage, good).verdict, 1);
            EXPECT_EQ(check(record, hash, flipped(kMessage), good).verdict, 0);
            EXPECT_EQ(check(record, hash, kMessage, Values{flipped(good.r), good.s}).verdict, 0);
            EXPECT_EQ(check(record, hash, kMessage, Values{good.r, flipped(good.s, 5)}).verdict, 0);
            // Halves of any other length are no signature of the curve.
            const Checked short_r = check(record, hash, kMessage,
                                          Values{Bytes(good.r.begin() + 1, good.r.end()), good.s});
            EXPECT_EQ(short_r.final_, 0u);
            EXPECT_EQ(short_r.verdict, 0);
            EXPECT_EQ(check(record, hash, kMessage, Values{good.r, plus_one(good.s)}).verdict, 0);
        }
        // Not the message itself: a signature over the data, not its digest, is bad.
        Values over_message = sign_edwards(key.get(), kMessage);
        EXPECT_EQ(check(record, 10, kMessage, over_message).verdict, 0);
    }
}

// Keys that cannot be built or fail OpenSSL's own checks are refused with 121; records that do
// not fit their algorithm with 201. Nothing is left behind either way.
TEST_F(OpensslPk, RefusedKeys) {
    Pkey dsa = dsa_key(1024, 160);
    const KeyRecord good_dsa = dsa_record(dsa.get());
    Pkey ec = generate("EC", [](EVP_PKEY_CTX *ctx) {
        char name[] = "P-256";
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, name, 0),
            OSSL_PARAM_construct_end()};
        EXPECT_EQ(EVP_PKEY_CTX_set_params(ctx, params), 1);
    });
    const KeyRecord good_ec = ec_record(ec.get(), PELLAX_CURVE_NIST_P256);
    Pkey ed = generate("ED25519", [](EVP_PKEY_CTX *) {});
    const KeyRecord good_ed = ed25519_record(ed.get());

    // Copies the record, replaces one value and re-points it, leaving the original intact.
    const auto with_value = [](KeyRecord k, size_t i, Bytes v) {
        k.values[i] = std::move(v);
        k.point();
        return k;
    };
    // Flipping the low bit of byte 10 of the encoded point moves it off the curve.
    KeyRecord off_curve = with_value(good_ec, 0, flipped(good_ec.values[0], 10));
    KeyRecord wrong_curve = good_ec;
    // The P-256 point is named as P-384, whose points have another size.
    wrong_curve.record.curve = PELLAX_CURVE_NIST_P384;
    KeyRecord no_curve = good_ec;
    no_curve.record.curve = PELLAX_CURVE_ED25519;
    KeyRecord bad_size = good_ed;
    // A size tag one byte short is refused with 201, not 121.
    bad_size.record.size -= 1;
    KeyRecord one_value_dsa = good_dsa;
    // The record claims one value where DSA needs four, which is refused with 201.
    one_value_dsa.record.count = 1;
    KeyRecord rsa = good_ed;
    // Algorithm 1 is not one of this set, so init refuses it with 121.
    rsa.record.algorithm = 1;
    // The native keys name no curve, and each has its own length.
    KeyRecord native_with_curve = good_ed;
    // good_ed still names the Ed25519 curve, which algorithm 27 does not take.
    native_with_curve.record.algorithm = 27;
    // A 32-octet Ed25519 key presented as algorithm 28.
    KeyRecord ed25519_as_ed448 = edwards_record(ed.get(), 28);
    const struct {
        const char *name;
        KeyRecord key;
        PELLAX_ERROR_CODE code;
    } cases[] = {
        {"point off the curve", off_curve, 121},
        {"point on another curve's size", wrong_curve, 121},
        {"Ed25519 curve under ECDSA", no_curve, 121},
        {"point without its first octet",
         with_value(good_ec, 0, Bytes(good_ec.values[0].begin() + 1, good_ec.values[0].end())),
         121},
        {"empty point", with_value(good_ec, 0, Bytes{}), 121},
        {"Ed25519 key of 31 octets",
         with_value(good_ed, 0, Bytes(good_ed.values[0].begin() + 1, good_ed.values[0].end())),
         121},
        {"Ed25519 key of 33 octets", with_value(good_ed, 0, plus_one(Bytes(33, 0x40))), 121},
        {"Ed25519 (27) naming a curve", native_with_curve, 121},
        {"Ed448 key of 32 octets", ed25519_as_ed448, 121},
        {"DSA g = 1", with_value(good_dsa, 2, Bytes{1}), 121},
        {"DSA y = 1", with_value(good_dsa, 3, Bytes{1}), 121},
        {"DSA y not of order q", with_value(good_dsa, 3, Bytes{2}), 121},
        {"DSA g not of order q", with_value(good_dsa, 2, Bytes{2}), 121},
        {"DSA p and q swapped",
         KeyRecord(
             17, 0,
             {good_dsa.values[1], good_dsa.values[0], good_dsa.values[2], good_dsa.values[3]}),
         121},
        {"DSA empty y", with_value(good_dsa, 3, Bytes{}), 121},
        {"an RSA record", rsa, 121},
        {"a wrong size tag", bad_size, 201},
        {"DSA with one value", one_value_dsa, 201},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only init's code is checked here; the r and s of {1} are never used when init fails.
        EXPECT_EQ(check(c.key, 8, kMessage, Values{Bytes{1}, Bytes{1}}).init, c.code);
    }
    // The good ones are taken.
    for (const KeyRecord *k : {&good_dsa, &good_ec, &good_ed}) {
        // The good records must be taken at init; only the init code is checked, so the r and s
        // values do not matter.
        EXPECT_EQ(check(*k, 8, kMessage, Values{Bytes(32, 1), Bytes(32, 1)}).init, 0u);
    }
}

TEST_F(OpensslPk, ContextLifecycle) {
    Pkey ed = generate("ED25519", [](EVP_PKEY_CTX *) {});
    const KeyRecord key = ed25519_record(ed.get());
    const Values good = sign_ed25519(ed.get(), digest_of(8, kMessage));
    int verdict = 7;
    // Each call with a null context is refused with 201, and destroying a null context must simply
    // return.
    EXPECT_EQ(openssl_pk_ctx_create(nullptr), 201u);
    EXPECT_EQ(openssl_pk_init(nullptr, &key.record, 8), 201u);
    EXPECT_EQ(openssl_pk_update(nullptr, kMessage.data(), 1), 201u);
    EXPECT_EQ(openssl_pk_final(nullptr, good.r.data(), 32, good.s.data(), 32, &verdict), 201u);
    openssl_pk_ctx_destory(nullptr);

    void *ctx = nullptr;
    ASSERT_EQ(openssl_pk_ctx_create(&ctx), 0u);
    // A null key record is refused without creating a key, so the final just after finds no key.
    EXPECT_EQ(openssl_pk_init(ctx, nullptr, 8), 201u);
    // No key yet: final is refused and leaves the verdict alone.
    EXPECT_EQ(openssl_pk_final(ctx, good.r.data(), 32, good.s.data(), 32, &verdict), 201u);
    EXPECT_EQ(verdict, 7);
    // A hash the provider does not compute: the key taken is released again.
    EXPECT_EQ(openssl_pk_init(ctx, &key.record, 3), 301u);
    EXPECT_EQ(openssl_pk_final(ctx, good.r.data(), 32, good.s.data(), 32, &verdict), 201u);
    // The same context again, with a refused key after a good one: the good one is gone.
    ASSERT_EQ(openssl_pk_init(ctx, &key.record, 8), 0u);
    // Dropping the last octet leaves a 31-octet Ed25519 key, which init refuses with 121.
    KeyRecord refused = key;
    refused.values[0].pop_back();
    refused.point();
    EXPECT_EQ(openssl_pk_init(ctx, &refused.record, 8), 121u);
    // After the refused init, the earlier good key is gone and final finds no key.
    EXPECT_EQ(openssl_pk_final(ctx, good.r.data(), 32, good.s.data(), 32, &verdict), 201u);
    // And started once more, it checks as new.
    ASSERT_EQ(openssl_pk_init(ctx, &key.record, 8), 0u);
    ASSERT_EQ(openssl_pk_update(ctx, kMessage.data(), static_cast<PX_UINT32>(kMessage.size())), 0u);
    // A zero-length update in the middle of a stream is refused without spoiling the state: the
    // final below still gives verdict 1.
    EXPECT_EQ(openssl_pk_update(ctx, kMessage.data(), 0), 201u);
    // A null verdict pointer is refused in the same way, leaving the check ready to finish.
    EXPECT_EQ(openssl_pk_final(ctx, good.r.data(), 32, good.s.data(), 32, nullptr), 201u);
    ASSERT_EQ(openssl_pk_final(ctx, good.r.data(), 32, good.s.data(), 32, &verdict), 0u);
    EXPECT_EQ(verdict, 1);
    openssl_pk_ctx_destory(ctx);
}

TEST_F(OpensslPk, DerOfRAndS) {
    // In DER, r = 01 becomes 02 01 01, and s = 80 needs a leading 00 to stay positive, giving 02
    // 02 00 80. That is 7 bytes in all, so the sequence is 30 07.
    const struct {
        Bytes r, s;
        const char *der;
    } cases[] = {
        {{0x01},
         {0x80},
         "3007020101020200"
         "80"},
        // Leading zero octets are not integers' octets; zero is one octet.
        {{0x00, 0x00, 0x7F}, {}, "300602017f020100"},
    };
    // In the second case the zeros in front of 7F are dropped, and an empty s becomes a single 00
    // octet, 6 bytes in all.
    for (const auto &c : cases) {
        unsigned char *der = nullptr;
        int len = 0;
        ASSERT_EQ(
            openssl_pk_der_signature(c.r.data(), static_cast<PX_UINT32>(c.r.size()), c.s.data(),
                                     static_cast<PX_UINT32>(c.s.size()), &der, &len),
            0u);
        std::string hex;
        for (int i = 0; i < len; ++i) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[der[i] >> 4];
            hex += digits[der[i] & 15];
        }
        EXPECT_EQ(hex, c.der);
        // The DER buffer is allocated by the provider and released here with OPENSSL_free.
        OPENSSL_free(der);
    }
}

// A table tagged for RSA only has no room for the second set: filling it leaves what lies
// beyond its end alone.
TEST_F(OpensslPk, FillingATableByItsSizeTag) {
    // With the size tag at the full table size, every entry of the second set is filled in, and
    // openssl_vrf_final too.
    PELLAX_CALLBACK_FUNCS full{};
    full.size = sizeof full;
    openssl_fill_callbacks(&full);
    EXPECT_EQ(full.crypto_pk_ctx_create, openssl_pk_ctx_create);
    EXPECT_EQ(full.crypto_pk_init, openssl_pk_init);
    EXPECT_EQ(full.crypto_pk_update, openssl_pk_update);
    EXPECT_EQ(full.crypto_pk_final, openssl_pk_final);
    EXPECT_EQ(full.crypto_pk_ctx_destory, openssl_pk_ctx_destory);
    EXPECT_EQ(full.crypto_vrf_final, openssl_vrf_final);

    PELLAX_CALLBACK_FUNCS old{};
    // With the RSA-only size tag, entries past that size keep the nulls from the zero
    // initialisation above.
    old.size = PELLAX_CALLBACK_FUNCS_RSA_SIZE;
    openssl_fill_callbacks(&old);
    EXPECT_EQ(old.crypto_md_ctx_destory, openssl_md_ctx_destory);
    EXPECT_EQ(old.crypto_pk_ctx_create, nullptr);
    EXPECT_EQ(old.crypto_pk_final, nullptr);
    EXPECT_EQ(old.crypto_pk_ctx_destory, nullptr);
}

}  // namespace
