// Key ids, fingerprints and the serialization of key material; and the gpg-made fixtures,
// parsed and identified with the OpenSSL provider, against what gpg printed for them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "openssl_callback.h"
#include "packet_util.h"
#include "pellax_crypto.h"

namespace {

/* ---- a digest provider that records what it is fed --------------------------------------- */

struct Recorder {
    // Every update's data joined in order: the exact octets the library hashed.
    Bytes fed;
    std::vector<PX_UINT32> lengths;  // of every update call
    int creates = 0, destroys = 0, algorithm = 0, updates = 0;
    PX_UINT32 digest_length = 20;  // reported by final
    // Nonzero values are returned by create, init or final in place of success.
    PELLAX_ERROR_CODE fail_create = 0, fail_init = 0, fail_final = 0;
    int fail_update_at = 0;  // 1-based update call that fails with 303
};
Recorder g_rec;

// The call is counted even when it fails, and on failure the context is left unset; the tests then
// expect no destroy.
PELLAX_ERROR_CODE rec_create(void **ctx) {
    ++g_rec.creates;
    if (g_rec.fail_create != 0) {
        return g_rec.fail_create;
    }
    *ctx = &g_rec;
    return 0;
}
PELLAX_ERROR_CODE rec_init(void *, int algorithm) {
    g_rec.algorithm = algorithm;
    return g_rec.fail_init;
}
PELLAX_ERROR_CODE rec_update(void *, const PX_BYTE *data, PX_UINT32 length) {
    // The failing call is counted but its octets are not recorded.
    if (++g_rec.updates == g_rec.fail_update_at) {
        return 303;
    }
    g_rec.fed.insert(g_rec.fed.end(), data, data + length);
    g_rec.lengths.push_back(length);
    return 0;
}
// Octet i of the digest is i; the reported length may exceed what was written.
PELLAX_ERROR_CODE rec_final(void *, PX_BYTE *out, PX_UINT32 *length) {
    if (g_rec.fail_final != 0) {
        return g_rec.fail_final;
    }
    // The incoming *length is the buffer size, so the output is always filled up to the caller's
    // room before the length is replaced.
    for (PX_UINT32 i = 0; i < *length; ++i) {
        out[i] = static_cast<PX_BYTE>(i);
    }
    *length = g_rec.digest_length;
    return 0;
}
void rec_destroy(void *) {
    ++g_rec.destroys;
}
// The verify slots share create, update and destroy with the digest slots, so update_by_public_key
// feeds the same fed buffer.
PELLAX_ERROR_CODE rec_vrf_init(void *, const PELLAX_BIGINT *, const PELLAX_BIGINT *, int) {
    return 0;
}
PELLAX_ERROR_CODE rec_vrf_final(void *, const PX_BYTE *, PX_UINT32, int *) {
    return 0;
}

PELLAX_CALLBACK_FUNCS recording_funcs(const TestHost &host) {
    // Resets the recorder. size is the full struct, so every slot counts as present.
    g_rec = Recorder{};
    PELLAX_CALLBACK_FUNCS f{};
    f.size = sizeof f;
    f.plt = host.plt;
    f.crypto_md_ctx_create = rec_create;
    f.crypto_md_init = rec_init;
    f.crypto_md_update = rec_update;
    f.crypto_md_final = rec_final;
    f.crypto_md_ctx_destory = rec_destroy;
    f.crypto_vrf_ctx_create = rec_create;
    f.crypto_vrf_init = rec_vrf_init;
    f.crypto_vrf_update = rec_update;
    f.crypto_vrf_final = rec_vrf_final;
    f.crypto_vrf_ctx_destory = rec_destroy;
    return f;
}

PELLAX_BIGINT bigint(const Bytes &octets) {
    PELLAX_BIGINT b{};
    b.len = static_cast<PX_UINT32>(octets.size());
    std::memcpy(b.data, octets.data(), octets.size());
    return b;
}

constexpr PX_UINT32 kTime = 0x5A0B0C0D;

PELLAX_PUBLIC_KEY rsa_key(const Bytes &modulus, uint8_t version = 4) {
    PELLAX_PUBLIC_KEY pk{};
    pk.version = version;
    pk.algorithm = 1;
    pk.timestamp = kTime;
    pk.key_material[0] = bigint(modulus);
    // The exponent {1, 0, 1} serializes as the 17-bit MPI 00 11 01 00 01 seen in the expected
    // octets.
    pk.key_material[1] = bigint({1, 0, 1});
    return pk;
}

Bytes modulus(uint8_t first, size_t octets = 256) {
    Bytes m(octets, 0x33);
    m[0] = first;
    return m;
}

/* ---- serialization ----------------------------------------------------------------------- */

TEST(KeySerialization, CanonicalOctets) {
    const struct {
        const char *name;
        PELLAX_PUBLIC_KEY key;
        Bytes head;  // the octets before the modulus
        // Octets of the stored modulus to feed; for the leading-zero case this includes the zero
        // octet.
        size_t modulus_octets;
    } cases[] = {
        {"2048 bits",
         rsa_key(modulus(0x80)),
         {0x99, 0x01, 0x0D, 0x04, 0x5A, 0x0B, 0x0C, 0x0D, 0x01, 0x08, 0x00},
         256},
        // The bit count comes from the stored octets, not from the packet.
        {"2047 bits",
         rsa_key(modulus(0x7F)),
         {0x99, 0x01, 0x0D, 0x04, 0x5A, 0x0B, 0x0C, 0x0D, 0x01, 0x07, 0xFF},
         256},
        // A stored leading zero octet stays, and the bit count ignores it.
        {"leading zero octet",
         rsa_key({0x00, 0x80}),
         {0x99, 0x00, 0x0F, 0x04, 0x5A, 0x0B, 0x0C, 0x0D, 0x01, 0x00, 0x08},
         2},
    };
    for (const auto &c : cases) {
        TestHost host;
        const PELLAX_CALLBACK_FUNCS funcs = recording_funcs(host);
        // The recorder is passed as the digest context, so hash_public_key's updates land in fed.
        ASSERT_EQ(hash_public_key(&funcs, &g_rec, &c.key), 0u) << c.name;
        const Bytes m(c.key.key_material[0].data, c.key.key_material[0].data + c.modulus_octets);
        // The head is 0x99, a two-octet body length, version 4, kTime, algorithm 1 and the bit
        // count. For 2048 bits that is 1+4+1 + (2+256) + 5 = 269 = 0x010D; for {0x00, 0x80} it is
        // 6 + 4 + 5 = 15 with a bit count of 8.
        EXPECT_EQ(g_rec.fed, cat({c.head, m, {0x00, 0x11, 0x01, 0x00, 0x01}})) << c.name;
        // Nine single octets, then one update per MPI.
        std::vector<PX_UINT32> calls(9, 1);
        // The nine singles are 0x99, two length octets, the version, four time octets and the
        // algorithm. Each MPI then goes in one call: its two count octets plus its value.
        calls.push_back(static_cast<PX_UINT32>(c.modulus_octets + 2));
        calls.push_back(5);
        EXPECT_EQ(g_rec.lengths, calls) << c.name;
        // No memory allocated during hashing is left behind.
        EXPECT_EQ(host.live_blocks, 0) << c.name;
    }
}

TEST(KeySerialization, EverySlotInOrderAndVerifyContextsGetTheSame) {
    TestHost host;
    PELLAX_PUBLIC_KEY pk = rsa_key({0x05});
    pk.key_material[3] = bigint({0x01, 0xFF});
    PELLAX_CALLBACK_FUNCS funcs = recording_funcs(host);
    ASSERT_EQ(hash_public_key(&funcs, &g_rec, &pk), 0u);
    // Slot 2 is empty and contributes no octets at all, while slot 3's {0x01, 0xFF} comes last as
    // the 9-bit MPI 00 09 01 FF. Length: 6 + 3 + 5 + 4 = 18.
    const Bytes expected = {0x99, 0, 6 + 3 + 5 + 4, 4, 0x5A, 0x0B, 0x0C, 0x0D, 1, 0,   3,
                            5,    0, 0x11,          1, 0,    1,    0,    9,    1, 0xFF};
    EXPECT_EQ(g_rec.fed, expected);
    funcs = recording_funcs(host);
    const PELLAX_VERIFIER verifier = {PELLAX_VERIFIER_RSA, &g_rec};
    // The verify path must feed the same octets as the hash path.
    ASSERT_EQ(update_by_public_key(&funcs, &verifier, &pk), 0u);
    EXPECT_EQ(g_rec.fed, expected);
}

TEST(KeySerialization, Versions) {
    const struct {
        uint8_t version;
        PELLAX_ERROR_CODE hash, update, keyid;
    } cases[] = {{3, 109, 109, 109}, {2, 109, 109, 109}, {4, 0, 0, 0}, {5, 109, 0, 109}};
    for (const auto &c : cases) {
        TestHost host;
        const PELLAX_CALLBACK_FUNCS funcs = recording_funcs(host);
        PELLAX_PUBLIC_KEY pk = rsa_key(modulus(0x80), c.version);
        EXPECT_EQ(hash_public_key(&funcs, &g_rec, &pk), c.hash) << int(c.version);
        const PELLAX_VERIFIER verifier = {PELLAX_VERIFIER_RSA, &g_rec};
        EXPECT_EQ(update_by_public_key(&funcs, &verifier, &pk), c.update) << int(c.version);
        EXPECT_EQ(keyid_from_pk(&funcs, &pk, nullptr), c.keyid) << int(c.version);
    }
    TestHost host;
    const PELLAX_CALLBACK_FUNCS funcs = recording_funcs(host);
    PELLAX_PUBLIC_KEY pk = rsa_key(modulus(0x80), 3);
    // The version check comes before any digest context is created.
    keyid_from_pk(&funcs, &pk, nullptr);
    EXPECT_TRUE(host.logged(109, "Public key is not support, version: 3."));
    EXPECT_EQ(g_rec.creates, 0);
}

TEST(KeySerialization, SlotLongerThanItsRoomIsRefused) {
    TestHost host;
    const PELLAX_CALLBACK_FUNCS funcs = recording_funcs(host);
    PELLAX_PUBLIC_KEY pk = rsa_key(modulus(0x80));
    pk.key_material[1].len = PELLAX_BIGINT_MAX_BYTES + 1;
    // A slot length over the maximum fails with 5 before any octet is fed, and without leaking.
    EXPECT_EQ(hash_public_key(&funcs, &g_rec, &pk), 5u);
    EXPECT_TRUE(g_rec.fed.empty());
    EXPECT_EQ(host.live_blocks, 0);
}

/* ---- key ids ----------------------------------------------------------------------------- */

TEST(KeyId, FromTheDigestAndCached) {
    TestHost host;
    const PELLAX_CALLBACK_FUNCS funcs = recording_funcs(host);
    PELLAX_PUBLIC_KEY pk = rsa_key(modulus(0x80));
    PX_UINT32 keyid[2] = {0, 0};
    ASSERT_EQ(keyid_from_pk(&funcs, &pk, keyid), 0u);
    EXPECT_EQ(g_rec.algorithm, PELLAX_HASH_SHA1);
    // The key id is the last eight of the 20 digest octets. rec_final writes octet i as i, so
    // octets 12..15 and 16..19 read big-endian give 0x0C0D0E0F and 0x10111213.
    EXPECT_EQ(keyid[0], 0x0C0D0E0Fu);
    EXPECT_EQ(keyid[1], 0x10111213u);
    EXPECT_EQ(pk.keyid[0], keyid[0]);
    EXPECT_EQ(pk.keyid[1], keyid[1]);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(pk.fingerprint[i], i);
    }
    // The second call must reuse the key id and fingerprint already stored in pk: no new context
    // and nothing more fed.
    const size_t fed = g_rec.fed.size();
    PX_UINT32 again[2] = {0, 0};
    ASSERT_EQ(keyid_from_pk(&funcs, &pk, again), 0u);
    EXPECT_EQ(again[0], keyid[0]);
    EXPECT_EQ(again[1], keyid[1]);
    EXPECT_EQ(g_rec.creates, 1);
    EXPECT_EQ(g_rec.destroys, 1);
    EXPECT_EQ(g_rec.fed.size(), fed);
}

TEST(KeyId, FailingDigestCallbacks) {
    const struct {
        const char *name;
        void (*arrange)();
        PELLAX_ERROR_CODE rc;
        const char *message;
    } cases[] = {
        {"create", [] { g_rec.fail_create = 301; }, 301, "pellax_crypto_md_ctx_create error."},
        {"init", [] { g_rec.fail_init = 302; }, 302, "pellax_crypto_md_init error."},
        {"put", [] { g_rec.fail_update_at = 4; }, 303, "pellax_crypto_md_put error."},
        {"update", [] { g_rec.fail_update_at = 10; }, 303, "pellax_crypto_md_update error."},
        {"final", [] { g_rec.fail_final = 304; }, 304, "pellax_crypto_md_final error."},
        {"digest of 32 octets", [] { g_rec.digest_length = 32; }, 15,
         "Generate public key's key id error, digest length is not equal to 0x00000014, length "
         "is 0x00000020, please check your message digest callback method."},
        {"digest of 16 octets", [] { g_rec.digest_length = 16; }, 15, nullptr},
    };
    for (const auto &c : cases) {
        TestHost host;
        const PELLAX_CALLBACK_FUNCS funcs = recording_funcs(host);
        c.arrange();
        PELLAX_PUBLIC_KEY pk = rsa_key(modulus(0x80));
        PX_UINT32 keyid[2] = {7, 7};
        EXPECT_EQ(keyid_from_pk(&funcs, &pk, keyid), c.rc) << c.name;
        if (c.message != nullptr) {
            EXPECT_TRUE(host.logged(c.rc, c.message)) << c.name;
        }
        // On every failure pk's key id and fingerprint and the caller's array stay unchanged.
        EXPECT_EQ(pk.keyid[0] | pk.keyid[1], 0u) << c.name;
        EXPECT_EQ(keyid[0], 7u) << c.name;
        EXPECT_EQ(pk.fingerprint[19], 0) << c.name;
        // The context is destroyed after every failure except a failed create, which produced
        // none.
        EXPECT_EQ(g_rec.destroys, c.rc == 301 ? 0 : 1) << c.name;
        EXPECT_EQ(host.live_blocks, 0) << c.name;
    }
}

TEST(KeyId, FailingAllocations) {
    bool completed = false;
    // Fails the nth allocation for growing n until a run needs no failed allocation. Each failing
    // run must return 0 or 1, leave no key id on 1, balance contexts and free all memory.
    for (long n = 1; n < 50 && !completed; ++n) {
        TestHost host;
        const PELLAX_CALLBACK_FUNCS funcs = recording_funcs(host);
        host.fail_malloc_at = n;
        PELLAX_PUBLIC_KEY pk = rsa_key(modulus(0x80));
        const PELLAX_ERROR_CODE rc = keyid_from_pk(&funcs, &pk, nullptr);
        if (!host.malloc_failed) {
            EXPECT_EQ(rc, 0u);
            completed = true;
        } else if (rc != 0) {
            EXPECT_EQ(rc, 1u) << n;
            EXPECT_EQ(pk.keyid[0] | pk.keyid[1], 0u) << n;
        }
        EXPECT_EQ(g_rec.creates, g_rec.destroys) << n;
        EXPECT_EQ(host.live_blocks, 0) << n;
    }
    EXPECT_TRUE(completed);
}

TEST(KeyId, Text) {
    const struct {
        PX_ULONG size;
        std::string text;
    } cases[] = {
        {18, "0C0D0E0F 10111213"}, {64, "0C0D0E0F 10111213"}, {17, "untouched"}, {1, "untouched"}};
    for (const auto &c : cases) {
        TestHost host;
        const PELLAX_CALLBACK_FUNCS funcs = recording_funcs(host);
        PELLAX_PUBLIC_KEY pk = rsa_key(modulus(0x80));
        char text[64] = "untouched";
        EXPECT_EQ(keystr_from_pk(&funcs, &pk, text, c.size), 0u) << c.size;
        EXPECT_EQ(std::string(text), c.text) << c.size;
    }
    TestHost host;
    const PELLAX_CALLBACK_FUNCS funcs = recording_funcs(host);
    PELLAX_PUBLIC_KEY pk = rsa_key(modulus(0x80), 3);
    char text[32] = "untouched";
    // A key that fails key id computation leaves the buffer as it was and logs the failure.
    EXPECT_EQ(keystr_from_pk(&funcs, &pk, text, sizeof text), 109u);
    EXPECT_TRUE(host.logged(109, "keyid_from_pk error."));
    EXPECT_STREQ(text, "untouched");
}

/* ---- gpg fixtures with the OpenSSL provider ---------------------------------------------- */

const std::string kData = NOTARIX_PACKET_DATA;

Bytes read_file(const std::string &name) {
    std::ifstream in(kData + "/" + name, std::ios::binary);
    // A missing file yields empty bytes, since the stream iterators then start at their end.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A key as gpg listed it: "<file> <pub|sub> <algo> <bits> <created> <fingerprint>".
struct GpgKey {
    std::string file, kind;
    int algo = 0, bits = 0;
    uint32_t created = 0;
    std::string fingerprint;
};

std::vector<GpgKey> gpg_keys(const std::string &file) {
    // Reopens expected.txt on each call and keeps that file's lines in file order.
    std::ifstream in(kData + "/expected.txt");
    std::vector<GpgKey> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        GpgKey k;
        fields >> k.file >> k.kind >> k.algo >> k.bits >> k.created >> k.fingerprint;
        if (k.file == file) {
            out.push_back(k);
        }
    }
    return out;
}

std::string hex(const PX_BYTE *octets, size_t n) {
    // Two uppercase hex digits per octet, matching gpg's fingerprint text.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[octets[i] >> 4];
        out += digits[octets[i] & 15];
    }
    return out;
}

PELLAX_CALLBACK_FUNCS openssl_funcs(const TestHost &host) {
    // Only the digest slots are filled; the tests using this table compute key ids only.
    openssl_library_init();
    PELLAX_CALLBACK_FUNCS f{};
    f.size = sizeof f;
    f.plt = host.plt;
    f.crypto_md_ctx_create = openssl_md_ctx_create;
    f.crypto_md_init = openssl_md_init;
    f.crypto_md_update = openssl_md_update;
    f.crypto_md_final = openssl_md_final;
    f.crypto_md_ctx_destory = openssl_md_ctx_destory;
    return f;
}

PX_UINT32 usage_of(const TestHost &host, const PELLAX_SIGNATURE *sig) {
    // A preset that parse_key_usage must overwrite.
    PX_UINT32 usage = 0xEE;
    EXPECT_EQ(parse_key_usage(&host.plt, sig, &usage), 0u);
    return usage;
}

using Types = std::vector<uint32_t>;

TEST(GpgFixtures, RsaKeysMatchGpg) {
    const struct {
        const char *file;
        Types types;
    } cases[] = {
        {"rsa2048.pgp", {6, 13, 2}},
        {"rsa3072.pgp", {6, 13, 2, 14, 2}},
        {"rsa4096.pgp", {6, 13, 2}},
        {"photo.pgp", {6, 13, 2, 13, 2}},
    };
    for (const auto &c : cases) {
        TestHost host;
        const PELLAX_CALLBACK_FUNCS funcs = openssl_funcs(host);
        const std::vector<GpgKey> expected = gpg_keys(c.file);
        ParsedPackets parsed(host, read_file(c.file));
        ASSERT_EQ(parsed.rc, 0u) << c.file;
        ASSERT_EQ(parsed.types(), c.types) << c.file;
        size_t next = 0;
        PELLAX_PUBLIC_KEY *primary = nullptr;
        // Key packets are matched to gpg's lines in order; next must reach the end of the list.
        for (size_t i = 0; i < parsed.packets.size(); ++i) {
            const uint32_t type = parsed.packets[i].pkttype;
            if (type == PKT_PUBLIC_KEY || type == PKT_PUBLIC_SUBKEY) {
                ASSERT_LT(next, expected.size()) << c.file;
                const GpgKey &gpg = expected[next++];
                EXPECT_EQ(gpg.kind, type == PKT_PUBLIC_KEY ? "pub" : "sub");
                PELLAX_PUBLIC_KEY *pk = parsed.at<PELLAX_PUBLIC_KEY>(i);
                // The latest primary key, against which each following signature's issuer and time
                // are checked.
                primary = type == PKT_PUBLIC_KEY ? pk : primary;
                EXPECT_EQ(pk->timestamp, gpg.created) << c.file;
                // The bit count is stored octets times eight, so these fixtures must have gpg bit
                // counts that are multiples of 8.
                EXPECT_EQ(pk->key_material[0].len * 8, static_cast<PX_UINT32>(gpg.bits));
                PX_UINT32 keyid[2] = {0, 0};
                ASSERT_EQ(keyid_from_pk(&funcs, pk, keyid), 0u) << c.file;
                EXPECT_EQ(hex(pk->fingerprint, 20), gpg.fingerprint) << c.file;
                char text[18];
                ASSERT_EQ(keystr_from_pk(&funcs, pk, text, sizeof text), 0u);
                // The key text is the fingerprint's last 16 hex digits, split at 24 and 32 into
                // two groups of eight.
                EXPECT_EQ(std::string(text),
                          gpg.fingerprint.substr(24, 8) + " " + gpg.fingerprint.substr(32, 8));
            } else if (type == PKT_SIGNATURE) {
                const PELLAX_SIGNATURE *sig = parsed.at<PELLAX_SIGNATURE>(i);
                EXPECT_EQ(sig->version, 4);
                EXPECT_EQ(sig->key_algorithm, 1);
                EXPECT_EQ(sig->keyid[0], primary->keyid[0]) << c.file;
                EXPECT_EQ(sig->keyid[1], primary->keyid[1]) << c.file;
                EXPECT_GE(sig->timestamp, primary->timestamp) << c.file;
                EXPECT_EQ(sig->expired, 0u) << c.file;
                // A signature right after a subkey is a binding: class 0x18 and usage 0x02,
                // against 0x13 and 0x05 after a user id.
                const bool binding = parsed.packets[i - 1].pkttype == PKT_PUBLIC_SUBKEY;
                EXPECT_EQ(sig->signature_class, binding ? 0x18 : 0x13) << c.file;
                EXPECT_EQ(usage_of(host, sig), binding ? 0x02u : 0x05u) << c.file;
                // Preset to 1, so a parse that skips the write is caught.
                PX_UINT32 expire = 1;
                EXPECT_EQ(parse_key_expire(&host.plt, sig, &expire), 0u);
                EXPECT_EQ(expire, 0u);
            }
        }
        EXPECT_EQ(next, expected.size()) << c.file;
    }
}

TEST(GpgFixtures, PhotoId) {
    TestHost host;
    ParsedPackets parsed(host, read_file("photo.pgp"));
    ASSERT_EQ(parsed.types(), (Types{6, 13, 2, 13, 2}));
    // Packet 3 is the second user id packet, the one holding the image.
    const PELLAX_USER_ID *uid = parsed.at<PELLAX_USER_ID>(1);
    EXPECT_STREQ(uid->name, "Notarix photo <photo@notarix.invalid>");
    const PELLAX_USER_ID *photo = parsed.at<PELLAX_USER_ID>(3);
    const Bytes jpeg = read_file("photo.jpg");
    EXPECT_EQ(std::string(photo->name), "[jpeg image of size " + std::to_string(jpeg.size()) + "]");
    ASSERT_EQ(photo->attribute_count, 1u);
    EXPECT_EQ(photo->attributes[0].type, 1);
    const PELLAX_ATTRIB_SUBPKT &image = photo->attributes[0];
    // The image subpacket carries 16 octets ahead of the JPEG, and the JPEG is compared from there
    // on.
    ASSERT_EQ(image.length, 16 + jpeg.size());
    EXPECT_EQ(std::memcmp(image.data + 16, jpeg.data(), jpeg.size()), 0);
}

// Key ids of DSA and EdDSA keys hash the whole body, the curve OID included; a record made by
// hand from the same values gets the same octets. The Elgamal subkey of the DSA key is dropped.
TEST(GpgFixtures, DsaAndEddsaKeysMatchGpg) {
    TestHost host;
    const PELLAX_CALLBACK_FUNCS funcs = openssl_funcs(host);
    const struct {
        const char *file;
        int algorithm, curve;
    } cases[] = {{"dsa.pgp", 17, PELLAX_CURVE_NONE}, {"eddsa.pgp", 22, PELLAX_CURVE_ED25519}};
    for (const auto &c : cases) {
        ParsedPackets parsed(host, read_file(c.file));
        ASSERT_EQ(parsed.rc, 0u) << c.file;
        ASSERT_EQ(parsed.types(), (Types{6, 13, 2})) << c.file;
        PELLAX_PUBLIC_KEY *pk = parsed.at<PELLAX_PUBLIC_KEY>(0);
        EXPECT_EQ(pk->algorithm, c.algorithm);
        EXPECT_EQ(pk->curve, c.curve);
        ASSERT_EQ(keyid_from_pk(&funcs, pk, nullptr), 0u) << c.file;
        const GpgKey gpg = gpg_keys(c.file).at(0);
        EXPECT_EQ(hex(pk->fingerprint, 20), gpg.fingerprint) << c.file;
        EXPECT_EQ(pk->timestamp, gpg.created) << c.file;

        // With body cleared and the key id zeroed, the fingerprint is recomputed from the fields
        // alone; it must match gpg as well.
        PELLAX_PUBLIC_KEY by_hand = *pk;
        by_hand.body = nullptr;
        by_hand.body_length = 0;
        by_hand.keyid[0] = by_hand.keyid[1] = 0;
        ASSERT_EQ(keyid_from_pk(&funcs, &by_hand, nullptr), 0u) << c.file;
        EXPECT_EQ(hex(by_hand.fingerprint, 20), gpg.fingerprint) << c.file;
    }
    // Four files in one stream parse as one sequence, so a key packet's extent is not disturbed by
    // what follows.
    ParsedPackets parsed(host, cat({read_file("dsa.pgp"), read_file("rsa2048.pgp"),
                                    read_file("eddsa.pgp"), read_file("rsa3072.pgp")}));
    ASSERT_EQ(parsed.rc, 0u);
    ASSERT_EQ(parsed.types(), (Types{6, 13, 2, 6, 13, 2, 6, 13, 2, 6, 13, 2, 14, 2}));
}

// Every key packet of the algorithms' key files, primary keys and subkeys, in file order: its
// algorithm, its curve and its fingerprint as gpg listed them ("<file> <pub|sub> <fingerprint>
// <algorithm> <bits> <curve or ->").
TEST(GpgFixtures, EveryAlgorithmsKeyMatchesGpg) {
    const std::string dir = NOTARIX_ALGORITHMS_DATA;
    const std::map<std::string, int> curves = {
        {"-", PELLAX_CURVE_NONE},
        {"ed25519", PELLAX_CURVE_ED25519},
        {"nistp256", PELLAX_CURVE_NIST_P256},
        {"nistp384", PELLAX_CURVE_NIST_P384},
        {"nistp521", PELLAX_CURVE_NIST_P521},
        {"brainpoolP256r1", PELLAX_CURVE_BRAINPOOL_P256R1},
        {"brainpoolP384r1", PELLAX_CURVE_BRAINPOOL_P384R1},
        {"brainpoolP512r1", PELLAX_CURVE_BRAINPOOL_P512R1},
        {"secp256k1", PELLAX_CURVE_SECP256K1},
    };
    struct Listed {
        std::string kind, fingerprint, curve;
        int algorithm, bits;
    };
    std::map<std::string, std::vector<Listed>> files;
    std::ifstream in(dir + "/key-packets.txt");
    std::string file;
    Listed k;
    // Six fields per line, grouped by file in file order.
    while (in >> file >> k.kind >> k.fingerprint >> k.algorithm >> k.bits >> k.curve) {
        files[file].push_back(k);
    }
    ASSERT_GE(files.size(), 20u);
    size_t keys = 0;
    for (const auto &f : files) {
        SCOPED_TRACE(f.first);
        TestHost host;
        const PELLAX_CALLBACK_FUNCS funcs = openssl_funcs(host);
        // The binary twin of the exported file.
        const std::string name = f.first.substr(0, f.first.size() - 4) + ".pgp";
        std::ifstream bin(dir + "/" + name, std::ios::binary);
        ParsedPackets parsed(
            host, Bytes(std::istreambuf_iterator<char>(bin), std::istreambuf_iterator<char>()));
        ASSERT_EQ(parsed.rc, 0u);
        size_t next = 0;
        for (size_t i = 0; i < parsed.packets.size(); ++i) {
            const uint32_t type = parsed.packets[i].pkttype;
            if (type != PKT_PUBLIC_KEY && type != PKT_PUBLIC_SUBKEY) {
                continue;
            }
            ASSERT_LT(next, f.second.size());
            const Listed &gpg = f.second[next++];
            PELLAX_PUBLIC_KEY *pk = parsed.at<PELLAX_PUBLIC_KEY>(i);
            EXPECT_EQ(gpg.kind, type == PKT_PUBLIC_KEY ? "pub" : "sub");
            EXPECT_EQ(pk->algorithm, gpg.algorithm) << gpg.fingerprint;
            EXPECT_EQ(pk->curve, curves.at(gpg.curve)) << gpg.fingerprint;
            // Only for algorithms 1 and 17 does slot 0's octet count give gpg's bit count.
            if (gpg.algorithm == 1 || gpg.algorithm == 17) {
                EXPECT_EQ(pk->key_material[0].len * 8, static_cast<PX_UINT32>(gpg.bits));
            }
            ASSERT_EQ(keyid_from_pk(&funcs, pk, nullptr), 0u);
            EXPECT_EQ(hex(pk->fingerprint, 20), gpg.fingerprint);
            ++keys;
        }
        EXPECT_EQ(next, f.second.size());
    }
    // The total across all files must come to exactly 70 keys.
    EXPECT_EQ(keys, 70u);
}

// What the key id hashes is the body as it stands: octets after the values (which gpg would
// not write) change it, so the id is the one every other reader of the same packet computes.
TEST(KeySerialization, BodyAsReadIsHashed) {
    TestHost host;
    const PELLAX_CALLBACK_FUNCS funcs = recording_funcs(host);
    Bytes body = {4,    0x5A, 0x0B, 0x0C, 0x0D, 22,   9,    0x2B, 0x06, 0x01,
                  0x04, 0x01, 0xDA, 0x47, 0x0F, 0x01, 0x01, 0x07, 0x40};
    body.insert(body.end(), 32, 0x11);
    const Bytes tail = {0xEE, 0xFF};
    const Bytes with_tail = cat({body, tail});
    PELLAX_PUBLIC_KEY pk{};
    pk.version = 4;
    pk.algorithm = 22;
    pk.timestamp = kTime;
    pk.curve = PELLAX_CURVE_ED25519;
    // Slot 0 is the 33 octets from the 0x40 on: 51 - 18.
    pk.key_material[0] = bigint(Bytes(body.begin() + 18, body.end()));
    // By hand: the fields give the body without the tail.
    ASSERT_EQ(hash_public_key(&funcs, &g_rec, &pk), 0u);
    // Built from the fields, the serialization writes the curve's OID and the MPI, and it equals
    // the body. The 51-octet length still fits one octet after 0x99 0x00.
    EXPECT_EQ(g_rec.fed, cat({{0x99, 0x00, static_cast<uint8_t>(body.size())}, body}));
    // As read: the body with its tail.
    g_rec.fed.clear();
    // When a body is present it is hashed as it stands, tail and all, in place of one built from
    // the fields.
    pk.body = const_cast<PX_BYTE *>(with_tail.data());
    pk.body_length = static_cast<PX_UINT32>(with_tail.size());
    ASSERT_EQ(hash_public_key(&funcs, &g_rec, &pk), 0u);
    EXPECT_EQ(g_rec.fed, cat({{0x99, 0x00, static_cast<uint8_t>(with_tail.size())}, with_tail}));
    // An ECDSA or EdDSA record without a known curve cannot be written.
    pk.body = nullptr;
    pk.curve = PELLAX_CURVE_NONE;
    // With neither a body nor a curve, there is no OID to write, and hashing fails with 121.
    EXPECT_EQ(hash_public_key(&funcs, &g_rec, &pk), 121u);
}

TEST(GpgFixtures, DetachedSignature) {
    TestHost host;
    const PELLAX_CALLBACK_FUNCS funcs = openssl_funcs(host);
    ParsedPackets key(host, read_file("rsa2048.pgp"));
    ASSERT_EQ(key.rc, 0u);
    PX_UINT32 keyid[2] = {0, 0};
    ASSERT_EQ(keyid_from_pk(&funcs, key.at<PELLAX_PUBLIC_KEY>(0), keyid), 0u);

    ParsedPackets parsed(host, read_file("data.txt.sig"));
    ASSERT_EQ(parsed.rc, 0u);
    ASSERT_EQ(parsed.types(), (Types{PKT_SIGNATURE}));
    const PELLAX_SIGNATURE *sig = parsed.at<PELLAX_SIGNATURE>(0);
    EXPECT_EQ(sig->signature_class, 0x00);
    EXPECT_EQ(sig->hash_algorithm, PELLAX_HASH_SHA256);
    EXPECT_EQ(sig->keyid[0], keyid[0]);
    EXPECT_EQ(sig->keyid[1], keyid[1]);
    // The value is read as an integer, so it may be a few octets shorter than 256.
    EXPECT_GE(sig->signature_value[0].len, 250u);
    EXPECT_LE(sig->signature_value[0].len, 256u);
    ASSERT_NE(sig->hashed_area, nullptr);
    EXPECT_NE(sig->timestamp, 0u);
}

}  // namespace
