// Pinned signers and thresholds over the signer fixtures (gpg-made, tests/data/signers), the
// per-signature reports, the older verdict size, fingerprints as people write them, several key
// files joined into one key ring, and the names for machine output.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "keyring_support.h"
#include "pellax_vrf_old.h"
#include "scratch_dir.h"

namespace {

const std::string kSigners = NOTARIX_SIGNERS_DATA;

std::string signers(const std::string &name) {
    return kSigners + "/" + name;
}

// "FINGERPRINT name" lines of a case folder's fingerprints.txt.
std::map<std::string, Bytes> fingerprints(const std::string &folder) {
    std::map<std::string, Bytes> out;
    std::ifstream in(signers(folder + "/fingerprints.txt"));
    std::string hex, name;
    while (in >> hex >> name) {
        PX_BYTE fpr[PELLAX_FINGERPRINT_MAX];
        PX_ULONG len = 0;
        EXPECT_EQ(pellax_parse_fingerprint(hex.c_str(), fpr, &len), 0u) << hex;
        out[name] = Bytes(fpr, fpr + len);
    }
    return out;
}

std::string hex_of(const PX_BYTE *data, PX_ULONG len) {
    return data != nullptr ? to_hex(data, len) : "";
}

class Signers : public FrontDoorTest {
  protected:
    // Pins the named keys of the folder (none: clears).
    PELLAX_ERROR_CODE pin(const std::string &folder, const std::vector<std::string> &names) {
        const std::map<std::string, Bytes> known = fingerprints(folder);
        std::vector<const PX_BYTE *> fprs;
        std::vector<PX_ULONG> lengths;
        for (const std::string &name : names) {
            fprs.push_back(known.at(name).data());
            lengths.push_back(known.at(name).size());
        }
        return pellax_vrf_ctx_pin_signers(door.ctx, fprs.data(), lengths.data(), fprs.size());
    }
    PELLAX_ERROR_CODE verify(const std::string &data, const std::string &sig) {
        verdict.size = sizeof verdict;
        return pellax_verify_detached(door.ctx, signers(data).c_str(), signers(sig).c_str(),
                                      &verdict);
    }
    std::string fpr(const std::string &folder, const std::string &name) {
        const Bytes bytes = fingerprints(folder).at(name);
        return to_hex(bytes.data(), bytes.size());
    }
    PELLAX_VERDICT verdict{};
};

// Pins x threshold x signature sets over one release and its KEYS file (release, with a signing
// subkey, and comaint). A key and its subkey are one signer; an unpinned signer's signature is
// reported but decides only when no pinned one signed; a signature that is not good fails the
// file whatever the threshold.
TEST_F(Signers, VerdictRules) {
    ASSERT_EQ(door.t.verify_initialize(door.ctx, signers("release/KEYS").c_str()), 0u);
    const struct {
        const char *sig;
        std::vector<std::string> pins;
        PX_UINT32 required;
        int cause;
        const char *signer;  // the verdict's primary key (good) or the keyid's key (not good)
        PX_UINT32 good;
        PX_UINT32 count;
    } cases[] = {
        {"app-1.0.tar.gz.asc", {}, 1, PELLAX_CAUSE_NONE, "release", 1, 1},
        {"app-1.0.tar.gz.asc", {"release"}, 1, PELLAX_CAUSE_NONE, "release", 1, 1},
        {"app-1.0.tar.gz.asc", {"comaint"}, 1, PELLAX_CAUSE_NOT_PINNED, "release", 0, 1},
        {"app-1.0.tar.gz.asc", {"comaint", "release"}, 1, PELLAX_CAUSE_NONE, "release", 1, 1},
        {"app-1.0.tar.gz.asc", {}, 2, PELLAX_CAUSE_BELOW_THRESHOLD, nullptr, 1, 1},
        {"by-subkey.sig", {"release"}, 1, PELLAX_CAUSE_NONE, "release", 1, 1},
        {"by-subkey.sig", {"comaint"}, 1, PELLAX_CAUSE_NOT_PINNED, "release", 0, 1},
        {"key-and-subkey.sig", {}, 1, PELLAX_CAUSE_NONE, "release", 1, 2},
        {"key-and-subkey.sig", {}, 2, PELLAX_CAUSE_BELOW_THRESHOLD, nullptr, 1, 2},
        {"release-and-comaint.sig", {}, 2, PELLAX_CAUSE_NONE, "release", 2, 2},
        {"release-and-comaint.sig", {}, 3, PELLAX_CAUSE_BELOW_THRESHOLD, nullptr, 2, 2},
        {"release-and-comaint.sig", {"release"}, 2, PELLAX_CAUSE_BELOW_THRESHOLD, nullptr, 1, 2},
        {"release-and-comaint.sig", {"comaint"}, 1, PELLAX_CAUSE_NONE, "comaint", 1, 2},
        {"release-and-comaint.sig", {"release", "comaint"}, 2, PELLAX_CAUSE_NONE, "release", 2, 2},
        {"release-good-comaint-bad.sig", {}, 1, PELLAX_CAUSE_BAD_SIGNATURE, "comaint", 1, 2},
        {"release-good-comaint-bad.sig", {}, 2, PELLAX_CAUSE_BAD_SIGNATURE, "comaint", 1, 2},
        {"release-good-comaint-bad.sig", {"release"}, 1, PELLAX_CAUSE_NONE, "release", 1, 2},
        {"release-good-comaint-bad.sig",
         {"comaint"},
         1,
         PELLAX_CAUSE_BAD_SIGNATURE,
         "comaint",
         0,
         2},
        {"release-bad-comaint-good.sig", {"comaint"}, 1, PELLAX_CAUSE_NONE, "comaint", 1, 2},
        {"release-bad-comaint-good.sig",
         {"release"},
         1,
         PELLAX_CAUSE_BAD_SIGNATURE,
         "release",
         0,
         2},
    };
    const std::map<std::string, Bytes> known = fingerprints("release");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sig) + " pins " + std::to_string(c.pins.size()) + " required " +
                     std::to_string(c.required));
        ASSERT_EQ(pin("release", c.pins), 0u);
        ASSERT_EQ(pellax_vrf_ctx_set_threshold(door.ctx, c.required), 0u);
        ASSERT_EQ(verify("release/app-1.0.tar.gz", "release/" + std::string(c.sig)), 0u);
        EXPECT_EQ(verdict.cause, c.cause) << pellax_cause_name(verdict.cause);
        EXPECT_EQ(verdict.result, c.cause == PELLAX_CAUSE_NONE ? 1 : 0);
        EXPECT_EQ(verdict.good_signers, c.good);
        EXPECT_EQ(verdict.required, c.required);
        EXPECT_EQ(verdict.signature_count, c.count);
        if (c.cause == PELLAX_CAUSE_NONE) {
            EXPECT_EQ(hex_of(verdict.fingerprint, verdict.fingerprint_len),
                      fpr("release", c.signer));
        } else if (c.signer != nullptr) {
            // The key the cause names: the signer (its primary key for not-pinned).
            const Bytes &want = known.at(c.signer);
            EXPECT_EQ(verdict.keyid[1], static_cast<PX_UINT32>(want[16] << 24 | want[17] << 16 |
                                                               want[18] << 8 | want[19]));
            EXPECT_EQ(verdict.fingerprint, nullptr);
        } else {
            EXPECT_EQ(verdict.when, c.good);  // the counts the text reads
            EXPECT_EQ(verdict.detail, static_cast<int>(c.required));
            EXPECT_EQ(verdict.key_fingerprint, nullptr);
        }
        // Every report is counted exactly when its primary key is pinned (or nothing is).
        for (PX_UINT32 i = 0; i < verdict.signature_count; ++i) {
            const PELLAX_SIGNATURE_REPORT &r = verdict.signatures[i];
            bool pinned = c.pins.empty();
            for (const std::string &name : c.pins) {
                pinned = pinned || hex_of(r.fingerprint, r.fingerprint_len) == fpr("release", name);
            }
            EXPECT_EQ(r.counted, pinned ? 1 : 0) << i;
        }
    }
}

// What each signature's report says: a subkey's signature names the subkey as its key and the
// primary as its signer; a bad one its cause; the verdict carries the deciding one's key.
TEST_F(Signers, ReportsNameKeyAndSigner) {
    ASSERT_EQ(door.t.verify_initialize(door.ctx, signers("release/KEYS").c_str()), 0u);
    ASSERT_EQ(verify("release/app-1.0.tar.gz", "release/key-and-subkey.sig"), 0u);
    ASSERT_EQ(verdict.signature_count, 2u);
    const PELLAX_SIGNATURE_REPORT &by_key = verdict.signatures[0];
    const PELLAX_SIGNATURE_REPORT &by_sub = verdict.signatures[1];
    EXPECT_EQ(by_key.result, 1);
    EXPECT_EQ(by_sub.result, 1);
    EXPECT_EQ(hex_of(by_key.key_fingerprint, by_key.key_fingerprint_len),
              fpr("release", "release"));
    EXPECT_EQ(hex_of(by_sub.fingerprint, by_sub.fingerprint_len), fpr("release", "release"));
    EXPECT_EQ(hex_of(by_sub.key_fingerprint, by_sub.key_fingerprint_len),
              fpr("release", "release-subkey"));
    EXPECT_EQ(by_sub.key_algorithm, PELLAX_PK_EDDSA);
    EXPECT_EQ(by_sub.hash_algorithm, 8);
    EXPECT_EQ(by_sub.signed_at, 1717200000u);
    EXPECT_EQ(hex_of(verdict.key_fingerprint, verdict.key_fingerprint_len),
              fpr("release", "release"));
    EXPECT_EQ(verdict.key_algorithm, PELLAX_PK_EDDSA);
    EXPECT_EQ(verdict.hash_algorithm, 8);

    ASSERT_EQ(verify("release/app-1.0.tar.gz", "release/release-good-comaint-bad.sig"), 0u);
    EXPECT_EQ(verdict.signatures[0].cause, PELLAX_CAUSE_NONE);
    EXPECT_EQ(verdict.signatures[1].cause, PELLAX_CAUSE_BAD_SIGNATURE);
    EXPECT_EQ(hex_of(verdict.key_fingerprint, verdict.key_fingerprint_len),
              fpr("release", "comaint"));
    char text[128];
    ASSERT_EQ(pellax_verdict_cause_text(&verdict, text, sizeof text), 0u);
    EXPECT_NE(std::strstr(text, "bad signature"), nullptr) << text;
}

// A caller built before the reports sets the older size and gets exactly the older fields: the
// library writes nothing after them (the buffer ends there, under ASan too). Other sizes: 205.
TEST_F(Signers, OlderVerdictSize) {
    ASSERT_EQ(door.t.verify_initialize(door.ctx, signers("release/KEYS").c_str()), 0u);
    ASSERT_EQ(pellax_vrf_ctx_set_threshold(door.ctx, 2), 0u);
    std::vector<unsigned char> room(PELLAX_VERDICT_V1_SIZE);
    PELLAX_VERDICT *old = reinterpret_cast<PELLAX_VERDICT *>(room.data());
    old->size = PELLAX_VERDICT_V1_SIZE;
    ASSERT_EQ(pellax_verify_detached(door.ctx, signers("release/app-1.0.tar.gz").c_str(),
                                     signers("release/release-and-comaint.sig").c_str(), old),
              0u);
    EXPECT_EQ(old->size, PELLAX_VERDICT_V1_SIZE);
    EXPECT_EQ(old->result, 1);
    EXPECT_EQ(hex_of(old->fingerprint, old->fingerprint_len), fpr("release", "release"));
    // A threshold not met reads the same in the older fields.
    ASSERT_EQ(pellax_vrf_ctx_set_threshold(door.ctx, 3), 0u);
    ASSERT_EQ(pellax_verify_detached(door.ctx, signers("release/app-1.0.tar.gz").c_str(),
                                     signers("release/release-and-comaint.sig").c_str(), old),
              0u);
    EXPECT_EQ(old->cause, PELLAX_CAUSE_BELOW_THRESHOLD);
    char text[64];
    ASSERT_EQ(pellax_verdict_cause_text(old, text, sizeof text), 0u);
    EXPECT_STREQ(text, "Cause: 2 of 3 required signatures.");
    for (PX_ULONG size : {PELLAX_VERDICT_V1_SIZE - 1, PELLAX_VERDICT_V1_SIZE + 8,
                          static_cast<PX_ULONG>(sizeof(PELLAX_VERDICT)) - 1}) {
        verdict.size = size;
        EXPECT_EQ(pellax_verify_detached(door.ctx, signers("release/app-1.0.tar.gz").c_str(),
                                         signers("release/app-1.0.tar.gz.asc").c_str(), &verdict),
                  205u)
            << size;
    }
}

// The setters refuse what they cannot take and keep what was set; count 0 clears the pins.
TEST_F(Signers, SettersRefuseBadValues) {
    ASSERT_EQ(door.t.verify_initialize(door.ctx, signers("release/KEYS").c_str()), 0u);
    for (PX_UINT32 bad : {0u, PELLAX_MAX_CHECKED_SIGNATURES + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(pellax_vrf_ctx_set_threshold(door.ctx, bad), 216u) << bad;
    }
    EXPECT_EQ(pellax_vrf_ctx_set_threshold(door.ctx, PELLAX_MAX_CHECKED_SIGNATURES), 0u);
    EXPECT_EQ(pellax_vrf_ctx_set_threshold(door.ctx, 1), 0u);
    ASSERT_EQ(pin("release", {"comaint"}), 0u);
    const PX_BYTE fpr[32] = {};
    const PX_BYTE *one[1] = {fpr};
    const PX_ULONG sixteen[1] = {16};
    EXPECT_EQ(pellax_vrf_ctx_pin_signers(door.ctx, one, sixteen, 1), 216u);
    EXPECT_EQ(pellax_vrf_ctx_pin_signers(door.ctx, nullptr, sixteen, 1), 201u);
    const PX_BYTE *none[1] = {nullptr};
    const PX_ULONG twenty[1] = {20};
    EXPECT_EQ(pellax_vrf_ctx_pin_signers(door.ctx, none, twenty, 1), 201u);
    EXPECT_EQ(pellax_vrf_ctx_pin_signers(nullptr, one, twenty, 1), 201u);
    // The earlier pin still holds: release's signature is not pinned.
    ASSERT_EQ(verify("release/app-1.0.tar.gz", "release/app-1.0.tar.gz.asc"), 0u);
    EXPECT_EQ(verdict.cause, PELLAX_CAUSE_NOT_PINNED);
    EXPECT_EQ(pellax_vrf_ctx_pin_signers(door.ctx, nullptr, nullptr, 0), 0u);
    ASSERT_EQ(verify("release/app-1.0.tar.gz", "release/app-1.0.tar.gz.asc"), 0u);
    EXPECT_EQ(verdict.result, 1);
}

// Five builders signed a checksum list; b1 and b2 are in one key file, b3 (whose signature is
// bad) in another, b4 and b5 in none. The bad one fails the list at any threshold unless only
// b1 and b2 are pinned.
TEST_F(Signers, BuildersChecksumList) {
    const auto check_list = [&]() {
        PELLAX_CHECKSUM_HOOKS hooks{};
        hooks.size = sizeof hooks;
        hooks.open_entry = [](void *, const char *name, void **handle) {
            *handle = pellax_fopen(&s_kitCallbackFuncs.plt.sys,
                                   (kSigners + "/builders/" + name).c_str(), "rb");
            return *handle != nullptr ? static_cast<int>(PELLAX_ENTRY_OPENED)
                                      : static_cast<int>(PELLAX_ENTRY_NOT_THERE);
        };
        hooks.report_entry = [](void *, const PELLAX_CHECKSUM_ENTRY *) {};
        PELLAX_CHECKSUM_SUMMARY summary{};
        summary.size = sizeof summary;
        verdict.size = sizeof verdict;
        EXPECT_EQ(pellax_verify_checksum_list(door.ctx, signers("builders/SHA256SUMS").c_str(),
                                              signers("builders/SHA256SUMS.asc").c_str(), &hooks,
                                              &verdict, &summary),
                  0u);
        return summary.passed;
    };
    ASSERT_EQ(door.t.verify_initialize(door.ctx, signers("builders/keys-a.asc").c_str()), 0u);
    // b3's key unknown: its bad signature is set aside like b4's and b5's.
    ASSERT_EQ(pellax_vrf_ctx_set_threshold(door.ctx, 2), 0u);
    EXPECT_EQ(check_list(), 2u);
    EXPECT_EQ(verdict.result, 1);
    EXPECT_EQ(verdict.signature_count, 2u);
    ASSERT_EQ(pellax_verify_add_keys(door.ctx, signers("builders/keys-b.asc").c_str()), 0u);
    const struct {
        std::vector<std::string> pins;
        PX_UINT32 required;
        int cause;
        PX_UINT32 good;
    } cases[] = {
        {{}, 1, PELLAX_CAUSE_BAD_SIGNATURE, 2},
        {{}, 2, PELLAX_CAUSE_BAD_SIGNATURE, 2},
        {{}, 3, PELLAX_CAUSE_BAD_SIGNATURE, 2},
        {{"b1", "b2"}, 2, PELLAX_CAUSE_NONE, 2},
        {{"b1", "b2"}, 3, PELLAX_CAUSE_BELOW_THRESHOLD, 2},
        {{"b1", "b2", "b3"}, 2, PELLAX_CAUSE_BAD_SIGNATURE, 2},
        {{"b4", "b5"}, 1, PELLAX_CAUSE_NOT_PINNED, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.pins.size()) + " pins, required " +
                     std::to_string(c.required));
        ASSERT_EQ(pin("builders", c.pins), 0u);
        ASSERT_EQ(pellax_vrf_ctx_set_threshold(door.ctx, c.required), 0u);
        const PX_UINT32 passed = check_list();
        EXPECT_EQ(verdict.cause, c.cause) << pellax_cause_name(verdict.cause);
        EXPECT_EQ(verdict.good_signers, c.good);
        EXPECT_EQ(verdict.signature_count, 3u);  // b4 and b5 have no key: not reported
        EXPECT_EQ(passed, c.cause == PELLAX_CAUSE_NONE ? 2u : 0u);
    }
}

// Fingerprints as people write them, and what is refused.
TEST(Fingerprint, ParseTable) {
    const std::string v4 = "698DE199F02ED601EA3FD5F9488B25F266C22B4A";
    const std::string v6 = "CB186C4F0609A697E4D52DFA6C722B0C1F1E27C18A56708F6525EC27BAD9ACC9";
    const struct {
        std::string text;
        PELLAX_ERROR_CODE rc;
        std::string hex;  // what it reads as
    } cases[] = {
        {v4, 0, v4},
        {"698de199f02ed601ea3fd5f9488b25f266c22b4a", 0, v4},
        {"698D E199 F02E D601 EA3F  D5F9 488B 25F2 66C2 2B4A", 0, v4},
        {"0x" + v4, 0, v4},
        {"0X" + v4, 0, v4},
        {"  " + v4 + "  ", 0, v4},
        {"6 98DE199F02ED601EA3FD5F9488B25F266C22B4 A", 0, v4},
        {v6, 0, v6},
        {"", 216, ""},
        {"    ", 216, ""},
        {"488B25F266C22B4A", 216, ""},      // a long key id
        {"66C22B4A", 216, ""},              // a short key id
        {"0x66C22B4A", 216, ""},            //
        {v4.substr(1), 216, ""},            // 39 digits
        {v4 + "A", 216, ""},                // 41 digits
        {v6 + "00", 216, ""},               // 66 digits
        {v4.substr(0, 39) + "G", 216, ""},  // not a hex digit
        {v4.substr(0, 20) + ":" + v4.substr(20), 216, ""},
        {v4.substr(0, 20) + "\t" + v4.substr(20), 216, ""},
        {"0x0x" + v4, 216, ""},
        {v4.substr(0, 20) + "0x" + v4.substr(22), 216, ""},
        {"-" + v4, 216, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        PX_BYTE out[PELLAX_FINGERPRINT_MAX] = {};
        PX_ULONG len = 99;
        EXPECT_EQ(pellax_parse_fingerprint(c.text.c_str(), out, &len), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(to_hex(out, len), c.hex);
        }
    }
    PX_BYTE out[PELLAX_FINGERPRINT_MAX];
    PX_ULONG len = 0;
    EXPECT_EQ(pellax_parse_fingerprint(nullptr, out, &len), 201u);
    EXPECT_EQ(pellax_parse_fingerprint(v4.c_str(), nullptr, &len), 201u);
    EXPECT_EQ(pellax_parse_fingerprint(v4.c_str(), out, nullptr), 201u);
}

// One key in two key files, revoked (key compromised, after it signed) in one copy only: the
// revocation counts in either order, and the copy alone verifies as before.
TEST_F(Signers, RevocationInOneCopy) {
    const struct {
        std::vector<std::string> files;
        int cause;
    } cases[] = {
        {{"plain.asc"}, PELLAX_CAUSE_NONE},
        {{"revoked.asc"}, PELLAX_CAUSE_KEY_REVOKED},
        {{"plain.asc", "revoked.asc"}, PELLAX_CAUSE_KEY_REVOKED},
        {{"revoked.asc", "plain.asc"}, PELLAX_CAUSE_KEY_REVOKED},
        {{"plain.asc", "plain.asc"}, PELLAX_CAUSE_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files.front() + " then " + c.files.back());
        ASSERT_EQ(door.free_context(), 0u);
        ASSERT_EQ(door.t.vrf_ctx_create(&door.ctx), 0u);
        // The first file through add as well: add on an empty context works like initialize.
        for (const std::string &file : c.files) {
            ASSERT_EQ(pellax_verify_add_keys(door.ctx, signers("revocation/" + file).c_str()), 0u);
        }
        // A key present twice counts once.
        int primaries = 0;
        for (PELLAX_PACKET *packet : Library::packets(door.ctx->keyring)) {
            primaries += packet->pkttype == PKT_PUBLIC_KEY ? 1 : 0;
        }
        EXPECT_EQ(primaries, 1);
        ASSERT_EQ(verify("revocation/signed.txt", "revocation/signed.txt.sig"), 0u);
        EXPECT_EQ(verdict.cause, c.cause) << pellax_cause_name(verdict.cause);
        if (c.cause == PELLAX_CAUSE_KEY_REVOKED) {
            EXPECT_EQ(verdict.when, 1719792000u);
            EXPECT_EQ(verdict.detail, PELLAX_REVOCATION_COMPROMISED);
        }
    }
}

// The subkeys of both copies join: a copy without the signing subkey first, the whole key after
// it, and the subkey's signature verifies; and the other way round. A further key file without
// a usable key, or one that does not open, leaves the key ring as it was.
TEST_F(Signers, SubkeysOfBothCopiesJoin) {
    const Bytes whole = read_file(signers("release/release.pgp"));
    Bytes without_subkey;
    for (const RawPacket &p : split_packets(whole)) {
        if (p.type == PKT_PUBLIC_SUBKEY) {
            break;
        }
        without_subkey.insert(without_subkey.end(), p.raw.begin(), p.raw.end());
    }
    ASSERT_LT(without_subkey.size(), whole.size());
    for (bool cut_first : {true, false}) {
        SCOPED_TRACE(cut_first ? "cut copy first" : "whole copy first");
        ASSERT_EQ(door.free_context(), 0u);
        ASSERT_EQ(door.t.vrf_ctx_create(&door.ctx), 0u);
        ByteStream cut(&lib.funcs.plt, without_subkey);
        ByteStream full(&lib.funcs.plt, whole);
        ASSERT_EQ(
            door.t.verify_initialize_by_stream(door.ctx, cut_first ? cut.stream : full.stream), 0u);
        ASSERT_EQ(pellax_verify_add_keys_by_stream(door.ctx, cut_first ? full.stream : cut.stream),
                  0u);
        EXPECT_EQ(Library::packets(door.ctx->keyring).size(), 2u);  // the key and its subkey
        ASSERT_EQ(verify("release/app-1.0.tar.gz", "release/by-subkey.sig"), 0u);
        EXPECT_EQ(verdict.result, 1);
    }
    ByteStream marker(&lib.funcs.plt, Bytes{0xA8, 0x03, 'P', 'G', 'P'});  // no key at all
    EXPECT_EQ(pellax_verify_add_keys_by_stream(door.ctx, marker.stream), 123u);
    ByteStream uid(&lib.funcs.plt, Bytes{0xB4, 0x03, 'a', 'b', 'c'});  // a user id before a key
    EXPECT_EQ(pellax_verify_add_keys_by_stream(door.ctx, uid.stream), 102u);
    EXPECT_EQ(pellax_verify_add_keys(door.ctx, signers("no-such-file").c_str()), 3u);
    EXPECT_EQ(pellax_verify_add_keys(door.ctx, nullptr), 201u);
    ASSERT_EQ(verify("release/app-1.0.tar.gz", "release/by-subkey.sig"), 0u);
    EXPECT_EQ(verdict.result, 1);
}

// The names machine output uses for algorithms, and null for numbers without one.
TEST(Labels, KeyAndHashAlgorithms) {
    const std::map<int, const char *> keys = {
        {1, "RSA"},      {3, "RSA"},    {17, "DSA"},   {19, "ECDSA"}, {22, "EdDSA"},
        {27, "Ed25519"}, {28, "Ed448"}, {16, nullptr}, {18, nullptr}, {25, nullptr},
        {0, nullptr},    {99, nullptr}, {-1, nullptr},
    };
    for (const auto &k : keys) {
        const char *got = pellax_key_algorithm_label(k.first);
        EXPECT_STREQ(got, k.second) << k.first;
    }
    const std::map<int, const char *> hashes = {
        {1, "MD5"},       {2, "SHA1"},    {3, "RIPEMD160"}, {8, "SHA256"},
        {9, "SHA384"},    {10, "SHA512"}, {11, "SHA224"},   {12, "SHA3-256"},
        {14, "SHA3-512"}, {0, nullptr},   {13, nullptr},    {110, nullptr},
    };
    for (const auto &h : hashes) {
        EXPECT_STREQ(pellax_hash_algorithm_label(h.first), h.second) << h.first;
    }
}

}  // namespace

namespace {

// gpg's own keybox (a throw-away home's pubring.kbx, an RSA and an Ed25519 key) as a key file,
// first or added to another, by name and as a stream: each key verifies what it signed.
TEST_F(Signers, GpgKeybox) {
    const Bytes keybox = read_file(signers("keybox/pubring.kbx"));
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        ASSERT_EQ(door.free_context(), 0u);
        ASSERT_EQ(door.t.vrf_ctx_create(&door.ctx), 0u);
        ByteStream stream(&lib.funcs.plt, keybox);
        if (way == 0) {
            ASSERT_EQ(door.t.verify_initialize(door.ctx, signers("keybox/pubring.kbx").c_str()),
                      0u);
        } else if (way == 1) {
            ASSERT_EQ(door.t.verify_initialize_by_stream(door.ctx, stream.stream), 0u);
        } else {
            ASSERT_EQ(door.t.verify_initialize(door.ctx, signers("release/KEYS").c_str()), 0u);
            ASSERT_EQ(pellax_verify_add_keys_by_stream(door.ctx, stream.stream), 0u);
        }
        for (const char *name : {"rsa", "ed25519"}) {
            const std::string file = std::string("keybox/by-") + name + ".txt";
            ASSERT_EQ(verify(file, file + ".sig"), 0u);
            EXPECT_EQ(verdict.result, 1) << name << " " << pellax_cause_name(verdict.cause);
            EXPECT_EQ(hex_of(verdict.fingerprint, verdict.fingerprint_len),
                      fpr("keybox", std::string(name) == "rsa" ? "kbx-rsa" : "kbx-ed"));
        }
    }
    // A file that begins like a keybox but is none is refused as a key file.
    Bytes not_keybox = keybox;
    not_keybox[8] = 'X';
    ByteStream bad(&lib.funcs.plt, not_keybox);
    EXPECT_EQ(pellax_verify_add_keys_by_stream(door.ctx, bad.stream), 102u);
}

}  // namespace
