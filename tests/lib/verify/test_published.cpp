// Signatures as projects publish them: every case of tests/data/published/cases.txt (key files
// of several blocks, keys expired or revoked since, signing subkeys, several signatures per
// file, armor without CRC, version 3 and text-mode signatures), through the front door with
// the clock at kFixtureNow, each verdict and cause against the recorded one, and each against
// gpgv's unless the case is a known, reasoned difference.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "keyring_support.h"
#include "pellax_vrf_old.h"

namespace {

const std::string kDir = NOTARIX_PUBLISHED_DATA;
const std::string kAlgorithmsDir = NOTARIX_ALGORITHMS_DATA;
const std::string kPolicyDir = NOTARIX_POLICY_DATA;
const std::string kV6Dir = NOTARIX_V6_DATA;

struct PublishedCase {
    std::string name, signature, data, keys, gpgv, gpgv_exit, expected, cause, fingerprint;
};

std::vector<PublishedCase> published_cases(const std::string &dir = kDir) {
    std::vector<PublishedCase> out;
    std::ifstream in(dir + "/cases.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        PublishedCase c;
        if (fields >> c.name >> c.signature >> c.data >> c.keys >> c.gpgv >> c.gpgv_exit >>
            c.expected >> c.cause >> c.fingerprint) {
            out.push_back(c);
        }
    }
    return out;
}

std::set<std::string> known_differences(const std::string &dir = kDir) {
    std::set<std::string> out;
    std::ifstream in(dir + "/known-differences.txt");
    for (std::string name, reason; in >> name && std::getline(in, reason);) {
        out.insert(name);
    }
    return out;
}

// The cause names of the verdict for the recorded cause words.
const std::map<std::string, std::string> kCauseNames = {
    {"-", "good"},
    {"mismatch", "bad-signature"},
    {"nokey", "no-key"},
    {"expired", "key-expired"},
    {"revoked", "key-revoked"},
    {"key-newer", "key-newer"},
    {"future", "signature-in-future"},
    {"sig-expired", "signature-expired"},
    {"md5", "weak-hash"},
    {"weakhash", "weak-hash"},
    {"nosig", "no-signature"},
    {"unsupported", "unsupported-algorithm"},
    {"critical", "critical-subpacket"},
    {"weak", "weak-key"},
};

// One case through the front door, as recorded, the host lending the data in pieces of this
// many octets (0: the host's fread only); the loans made.
long check_case(const std::string &dir, const PublishedCase &c, PX_ULONG lend) {
    Library lib;
    if (lend != 0) {
        EXPECT_EQ(lib.host.lend_in_pieces(lend), 0u);
    }
    FrontDoor door;
    EXPECT_EQ(door.t.verify_initialize(door.ctx, (dir + "/" + c.keys).c_str()), 0u);
    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    EXPECT_EQ(pellax_verify_detached(door.ctx, (dir + "/" + c.data).c_str(),
                                     (dir + "/" + c.signature).c_str(), &verdict),
              0u);
    EXPECT_EQ(verdict.result == 1, c.expected == "PASS");
    EXPECT_EQ(kCauseNames.count(c.cause), 1u) << c.cause;
    if (kCauseNames.count(c.cause) == 1) {
        EXPECT_EQ(pellax_cause_name(verdict.cause), kCauseNames.at(c.cause));
    }
    if (c.expected == "PASS") {
        EXPECT_EQ(verdict.fingerprint == nullptr
                      ? std::string("(none)")
                      : to_hex(verdict.fingerprint, verdict.fingerprint_len),
                  c.fingerprint);
    } else {
        char text[256];
        EXPECT_EQ(pellax_verdict_cause_text(&verdict, text, sizeof text), 0u);
        EXPECT_EQ(std::string(text).rfind("Cause: ", 0), 0u) << text;
    }
    return lib.host.lends;
}

// Every case of a cases.txt through the front door, as recorded: the data read through the
// host's fread, and lent by the host in pieces of an odd size.
void every_case_as_recorded(const std::string &dir, size_t at_least) {
    const std::vector<PublishedCase> cases = published_cases(dir);
    ASSERT_GE(cases.size(), at_least);
    const std::set<std::string> differences = known_differences(dir);
    long lends = 0;
    for (const PublishedCase &c : cases) {
        SCOPED_TRACE(c.name);
        // gpgv's verdict agrees with ours unless the difference is on record.
        if (differences.count(c.name) == 0) {
            EXPECT_EQ(c.gpgv_exit == "0", c.expected == "PASS") << c.gpgv;
        }
        EXPECT_EQ(check_case(dir, c, 0), 0);
        lends += check_case(dir, c, 1000);
    }
    EXPECT_GT(lends, 0);
}

TEST(PublishedSignatures, EveryCaseAsRecorded) {
    every_case_as_recorded(kDir, 38);
}

// Every signing algorithm: Ed25519, ECDSA on seven curves and DSA, on primary keys and signing
// subkeys, in key files of their own and all in one; tampered data and signatures; keys and
// values refused before (or by) the provider, named as not supported or as not matching.
TEST(AlgorithmSignatures, EveryCaseAsRecorded) {
    every_case_as_recorded(kAlgorithmsDir, 100);
}

// What signers and key strength forbid: critical notations and unknown critical subpackets,
// where the signer's hash covers them and where it does not, in a signature and in a
// self-signature; RSA keys of 1024 bits beside keys too small or with exponent 1 or an even one.
TEST(PolicySignatures, EveryCaseAsRecorded) {
    every_case_as_recorded(kPolicyDir, 10);
}

// Version 6 keys and signatures beside version 4 ones (OpenPGP.js's verdicts in the cross-check
// column): Ed25519 and Ed448, SHA-2 and SHA-3, primary keys and signing subkeys, the published
// sample certificate; tampered data, values and salts, a hash too short for Ed448, and the
// versions mixed, which OpenPGP.js takes and we refuse.
TEST(Version6Signatures, EveryCaseAsRecorded) {
    every_case_as_recorded(kV6Dir, 37);
}

// The texts people read, one per cause; times print as dates of the UTC calendar.
TEST(PublishedSignatures, CauseTexts) {
    Library lib;
    const PX_UINT32 signed_at = 1717200000;  // 2024-06-01
    const struct {
        int cause;
        PX_UINT32 when;
        int detail;
        int detail_is_hash;
        const char *text;
    } cases[] = {
        {PELLAX_CAUSE_BAD_SIGNATURE, 0, 0, 0,
         "Cause: bad signature by key 0x1B2C3D4E5F607182: it does not match the file."},
        {PELLAX_CAUSE_NO_KEY, 0, 0, 0, "Cause: no key 0x1B2C3D4E5F607182 in the key file."},
        {PELLAX_CAUSE_KEY_EXPIRED, 1709294400, 0, 0,
         "Cause: key 0x1B2C3D4E5F607182 had expired on 2024-03-01 when it signed on 2024-06-01; "
         "the key file may be out of date."},
        {PELLAX_CAUSE_KEY_REVOKED, 1719792000, 2, 0,
         "Cause: key 0x1B2C3D4E5F607182 was revoked on 2024-07-01 (key compromised)."},
        {PELLAX_CAUSE_KEY_REVOKED, 1719792000, PELLAX_REVOCATION_NO_REASON, 0,
         "Cause: key 0x1B2C3D4E5F607182 was revoked on 2024-07-01 (no reason given)."},
        {PELLAX_CAUSE_KEY_REVOKED, 1719792000, 110, 0,
         "Cause: key 0x1B2C3D4E5F607182 was revoked on 2024-07-01 (reason 110)."},
        {PELLAX_CAUSE_KEY_NEWER, 1719792000, 0, 0,
         "Cause: key 0x1B2C3D4E5F607182 was made on 2024-07-01, after the signature of "
         "2024-06-01."},
        {PELLAX_CAUSE_SIG_FUTURE, 0, 0, 0,
         "Cause: the signature is dated in the future (2024-06-01)."},
        {PELLAX_CAUSE_SIG_EXPIRED, 4102444800, 0, 0, "Cause: the signature expired on 2100-01-01."},
        {PELLAX_CAUSE_WEAK_HASH, 0, 1, 1,
         "Cause: the signature uses MD5, which is refused as too weak."},
        {PELLAX_CAUSE_UNSUPPORTED, 0, 3, 1, "Cause: the hash RIPEMD160 is not supported."},
        {PELLAX_CAUSE_UNSUPPORTED, 0, 17, 0,
         "Cause: key 0x1B2C3D4E5F607182 uses DSA, which is not supported."},
        {PELLAX_CAUSE_NO_SIGNATURE, 0, 0, 0, "Cause: the signature file holds no signature."},
        {PELLAX_CAUSE_TOO_MANY, 0, 0, 0,
         "Cause: the signature file holds more than 32 signatures by keys of the key file."},
        {PELLAX_CAUSE_MALFORMED, 0, 0, 0,
         "Cause: the signature file does not read as an OpenPGP signature."},
        {PELLAX_CAUSE_NOT_PINNED, 0, 0, 0,
         "Cause: signed by key 0x1B2C3D4E5F607182, which is not a pinned signer."},
        {PELLAX_CAUSE_BELOW_THRESHOLD, 2, 3, 0, "Cause: 2 of 3 required signatures."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        PELLAX_VERDICT v{};
        v.size = sizeof v;
        v.cause = c.cause;
        v.keyid[0] = 0x1B2C3D4E;
        v.keyid[1] = 0x5F607182;
        v.signed_at = signed_at;
        v.when = c.when;
        v.detail = c.detail;
        v.detail_is_hash = c.detail_is_hash;
        char text[256];
        ASSERT_EQ(pellax_verdict_text(&lib.funcs.plt, &v, text, sizeof text), 0u);
        EXPECT_STREQ(text, c.text);
        // Too small a buffer gives an empty text and a code, never a cut one.
        char tiny[12];
        EXPECT_EQ(pellax_verdict_text(&lib.funcs.plt, &v, tiny, sizeof tiny), 4u);
        EXPECT_STREQ(tiny, "");
    }
    PELLAX_VERDICT good{};
    good.size = sizeof good;
    good.result = 1;
    char text[8] = "x";
    EXPECT_EQ(pellax_verdict_text(&lib.funcs.plt, &good, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(pellax_cause_name(PELLAX_CAUSE_COUNT), "unknown");
    // The codes scripts match on.
    EXPECT_STREQ(pellax_cause_name(PELLAX_CAUSE_UNSUPPORTED), "unsupported-algorithm");
    EXPECT_STREQ(pellax_cause_name(PELLAX_CAUSE_UNSAFE_NAME), "unsafe-path");
    EXPECT_STREQ(pellax_cause_name(PELLAX_CAUSE_NOT_PINNED), "not-pinned");
    EXPECT_STREQ(pellax_cause_name(PELLAX_CAUSE_BELOW_THRESHOLD), "below-threshold");
}

}  // namespace
