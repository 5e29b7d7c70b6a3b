// Key files and signatures as gpg and openssl made them (tests/data/published, cases.txt): what
// the parser takes from them, embedded signatures, revocation reasons and version 3 included.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packet_util.h"

namespace {

using Types = std::vector<uint32_t>;

// Reads signature and key fixtures from the published data directory and runs each one through
// ParsedPackets with a fresh TestHost. It then checks the fields the parser filled in against
// table rows. A signature file must parse to a single signature packet whose version, issuer key
// id, times, issuer fingerprint and first value length match its row. A key file must give the
// listed packet types in order, and each of its signatures must give the listed class, time,
// revocation reason and embedded back-signature. The helpers only turn parsed fields into
// uppercase hex, so rows can be written as text.
const std::string kData = NOTARIX_PUBLISHED_DATA;

// Opens the file below kData in binary mode and copies every byte into Bytes; a file that cannot
// be opened gives empty Bytes, with no error reported here.
Bytes read_file(const std::string &name) {
    std::ifstream in(kData + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes each byte as two uppercase hex digits, high nibble first, so 0x4A becomes "4A"; a count
// of 0 gives an empty string.
std::string hex(const PX_BYTE *octets, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[octets[i] >> 4];
        out += kDigits[octets[i] & 0x0F];
    }
    return out;
}

// Splits the two 32-bit halves of the key id into eight bytes, most significant first, so keyid[0]
// = 0x48341CCF and keyid[1] = 0x6D24C600 print as "48341CCF6D24C600". In the rows below that carry
// a fingerprint, the key id is its last sixteen digits.
std::string keyid_of(const PELLAX_SIGNATURE *sig) {
    const PX_BYTE octets[8] = {
        static_cast<PX_BYTE>(sig->keyid[0] >> 24), static_cast<PX_BYTE>(sig->keyid[0] >> 16),
        static_cast<PX_BYTE>(sig->keyid[0] >> 8),  static_cast<PX_BYTE>(sig->keyid[0]),
        static_cast<PX_BYTE>(sig->keyid[1] >> 24), static_cast<PX_BYTE>(sig->keyid[1] >> 16),
        static_cast<PX_BYTE>(sig->keyid[1] >> 8),  static_cast<PX_BYTE>(sig->keyid[1])};
    return hex(octets, sizeof octets);
}

// Gives the 20-byte issuer fingerprint in hex only when the parser flagged one, and "-" otherwise,
// which is what the version 3 row expects.
std::string fingerprint_of(const PELLAX_SIGNATURE *sig) {
    return sig->has_issuer_fingerprint != 0 ? hex(sig->issuer_fingerprint, 20) : "-";
}

constexpr uint32_t kSigned = 1717200000;   // 2024-06-01
constexpr uint32_t kCreated = 1704067200;  // 2024-01-01
constexpr uint32_t kRevoked = 1719792000;  // 2024-07-01

// Each row names a file holding one binary-class signature. All rows share key algorithm 1, hash
// algorithm 8 and a first signature value of 256 bytes, so they differ only in version, issuer and
// times.
TEST(Published, SignatureFiles) {
    const struct {
        const char *file;
        uint8_t version;
        const char *keyid;
        uint32_t timestamp;
        // 0 where the signature sets no expiry; the expired fixture expects kSigned + 86400, one
        // day after signing.
        uint32_t sig_expire_time;
        const char *fingerprint;
    } cases[] = {
        {"data.alice.sig", 4, "48341CCF6D24C600", kSigned, 0,
         "306DE20F7AF8EFCF53FC175748341CCF6D24C600"},
        // The marker before it is passed over; the signature is the same.
        {"data.marker-first.sig", 4, "48341CCF6D24C600", kSigned, 0,
         "306DE20F7AF8EFCF53FC175748341CCF6D24C600"},
        {"data.crafted-v3.sig", 3, "5D544FE5FA296DFB", kSigned, 0, "-"},
        {"data.crafted-v4.sig", 4, "5D544FE5FA296DFB", kSigned, 0,
         "61CC2CF2D613DFA939853F905D544FE5FA296DFB"},
        {"data.sig-expired.sig", 4, "48341CCF6D24C600", kSigned, kSigned + 86400,
         "306DE20F7AF8EFCF53FC175748341CCF6D24C600"},
        {"data.subkey-signs.sig", 4, "F5E2703A55CE14D6", kSigned, 0,
         "94AB4E589C8AF7BD82DF3D9AF5E2703A55CE14D6"},
    };
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, read_file(c.file));
        ASSERT_EQ(parsed.rc, 0u) << c.file;
        // ASSERT rather than EXPECT: the packet list is indexed below, so a failed parse or an
        // extra packet must stop this row before at<>(0) is read.
        ASSERT_EQ(parsed.types(), (Types{PKT_SIGNATURE})) << c.file;
        const PELLAX_SIGNATURE *sig = parsed.at<PELLAX_SIGNATURE>(0);
        EXPECT_EQ(sig->version, c.version) << c.file;
        EXPECT_EQ(sig->signature_class, SIG_CLASS_BINARY) << c.file;
        EXPECT_EQ(sig->key_algorithm, 1) << c.file;
        EXPECT_EQ(sig->hash_algorithm, 8) << c.file;
        EXPECT_EQ(keyid_of(sig), c.keyid) << c.file;
        EXPECT_EQ(sig->timestamp, c.timestamp) << c.file;
        EXPECT_EQ(sig->sig_expire_time, c.sig_expire_time) << c.file;
        EXPECT_EQ(fingerprint_of(sig), c.fingerprint) << c.file;
        EXPECT_EQ(sig->signature_value[0].len, 256u) << c.file;
        // A data signature carries no revocation reason, so every row expects the no-reason value.
        EXPECT_EQ(sig->revocation_reason, PELLAX_REVOCATION_NO_REASON) << c.file;
    }
    // One host serves both files below. The marker-only file must give rc 0 with an empty packet
    // list, and the two-signature file is checked through its second packet's issuer.
    TestHost host;
    ParsedPackets only_marker(host, read_file("data.marker-only.sig"));
    EXPECT_EQ(only_marker.rc, 0u);
    EXPECT_TRUE(only_marker.packets.empty());
    ParsedPackets two(host, read_file("data.two-good.sig"));
    ASSERT_EQ(two.types(), (Types{PKT_SIGNATURE, PKT_SIGNATURE}));
    EXPECT_EQ(keyid_of(two.at<PELLAX_SIGNATURE>(1)), "47FA62F91926A16E");
}

// The signatures of a key file, in order: class, issuer, and what the checks of revocation and
// subkeys read from them.
struct SigSeen {
    uint8_t sig_class;
    uint32_t timestamp;
    // PELLAX_REVOCATION_NO_REASON for signatures that carry no reason; otherwise the value the
    // file's revocation signature holds.
    uint8_t reason;
    const char *embedded_keyid;  // the back-signature's issuer, or null for none
};

// Each row lists the packet types of a key file in order and then, for its signature packets only,
// what each one must hold. A row with an embedded key id also checks the back-signature the parser
// took out of that signature.
TEST(Published, KeyFiles) {
    const uint8_t none = PELLAX_REVOCATION_NO_REASON;
    const struct {
        const char *file;
        Types types;
        std::vector<SigSeen> sigs;
    } cases[] = {
        {"revoked-superseded.pgp",
         {PKT_PUBLIC_KEY, PKT_SIGNATURE, PKT_USER_ID, PKT_SIGNATURE},
         {{0x20, kRevoked, 1, nullptr}, {0x13, kCreated, none, nullptr}}},
        {"revoked-compromised.pgp",
         {PKT_PUBLIC_KEY, PKT_SIGNATURE, PKT_USER_ID, PKT_SIGNATURE},
         {{0x20, kRevoked, 2, nullptr}, {0x13, kCreated, none, nullptr}}},
        {"subkey-revoked.pgp",
         {PKT_PUBLIC_KEY, PKT_USER_ID, PKT_SIGNATURE, PKT_PUBLIC_SUBKEY, PKT_SIGNATURE,
          PKT_SIGNATURE},
         {{0x13, kCreated, none, nullptr},
          {0x28, kRevoked, 0, nullptr},
          {0x18, kCreated, none, "871174F0527A5B22"}}},
        {"subkey-signs.pgp",
         {PKT_PUBLIC_KEY, PKT_USER_ID, PKT_SIGNATURE, PKT_PUBLIC_SUBKEY, PKT_SIGNATURE},
         {{0x13, kCreated, none, nullptr}, {0x18, kCreated, none, "F5E2703A55CE14D6"}}},
        {"crafted-subkey.pgp",
         {PKT_PUBLIC_KEY, PKT_USER_ID, PKT_SIGNATURE, PKT_PUBLIC_SUBKEY, PKT_SIGNATURE},
         {{0x13, kCreated, none, nullptr}, {0x18, kCreated, none, "ED2EB9874060B685"}}},
        // The binding lacks the back-signature: nothing to parse, nothing made up.
        {"no-backsig.pgp",
         {PKT_PUBLIC_KEY, PKT_USER_ID, PKT_SIGNATURE, PKT_PUBLIC_SUBKEY, PKT_SIGNATURE},
         {{0x13, kCreated, none, nullptr}, {0x18, kCreated, none, nullptr}}},
    };
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, read_file(c.file));
        ASSERT_EQ(parsed.rc, 0u) << c.file;
        ASSERT_EQ(parsed.types(), c.types) << c.file;
        // Signature packets are picked out of the packet list in file order, so sigs[i] matches
        // the i-th SigSeen of the row whatever packets lie between them.
        std::vector<const PELLAX_SIGNATURE *> sigs;
        for (const PELLAX_PACKET &p : parsed.packets) {
            if (p.pkttype == PKT_SIGNATURE) {
                sigs.push_back(static_cast<const PELLAX_SIGNATURE *>(p.data));
            }
        }
        ASSERT_EQ(sigs.size(), c.sigs.size()) << c.file;
        for (size_t i = 0; i < sigs.size(); ++i) {
            const SigSeen &want = c.sigs[i];
            EXPECT_EQ(sigs[i]->signature_class, want.sig_class) << c.file << " " << i;
            EXPECT_EQ(sigs[i]->timestamp, want.timestamp) << c.file << " " << i;
            EXPECT_EQ(sigs[i]->revocation_reason, want.reason) << c.file << " " << i;
            // Every signature in these key files, revocations included, must carry an issuer
            // fingerprint.
            EXPECT_EQ(sigs[i]->has_issuer_fingerprint, 1u) << c.file << " " << i;
            const PELLAX_SIGNATURE *inner = sigs[i]->embedded;
            // A null embedded_keyid means the parser must leave embedded null, as in
            // no-backsig.pgp; the continue skips the back-signature checks.
            if (want.embedded_keyid == nullptr) {
                EXPECT_EQ(inner, nullptr) << c.file << " " << i;
                continue;
            }
            ASSERT_NE(inner, nullptr) << c.file << " " << i;
            EXPECT_EQ(inner->signature_class, SIG_CLASS_PRIMARY_KEY_BINDING) << c.file;
            EXPECT_EQ(keyid_of(inner), want.embedded_keyid) << c.file;
            EXPECT_EQ(inner->timestamp, kCreated) << c.file;
            EXPECT_EQ(inner->signature_value[0].len, 256u) << c.file;
            // The back-signature is parsed one level deep only: it must hold no embedded signature
            // of its own.
            EXPECT_EQ(inner->embedded, nullptr) << c.file;
        }
    }
    // The binding names its primary key; its back-signature names the subkey.
    TestHost host;
    ParsedPackets parsed(host, read_file("subkey-signs.pgp"));
    // Index 4 is the signature after PKT_PUBLIC_SUBKEY in this file's types, counting from 0: key,
    // user id, self-signature, subkey, binding.
    const PELLAX_SIGNATURE *binding = parsed.at<PELLAX_SIGNATURE>(4);
    EXPECT_EQ(fingerprint_of(binding), "E24F6DF64ADAB091169FA003657D1223673E3C2B");
    // The back-signature's fingerprint ends in F5E2703A55CE14D6, the embedded key id of this row
    // and the issuer of data.subkey-signs.sig, so the subkey that signed that data file is the one
    // bound here.
    EXPECT_EQ(fingerprint_of(binding->embedded), "94AB4E589C8AF7BD82DF3D9AF5E2703A55CE14D6");
}

}  // namespace
