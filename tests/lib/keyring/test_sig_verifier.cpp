// The dispatch of signature checks by key algorithm, against a recording provider: which slot
// set runs, what the second set is handed (the key as plain values, r and s restored), and what
// the library refuses itself before the provider sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "curve_table.h"
#include "keyring_support.h"
#include "mainproc.h"

namespace {

// What the fake second set was asked.
struct PkRecorder {
    // Each callback bumps its own counter, so the tests can tell whether the provider was reached
    // at all and whether every created context was destroyed again.
    int creates = 0, inits = 0, finals = 0, destroys = 0;
    // The struct exactly as pk_init received it. Only its scalar fields are checked; the octets it
    // points at are copied into values while the call lasts.
    PELLAX_PK_KEY key{};
    // Copies of each key value's octets, in slot order, rebuilt on every pk_init call.
    std::vector<Bytes> values;
    int hash = 0;
    Bytes r, s;
    // Returned by pk_init, so a test can make the provider refuse a key after its context already
    // exists.
    PELLAX_ERROR_CODE init_result = 0;
    // Written through to the library by pk_final; only 1 is expected to count as a good signature.
    int verdict = 1;
};
// One global, because the callbacks receive only an opaque context; Recorded's constructor resets
// it for each library.
PkRecorder g_pk;

// Every context handed out is the same recorder, so the last init or final call overwrites what
// earlier ones recorded.
PELLAX_ERROR_CODE pk_create(void **ctx) {
    ++g_pk.creates;
    *ctx = &g_pk;
    return 0;
}
PELLAX_ERROR_CODE pk_init(void *, const PELLAX_PK_KEY *key, int hash) {
    ++g_pk.inits;
    g_pk.key = *key;
    g_pk.values.clear();
    // The count field bounds the copy, so the recorded values show exactly which integers the
    // library chose to pass.
    for (PX_UINT32 i = 0; i < key->count; ++i) {
        g_pk.values.emplace_back(key->values[i].data, key->values[i].data + key->values[i].len);
    }
    g_pk.hash = hash;
    return g_pk.init_result;
}
// The signed data is not examined here; only what the library hands to init and final matters.
PELLAX_ERROR_CODE pk_update(void *, const PX_BYTE *, PX_UINT32) {
    return 0;
}
// Records r and s as the library passes them, after any restoration of leading zeros, so the tests
// can compare them octet by octet.
PELLAX_ERROR_CODE pk_final(void *, const PX_BYTE *r, PX_UINT32 r_len, const PX_BYTE *s,
                           PX_UINT32 s_len, int *verdict) {
    ++g_pk.finals;
    g_pk.r.assign(r, r + r_len);
    g_pk.s.assign(s, s + s_len);
    *verdict = g_pk.verdict;
    return 0;
}
void pk_destroy(void *) {
    ++g_pk.destroys;
}

// A library whose second set is the recorder.
struct Recorded : Library {
    // Resets the shared recorder, then overrides the five crypto_pk slots of the inherited table;
    // all other slots stay as the base sets them.
    Recorded() {
        g_pk = PkRecorder{};
        funcs.crypto_pk_ctx_create = pk_create;
        funcs.crypto_pk_init = pk_init;
        funcs.crypto_pk_update = pk_update;
        funcs.crypto_pk_final = pk_final;
        funcs.crypto_pk_ctx_destory = pk_destroy;
    }
};

PELLAX_BIGINT bigint(const Bytes &octets) {
    // len is the full octet count, so leading zero octets in the input are kept and stored.
    PELLAX_BIGINT b{};
    b.len = static_cast<PX_UINT32>(octets.size());
    std::copy(octets.begin(), octets.end(), b.data);
    return b;
}

// An integer of this many bits: the top bit set, then the fill.
Bytes number(uint32_t bits, uint8_t fill = 0x5A) {
    Bytes out((bits + 7) / 8, fill);
    // Sets only the top bit in the first octet, leaving the other octets as the fill. number(2047)
    // is 256 octets beginning 0x40 (bit (2047-1)%8 = 6); number(1000) is 125 octets beginning
    // 0x80.
    out[0] = static_cast<uint8_t>(1u << ((bits - 1) % 8));
    return out;
}

// Slots run p, q, g, y. p is filled with 0xFF, so any g or y built by number() with no more bits
// than p lies below it.
PELLAX_PUBLIC_KEY dsa(uint32_t p_bits, uint32_t q_bits, const Bytes &g, const Bytes &y) {
    PELLAX_PUBLIC_KEY k{};
    k.version = 4;
    k.algorithm = PELLAX_PK_DSA;
    // number(2048, 0xFF) is used again by the "g = p" case, which thereby yields a g equal to p.
    k.key_material[0] = bigint(number(p_bits, 0xFF));
    k.key_material[1] = bigint(number(q_bits));
    k.key_material[2] = bigint(g);
    k.key_material[3] = bigint(y);
    return k;
}

// A leading prefix octet and two coordinates filled with 0x21, so point(32) is 65 octets and
// point(48) is 97.
Bytes point(size_t coordinate, uint8_t prefix = 0x04) {
    Bytes out(1 + 2 * coordinate, 0x21);
    out[0] = prefix;
    return out;
}

PELLAX_PUBLIC_KEY curve_key(int algorithm, int curve, const Bytes &material) {
    PELLAX_PUBLIC_KEY k{};
    k.version = 4;
    k.algorithm = static_cast<PX_BYTE>(algorithm);
    k.curve = static_cast<PX_BYTE>(curve);
    k.key_material[0] = bigint(material);
    return k;
}

// 33 octets: 0x40, then 32 octets of 0x44, which the provider should receive without the 0x40.
Bytes ed25519_key() {
    Bytes out(33, 0x44);
    out[0] = 0x40;
    return out;
}

TEST(KeyChecks, RefusedBeforeTheProvider) {
    // g has 2040 bits and y has 2047, both below the 2048-bit p, so the DSA cases differ only in
    // the value under test.
    const Bytes g = number(2040);
    const Bytes y = number(2047);
    const struct {
        const char *name;
        PELLAX_PUBLIC_KEY key;
        const char *why;  // null: taken
    } cases[] = {
        {"DSA 2048/256", dsa(2048, 256, g, y), nullptr},
        {"DSA 1024/160", dsa(1024, 160, number(1000), number(1023)), nullptr},
        {"DSA 3072/256", dsa(3072, 256, g, y), nullptr},
        {"DSA 1023", dsa(1023, 160, number(1000), number(1000)),
         "DSA keys under 1024 bits are refused"},
        {"DSA 768", dsa(768, 160, number(700), number(700)),
         "DSA keys under 1024 bits are refused"},
        {"DSA q of 200 bits", dsa(2048, 200, g, y), "its q is not of 160, 224 or 256 bits"},
        {"DSA q of 512 bits", dsa(2048, 512, g, y), "its q is not of 160, 224 or 256 bits"},
        {"DSA g = 1", dsa(2048, 256, {0x00, 0x01}, y), "its g is not between 1 and p"},
        {"DSA g = 0", dsa(2048, 256, {}, y), "its g is not between 1 and p"},
        {"DSA g = p", dsa(2048, 256, number(2048, 0xFF), y), "its g is not between 1 and p"},
        {"DSA y = 1", dsa(2048, 256, g, {1}), "its y is not between 1 and p"},
        {"DSA y above p", dsa(2048, 256, g, number(2049)), "its y is not between 1 and p"},
        {"P-256", curve_key(19, PELLAX_CURVE_NIST_P256, point(32)), nullptr},
        {"P-521", curve_key(19, PELLAX_CURVE_NIST_P521, point(66)), nullptr},
        {"P-256 point of P-384's size", curve_key(19, PELLAX_CURVE_NIST_P256, point(48)),
         "its point is not 0x04 and two coordinates of the curve's size"},
        {"P-256 compressed point", curve_key(19, PELLAX_CURVE_NIST_P256, Bytes(33, 0x02)),
         "its point is not 0x04 and two coordinates of the curve's size"},
        {"P-256 point with 0x40", curve_key(19, PELLAX_CURVE_NIST_P256, point(32, 0x40)),
         "its point is not 0x04 and two coordinates of the curve's size"},
        {"ECDSA without a curve", curve_key(19, PELLAX_CURVE_NONE, point(32)),
         "its curve is not supported"},
        {"ECDSA on Ed25519", curve_key(19, PELLAX_CURVE_ED25519, ed25519_key()),
         "its curve is not supported"},
        {"Ed25519", curve_key(22, PELLAX_CURVE_ED25519, ed25519_key()), nullptr},
        {"Ed25519 key of 31 octets", curve_key(22, PELLAX_CURVE_ED25519, Bytes(33 - 1, 0x40)),
         "its key is not 0x40 and 32 octets"},
        {"Ed25519 key without 0x40", curve_key(22, PELLAX_CURVE_ED25519, Bytes(33, 0x44)),
         "its key is not 0x40 and 32 octets"},
        {"EdDSA on P-256", curve_key(22, PELLAX_CURVE_NIST_P256, point(32)),
         "its curve is not supported"},
        {"Elgamal", curve_key(16, PELLAX_CURVE_NONE, number(2048)),
         "the algorithm is not supported"},
    };
    // A fresh Recorded per case, so the counters checked below start at zero.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Recorded lib;
        // The query function and starting a verifier must agree: 1 with no start error, or 0
        // together with code 121.
        EXPECT_EQ(pellax_key_verifiable(&lib.funcs, &c.key), c.why == nullptr ? 1 : 0);
        // Starts as NONE with a null context, so a refused start can be checked to leave no
        // context behind.
        PELLAX_VERIFIER v = {PELLAX_VERIFIER_NONE, nullptr};
        const PELLAX_ERROR_CODE rc = pellax_verifier_start(&lib.funcs, &c.key, 8, &v);
        EXPECT_EQ(rc, c.why == nullptr ? 0u : 121u);
        if (c.why != nullptr) {
            EXPECT_TRUE(lib.logged(121, "Key 00000000 00000000 (" +
                                            std::string(pellax_key_kind(&c.key).text) +
                                            ", algorithm " + std::to_string(c.key.algorithm) +
                                            ") is not supported: " + c.why + "."));
            // Refusals happen before any provider context is created, not after a failed init.
            EXPECT_EQ(g_pk.creates, 0);
            EXPECT_EQ(v.ctx, nullptr);
            continue;
        }
        // Accepted keys use the PK slot set, are initialised once with the hash id 8 passed to
        // start, and are destroyed once on release.
        EXPECT_EQ(v.set, PELLAX_VERIFIER_PK);
        EXPECT_EQ(g_pk.inits, 1);
        EXPECT_EQ(g_pk.hash, 8);
        pellax_verifier_release(&lib.funcs, &v);
        EXPECT_EQ(g_pk.destroys, 1);
    }
}

// The provider gets plain values: DSA's four integers, ECDSA's point as it stands, EdDSA's 32
// octets without the 0x40 that frames them.
TEST(KeyChecks, KeyAsTheProviderGetsIt) {
    Recorded lib;
    const PELLAX_PUBLIC_KEY d = dsa(2048, 256, number(2040), number(2047));
    PELLAX_VERIFIER v = {PELLAX_VERIFIER_NONE, nullptr};
    ASSERT_EQ(pellax_verifier_start(&lib.funcs, &d, 10, &v), 0u);
    // size carries the struct's own size, checked exactly.
    EXPECT_EQ(g_pk.key.size, sizeof(PELLAX_PK_KEY));
    EXPECT_EQ(g_pk.key.algorithm, 17);
    EXPECT_EQ(g_pk.key.curve, PELLAX_CURVE_NONE);
    // All four DSA integers arrive in p, q, g, y order; p keeps its 0xFF fill and y its 2047-bit
    // form.
    ASSERT_EQ(g_pk.values.size(), 4u);
    EXPECT_EQ(g_pk.values[0], number(2048, 0xFF));
    EXPECT_EQ(g_pk.values[3], number(2047));
    pellax_verifier_release(&lib.funcs, &v);

    const PELLAX_PUBLIC_KEY e = curve_key(19, PELLAX_CURVE_BRAINPOOL_P384R1, point(48));
    ASSERT_EQ(pellax_verifier_start(&lib.funcs, &e, 9, &v), 0u);
    EXPECT_EQ(g_pk.key.curve, PELLAX_CURVE_BRAINPOOL_P384R1);
    // ECDSA's point goes over whole, 0x04 prefix included, as one value.
    EXPECT_EQ(g_pk.values, (std::vector<Bytes>{point(48)}));
    pellax_verifier_release(&lib.funcs, &v);

    const PELLAX_PUBLIC_KEY ed = curve_key(22, PELLAX_CURVE_ED25519, ed25519_key());
    ASSERT_EQ(pellax_verifier_start(&lib.funcs, &ed, 8, &v), 0u);
    EXPECT_EQ(g_pk.key.curve, PELLAX_CURVE_ED25519);
    // The 0x40 is stripped, leaving the 32 octets of 0x44.
    EXPECT_EQ(g_pk.values, (std::vector<Bytes>{Bytes(32, 0x44)}));
    pellax_verifier_release(&lib.funcs, &v);

    // A key the provider refuses is not supported; the context goes with it.
    g_pk.init_result = 121;
    // A provider refusal with 121 is reported as 121, and the already created context is destroyed
    // rather than handed back.
    EXPECT_EQ(pellax_verifier_start(&lib.funcs, &ed, 8, &v), 121u);
    EXPECT_EQ(v.ctx, nullptr);
    EXPECT_EQ(g_pk.creates, g_pk.destroys);
    EXPECT_TRUE(lib.logged(121,
                           "Key 00000000 00000000 (EdDSA Ed25519) is refused by the crypto "
                           "provider."));
    // Any other refusal is the provider's own code (a hash it does not compute).
    g_pk.init_result = 301;
    // A code other than 121 comes back unchanged, and the context is still destroyed.
    EXPECT_EQ(pellax_verifier_start(&lib.funcs, &ed, 3, &v), 301u);
    EXPECT_EQ(g_pk.creates, g_pk.destroys);
}

// Without the second set, or with only part of it, no key of those algorithms is taken.
TEST(KeyChecks, TablesWithoutTheSecondSet) {
    const PELLAX_PUBLIC_KEY ed = curve_key(22, PELLAX_CURVE_ED25519, ed25519_key());
    Recorded lib;
    // The full table takes the key; the two copies below each lack part of the PK set.
    EXPECT_EQ(pellax_key_verifiable(&lib.funcs, &ed), 1);
    PELLAX_CALLBACK_FUNCS short_tag = lib.funcs;
    // Shrinking the declared size to the RSA-sized table makes the PK slots count as absent even
    // though their pointers are still set.
    short_tag.size = PELLAX_CALLBACK_FUNCS_RSA_SIZE;
    EXPECT_EQ(pellax_key_verifiable(&short_tag, &ed), 0);
    PELLAX_CALLBACK_FUNCS no_final = lib.funcs;
    // One missing slot is enough for the key to be refused.
    no_final.crypto_pk_final = nullptr;
    EXPECT_EQ(pellax_key_verifiable(&no_final, &ed), 0);
    EXPECT_TRUE(lib.logged(121,
                           "Key 00000000 00000000 (EdDSA Ed25519, algorithm 22) is not "
                           "supported: the crypto provider does not verify it."));
    // Neither check creates a context; refusal comes from the table alone.
    EXPECT_EQ(g_pk.creates, 0);
}

struct Finished {
    // -1 until finish writes it, so a verdict that was never set shows up.
    int verdict = -1;
    PELLAX_ERROR_CODE code = 0;
};

// Starts a verifier with hash 8 (expected to succeed), puts r and s into signature slots 0 and 1,
// finishes, and releases. Both the finish code and the verdict are returned.
Finished finish(Recorded &lib, const PELLAX_PUBLIC_KEY &key, int sig_algorithm, const Bytes &r,
                const Bytes &s) {
    PELLAX_SIGNATURE sig{};
    sig.key_algorithm = static_cast<PX_BYTE>(sig_algorithm);
    sig.signature_value[0] = bigint(r);
    sig.signature_value[1] = bigint(s);
    PELLAX_VERIFIER v = {PELLAX_VERIFIER_NONE, nullptr};
    EXPECT_EQ(pellax_verifier_start(&lib.funcs, &key, 8, &v), 0u);
    Finished out;
    out.code = pellax_verifier_finish(&lib.funcs, &v, &key, &sig, &out.verdict);
    pellax_verifier_release(&lib.funcs, &v);
    return out;
}

Bytes order_of(int curve) {
    // The table's order octets are read in stored order; the Ed25519 case below reverses them for
    // little-endian s.
    const PELLAX_CURVE_INFO *info = pellax_curve_by_id(curve);
    return Bytes(info->order, info->order + info->order_len);
}

Bytes minus_one(Bytes b) {
    // Subtracts one from a big-endian value with borrow. {0x01, 0x00} becomes {0x00, 0xFF}: the
    // last octet was 0, so it wraps and the loop moves left, then the 0x01 drops to 0x00 and the
    // loop stops.
    for (size_t i = b.size(); i-- > 0;) {
        if (b[i]-- != 0) {
            break;
        }
    }
    return b;
}

// r and s the library can tell are bad never reach the provider; the others do, unchanged (an
// EdDSA half with its lost leading zeros restored).
TEST(SignatureChecks, ValuesRefusedBeforeTheProvider) {
    const PELLAX_PUBLIC_KEY d = dsa(2048, 256, number(2040), number(2047));
    // Equal to d's q slot, because dsa() builds q with number(256) and the same default fill.
    const Bytes q = number(256);
    const PELLAX_PUBLIC_KEY p256 = curve_key(19, PELLAX_CURVE_NIST_P256, point(32));
    const Bytes n = order_of(PELLAX_CURVE_NIST_P256);
    const PELLAX_PUBLIC_KEY ed = curve_key(22, PELLAX_CURVE_ED25519, ed25519_key());
    // Ed25519's order, little-endian as s is written.
    const Bytes ed_order = order_of(PELLAX_CURVE_ED25519);
    // Reversed order octets, so l_le compared against s is exactly the order.
    const Bytes l_le(ed_order.rbegin(), ed_order.rend());
    const struct {
        const char *name;
        const PELLAX_PUBLIC_KEY *key;
        int sig_algorithm;
        Bytes r, s;
        bool asked;  // the provider's verdict (1) counts
    } cases[] = {
        {"DSA", &d, 17, minus_one(q), {0x01}, true},
        {"DSA r of zero", &d, 17, {}, {0x01}, false},
        {"DSA r of zero octets", &d, 17, {0x00, 0x00}, {0x01}, false},
        {"DSA s of zero", &d, 17, {0x01}, {0x00}, false},
        {"DSA r = q", &d, 17, q, {0x01}, false},
        {"DSA s above q", &d, 17, {0x01}, number(257), false},
        {"DSA signature under an ECDSA key", &p256, 17, {0x01}, {0x01}, false},
        {"ECDSA", &p256, 19, minus_one(n), minus_one(n), true},
        {"ECDSA r = n", &p256, 19, n, {0x01}, false},
        {"ECDSA s of zero", &p256, 19, {0x01}, {}, false},
        {"ECDSA signature under an EdDSA key", &ed, 19, {0x01}, {0x01}, false},
        {"EdDSA", &ed, 22, Bytes(32, 0x11), Bytes(32, 0x01), true},
        {"EdDSA s just below the order", &ed, 22, Bytes(32, 0x11), minus_one(l_le), true},
        {"EdDSA s = the order", &ed, 22, Bytes(32, 0x11), l_le, false},
        {"EdDSA r of 33 octets", &ed, 22, Bytes(33, 0x11), Bytes(32, 0x01), false},
        {"EdDSA s of 33 octets", &ed, 22, Bytes(32, 0x11), Bytes(33, 0x01), false},
        {"EdDSA r of zero", &ed, 22, {}, Bytes(32, 0x01), false},
        {"EdDSA s of zero", &ed, 22, Bytes(32, 0x11), Bytes(32, 0x00), false},
        {"EdDSA signature under a DSA key", &d, 22, {0x01}, {0x01}, false},
    };
    // Every case expects finish code 0: a refused value shows as verdict 0 and a log line, never
    // as an error code.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Recorded lib;
        const Finished got = finish(lib, *c.key, c.sig_algorithm, c.r, c.s);
        EXPECT_EQ(got.code, 0u);
        EXPECT_EQ(got.verdict, c.asked ? 1 : 0);
        // finals tells whether the provider saw the values, so a wrongly accepted value is caught
        // even if the verdict looked right.
        EXPECT_EQ(g_pk.finals, c.asked ? 1 : 0);
        if (!c.asked) {
            // Each refusal has to leave a log line whose message contains ") is bad: ".
            EXPECT_TRUE(
                std::any_of(lib.host.logs.begin(), lib.host.logs.end(), [](const LogLine &l) {
                    return l.message.find(") is bad: ") != std::string::npos;
                }));
        }
    }
    // Halves that lost leading zeros as integers get them back; DSA and ECDSA values go as
    // they are.
    Recorded lib;
    // 31 and 30 octets are padded in front with one and two zero octets, giving the provider 32
    // octets each.
    Bytes short_r(31, 0x22);
    Bytes short_s(30, 0x01);
    ASSERT_EQ(finish(lib, ed, 22, short_r, short_s).verdict, 1);
    EXPECT_EQ(g_pk.r, concat({Bytes(1, 0), short_r}));
    EXPECT_EQ(g_pk.s, concat({Bytes(2, 0), short_s}));
    // ECDSA values go unchanged: r stays one octet, and s keeps its leading zero.
    ASSERT_EQ(finish(lib, p256, 19, {0x05}, {0x00, 0x07}).verdict, 1);
    EXPECT_EQ(g_pk.r, Bytes{0x05});
    EXPECT_EQ(g_pk.s, (Bytes{0x00, 0x07}));
    // Only the provider's explicit yes is good.
    g_pk.verdict = 2;
    EXPECT_EQ(finish(lib, p256, 19, {0x05}, {0x07}).verdict, 0);
}

}  // namespace
