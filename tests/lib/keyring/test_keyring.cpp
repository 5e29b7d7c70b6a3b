// Key ring processing and key signature checks: crafted key blocks signed in the test, and the
// gpg key files of tests/data/keyring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "keyring_support.h"
#include "free_packet.h"
#include "mainproc.h"
#include "parse.h"
#include "pellax_vrf_internal.h"

namespace {

// Creation time of every crafted key unless a case passes another; the key's creation time goes
// into its key packet and fingerprint, so a different time makes a different key.
constexpr uint32_t kCreated = 1700000000;  // crafted keys' creation time, before kFixtureNow
// 365 days of 86400 seconds each: 31536000.
constexpr uint32_t kYear = 31536000;
const std::string kUid = "Crafted <crafted@notarix.invalid>";

const Signer &signer() {
    // A function-local static, so the PEM key is loaded once, on the first call, and every test
    // here shares the same Signer.
    static const Signer s(fixture_path("craft-rsa2048.pem"));
    return s;
}

// Building blocks of crafted key files, all by the one crafted RSA key.
Bytes key(uint32_t created = kCreated) {
    // The key packet for the key created at the given time; the same time must also reach cert and
    // over_key, or their signatures cover a different key and do not verify.
    return signer().key_packet(created);
}
Bytes uid(const std::string &text = kUid) {
    // The user id packet holds the text's octets with no terminator.
    return packet(PKT_USER_ID, Bytes(text.begin(), text.end()));
}
// Cases pass -1 for flags when the signature must carry no key flags, as the "no key flags
// anywhere" case shows; the default 0x03 is what good_key certifies with.
SigFields fields(uint8_t sig_class, int64_t created, int flags = 0x03) {
    SigFields s;
    s.sig_class = sig_class;
    s.created = created;
    s.key_flags = flags;
    return s;
}
Bytes cert(const SigFields &s, uint32_t created = kCreated, const std::string &text = kUid) {
    // A certification covers the key material followed by the user id material, so a user id
    // packet whose text differs from text no longer verifies, as the "user id altered after
    // signing" case relies on.
    const Bytes material =
        concat({Signer::key_material(signer().key_body(created)), Signer::uid_material(text)});
    return signer().sign(material, s, created);
}
Bytes over_key(const SigFields &s, uint32_t created = kCreated) {
    // Signs the key material alone; used for key revocations (0x20), direct-key signatures (0x1F),
    // and one 0x10 certification that has no user id before it.
    return signer().sign(Signer::key_material(signer().key_body(created)), s, created);
}
Bytes trust(uint8_t flags) {
    // A ring trust packet of two octets, 0x00 and the flags; the cases show the flags value
    // decides whether a cached result replaces checking the certification before it.
    return packet(PKT_RING_TRUST, Bytes{0x00, flags});
}
Bytes good_key(uint32_t created = kCreated) {
    // The plain well-formed block: key, user id, and a 0x13 self-certification with flags 0x03,
    // all at the same time; the cases expect it kept with usage 0x05 and no expiry.
    return concat({key(created), uid(), cert(fields(0x13, created), created)});
}

// A user attribute holding one small image subpacket, and what a certification of it hashes.
Bytes attribute_body() {
    // Four fixed octets, then zeros up to 16 octets, then four more octets: 20 octets in all.
    Bytes image{0x10, 0x00, 0x01, 0x01};
    image.resize(16, 0);
    image.insert(image.end(), {0xFF, 0xD8, 0xFF, 0xD9});
    // The first octet is image.size() + 1, which is 21: the 20 image octets plus the 0x01 octet
    // that follows it, giving a 22-octet body.
    return concat({Bytes{static_cast<uint8_t>(image.size() + 1), 0x01}, image});
}
Bytes attribute_material(const Bytes &body) {
    // The 0xD1 octet, then the body length as four big-endian octets whose top two are always
    // zero; for the 22-octet body this is D1 00 00 00 16, and any body of 65536 octets or more
    // would lose its high bits.
    const Bytes prefix{0xD1, 0, 0, static_cast<uint8_t>(body.size() >> 8),
                       static_cast<uint8_t>(body.size())};
    return concat({prefix, body});
}

// The result of one load; keys point into packets' data, which belong to ring, so none of them may
// be used after pellax_free_keyring.
struct Loaded {
    PELLAX_ERROR_CODE code = 0;
    PELLAX_LIST *ring = nullptr;
    std::vector<PELLAX_PACKET *> packets;
    std::vector<PELLAX_PUBLIC_KEY *> keys;  // primary keys, in order
};

// The code is recorded whatever it is; packets and keys are still collected, so a failing load can
// be checked for what it left behind.
Loaded load(Library &lib, const Bytes &file) {
    Loaded out;
    ByteStream in(&lib.funcs.plt, file);
    out.code = pellax_load_key(&lib.funcs, in.stream, &out.ring);
    out.packets = Library::packets(out.ring);
    for (PELLAX_PACKET *p : out.packets) {
        // Only primary keys are counted; subkeys stay in packets but not in keys.
        if (p->pkttype == PKT_PUBLIC_KEY) {
            out.keys.push_back(static_cast<PELLAX_PUBLIC_KEY *>(p->data));
        }
    }
    return out;
}

// Matches any logged message containing part, whatever its code, unlike lib.logged, which the
// tests also call with a code.
bool log_contains(const Library &lib, const std::string &part) {
    for (const LogLine &l : lib.host.logs) {
        if (l.message.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One crafted key file and what loading it must give; usage, expire and lapsed concern only the
// first kept key.
struct KeyBlockCase {
    const char *name;
    std::function<Bytes()> file;
    PELLAX_ERROR_CODE code;
    size_t keys_kept;
    int usage;             // of the first kept key; -1: not checked
    int64_t expire;        // of the first kept key; -1: not checked
    const char *log_part;  // a logged line holds this text; null: not checked
    bool lapsed = false;   // the first kept key is revoked or expired
};

TEST(KeyRing, CraftedKeyBlocks) {
    // Constants: the case lambdas use them without capturing anything.
    constexpr int64_t now = kFixtureNow;
    // kFixtureNow minus 63072000 seconds, so a one-year expiry counted from this time is already a
    // year in the past.
    constexpr uint32_t two_years_ago = static_cast<uint32_t>(now - 2 * kYear);
    const KeyBlockCase cases[] = {
        {"certification with flags 0x03, no expiry", [] { return good_key(); }, 0, 1, 0x05, 0,
         "Check public key:"},
        {"certification allows certifying only",
         [] {
             // Flags 0x01 leave the key unable to sign, so it is dropped; the logged usage is
             // 0x00000004, not the flags value.
             return concat({key(), uid(), cert(fields(0x13, kCreated, 0x01))});
         },
         0, 0, -1, -1, "is invalid, key usage: 0x00000004."},
        {"user id altered after signing",
         [] {
             return concat(
                 {key(), uid("Crafted <other@notarix.invalid>"), cert(fields(0x13, kCreated))});
         },
         0, 0, -1, -1, "is not valid."},
        {"key without user id or signature", [] { return key(); }, 0, 0, -1, -1, "is not valid."},
        {"expired: one-year expiry, made two years ago",
         [] {
             // Key and certification both two years old with a one-year expiry: the expiry kept is
             // two_years_ago + 31536000, a year before now, so the key is kept but marked lapsed.
             SigFields s = fields(0x13, two_years_ago);
             s.key_expire = kYear;
             return concat({key(two_years_ago), uid(), cert(s, two_years_ago)});
         },
         0, 1, 0x05, int64_t(two_years_ago) + kYear, "has expired.", true},
        {"expiry ahead is kept with its time",
         [] {
             SigFields s = fields(0x13, kCreated);
             s.key_expire = 10 * kYear;
             return concat({key(), uid(), cert(s)});
         },
         0, 1, 0x05, int64_t(kCreated) + 10 * kYear, nullptr},
        {"key revocation right after the primary key",
         [] {
             // A revocation over the key alone, 10 seconds after creation and with no key flags;
             // the key still counts as valid but is marked revoked.
             return concat({key(), over_key(fields(0x20, kCreated + 10, -1)), uid(),
                            cert(fields(0x13, kCreated))});
         },
         0, 1, 0x05, 0, "has bean revoked.", true},
        {"revocation that does not verify is ignored",
         [] {
             SigFields r = fields(0x20, kCreated + 10, -1);
             // A revocation that fails to verify must not mark the key, so lapsed stays false.
             r.corrupt = true;
             return concat({key(), over_key(r), uid(), cert(fields(0x13, kCreated))});
         },
         0, 1, 0x05, 0, nullptr},
        {"key flags only in a direct-key signature",
         [] {
             // No user id at all: a direct-key signature with flags 0x02 is enough to keep the
             // key, with usage 0x05.
             return concat({key(), over_key(fields(0x1F, kCreated, 0x02))});
         },
         0, 1, 0x05, 0, "Move next over."},
        {"direct-key signature with a key expiry ahead",
         [] {
             SigFields s = fields(0x1F, kCreated, 0x02);
             s.key_expire = 10 * kYear;
             return concat({key(), over_key(s)});
         },
         0, 1, 0x05, int64_t(kCreated) + 10 * kYear, nullptr},
        {"direct-key signature with a key expiry passed",
         [] {
             SigFields s = fields(0x1F, kCreated, 0x02);
             // The expiry is kCreated + 31536000, which the case expects to be past at
             // kFixtureNow, so the key is kept as expired.
             s.key_expire = kYear;
             return concat({key(), over_key(s)});
         },
         0, 1, 0x05, int64_t(kCreated) + kYear, "has expired.", true},
        {"direct-key signature that has itself expired",
         [] {
             SigFields s = fields(0x1F, kCreated, 0x02);
             // Here the signature itself expires, not the key, and the key is then not kept at
             // all.
             s.sig_expire = kYear;
             return concat({key(), over_key(s)});
         },
         0, 0, -1, -1, "is not valid."},
        {"direct-key flags win over the user id's",
         [] {
             // Direct-key flags 0x23 against user id flags 0x01: the expected usage 0x0D comes
             // from the direct-key signature.
             return concat({key(), over_key(fields(0x1F, kCreated, 0x23)), uid(),
                            cert(fields(0x13, kCreated, 0x01))});
         },
         0, 1, 0x0D, 0, nullptr},
        {"no key flags anywhere: every usage",
         [] {
             // No key flags in any signature gives usage 0x0F.
             return concat({key(), uid(), cert(fields(0x13, kCreated, -1))});
         },
         0, 1, 0x0F, 0, nullptr},
        {"trust packet 3 after a certification that does not verify",
         [] {
             // The certification covers a different user id, so it fails, but the trust packet
             // 0x03 after it makes the key valid: the cached result is used instead of a new
             // check.
             return concat({key(), uid("Crafted <other@notarix.invalid>"),
                            cert(fields(0x13, kCreated)), trust(0x03)});
         },
         0, 1, 0x05, 0, nullptr},
        {"trust packet 1 after a good certification",
         [] {
             // The reverse: a certification that verifies, followed by trust 0x01, leaves the key
             // invalid.
             return concat({good_key(), trust(0x01)});
         },
         0, 0, -1, -1, "is not valid."},
        // Another key's certification is not kept; the trust packet after it caches nothing,
        // least of all for the certification before it.
        {"trust packet after another key's certification",
         [] {
             SigFields other = fields(0x10, kCreated);
             // The issuer id is replaced, so this certification names a key other than the crafted
             // one.
             other.issuer_override = true;
             other.issuer_id[0] = 0xDEADBEEF;
             return concat({key(), uid("Crafted <other@notarix.invalid>"),
                            cert(fields(0x13, kCreated)), cert(other), trust(0x03)});
         },
         0, 0, -1, -1, "is not valid."},
        {"trust packet with bit 7 set carries no cache",
         [] {
             // With 0x83 the cache is ignored, and the failing certification leaves the key
             // invalid.
             return concat({key(), uid("Crafted <other@notarix.invalid>"),
                            cert(fields(0x13, kCreated)), trust(0x83)});
         },
         0, 0, -1, -1, "is not valid."},
        // A trust packet's tag is no packet a key file starts with: the data is taken as armor.
        {"trust packet first in the file",
         [] {
             // Loading fails with 102 and no key kept.
             return concat({trust(0x03), good_key()});
         },
         102, 0, -1, -1, "Parse packet error."},
        {"certification one second before the key",
         [] {
             // The logged times are kCreated (0x6553f100) and kCreated - 1 (0x6553f0ff) in hex.
             return concat({key(), uid(), cert(fields(0x13, kCreated - 1))});
         },
         0, 0, -1, -1,
         "Public expired date is newer than signature, Public key timestamp: 0x6553f100, "
         "signature timestamp: 0x6553f0ff."},
        {"cached certification older than the key still fails the time check",
         [] {
             // The trust packet would otherwise mark the certification as good; the time check
             // still rejects it.
             return concat({key(), uid(), cert(fields(0x13, kCreated - 1)), trust(0x03)});
         },
         0, 0, -1, -1, "is not valid."},
        {"certification at the key's creation time", [] { return good_key(); }, 0, 1, -1, -1,
         nullptr},
        {"key created after now",
         [] {
             // 100 seconds after kFixtureNow; such a key is left out with its own log line, and
             // the load still returns 0.
             const uint32_t later = static_cast<uint32_t>(kFixtureNow + 100);
             return good_key(later);
         },
         0, 0, -1, -1, "left out of the key ring: it was created after now."},
        {"certified user attribute",
         [] {
             const Bytes body = attribute_body();
             // The attribute certification covers the key material followed by the 0xD1-prefixed
             // attribute body, not the user id material.
             const Bytes material = concat(
                 {Signer::key_material(signer().key_body(kCreated)), attribute_material(body)});
             return concat({key(), packet(PKT_ATTRIBUTE, body),
                            signer().sign(material, fields(0x13, kCreated), kCreated)});
         },
         0, 1, 0x05, 0, nullptr},
        {"certification before any user id",
         [] {
             // A certification class with no user id before it: logged as a bad format, yet the
             // load returns 0 with no key kept.
             return concat({key(), over_key(fields(0x10, kCreated))});
         },
         0, 0, -1, -1, "Can't find uid node before signature data. Bad public key format."},
        {"valid key, then a revoked one: both stay",
         [] {
             // Created 1000 seconds after the first key, so it is a different key; it is revoked
             // but kept, making two, while only the first key's values are checked.
             const uint32_t second = kCreated + 1000;
             return concat({good_key(), key(second), over_key(fields(0x20, second, -1), second),
                            uid(), cert(fields(0x13, second), second)});
         },
         0, 2, 0x05, 0, "has bean revoked."},
        {"valid key, then a key without signatures",
         [] {
             // The bare second key is dropped while the first stays.
             return concat({good_key(), key(kCreated + 5)});
         },
         0, 1, 0x05, 0, "is not valid."},
        {"a third party's certification does not make a key valid",
         [] {
             SigFields s = fields(0x13, kCreated);
             // Both words of the issuer id are replaced, so the signature names an unknown key and
             // cannot certify the crafted one.
             s.issuer_override = true;
             s.issuer_id[0] = 0x01020304;
             s.issuer_id[1] = 0x05060708;
             return concat({key(), uid(), cert(s)});
         },
         0, 0, -1, -1, "is not valid."},
        {"a signature before the first key stays",
         [] {
             // The leading direct-key signature belongs to no key and does not stop the key after
             // it from being kept.
             return concat({over_key(fields(0x1F, kCreated)), good_key()});
         },
         0, 1, 0x05, 0, nullptr},
    };
    // Each case gets a fresh Library, so logs, allocation counts and the clock never carry over
    // between cases.
    for (const KeyBlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        Loaded got = load(lib, c.file());
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.keys.size(), c.keys_kept);
        if (c.code != 0) {
            // A failing load also logs the same code together with the processing error.
            EXPECT_TRUE(lib.logged(c.code, "proc_packets error."));
        }
        if (!got.keys.empty()) {
            const PELLAX_PUBLIC_KEY *k = got.keys.front();
            // Any kept key is valid, including revoked and expired ones; lapsed tells those apart.
            EXPECT_EQ(k->is_valid, 1u);
            EXPECT_EQ(k->is_revoked != 0 || k->has_expired != 0, c.lapsed);
            if (c.usage >= 0) {
                EXPECT_EQ(k->key_usage, c.usage);
            }
            if (c.expire >= 0) {
                EXPECT_EQ(k->expire_time, static_cast<uint32_t>(c.expire));
            }
        }
        if (c.log_part != nullptr) {
            EXPECT_TRUE(log_contains(lib, c.log_part));
        }
        pellax_free_keyring(&lib.funcs.plt, got.ring);
        // Freeing the ring must return every block the load allocated.
        EXPECT_EQ(lib.host.live_blocks, 0);
    }
}

// A judged key keeps only itself and its subkeys, with what its user ids and signatures said; a
// signature before any key belongs to no block and is not kept.
TEST(KeyRing, KeptKeyBlockKeepsItsKeysWithTheirState) {
    Library lib;
    // A leading direct-key signature, the good block, then a subkey created one second later that
    // has no binding signature.
    const Bytes file = concat({over_key(fields(0x1F, kCreated)), good_key(),
                               signer().key_packet(kCreated + 1, PKT_PUBLIC_SUBKEY)});
    Loaded got = load(lib, file);
    ASSERT_EQ(got.code, 0u);
    // Only the key and the subkey remain: the leading signature, the user id and the certification
    // are not kept.
    ASSERT_EQ(got.packets.size(), 2u);
    EXPECT_EQ(got.packets[0]->pkttype, static_cast<PX_UINT32>(PKT_PUBLIC_KEY));
    EXPECT_EQ(got.packets[1]->pkttype, static_cast<PX_UINT32>(PKT_PUBLIC_SUBKEY));
    const auto *k = static_cast<PELLAX_PUBLIC_KEY *>(got.packets[0]->data);
    const Bytes fp = signer().fingerprint(kCreated);
    // The fingerprint is 20 octets and must match the one Signer computes for the same creation
    // time.
    EXPECT_EQ(Bytes(k->fingerprint, k->fingerprint + 20), fp);
    uint32_t id[2];
    signer().keyid(kCreated, id);
    EXPECT_EQ(k->keyid[0], id[0]);
    EXPECT_EQ(k->keyid[1], id[1]);
    EXPECT_EQ(k->is_valid, 1u);
    EXPECT_EQ(k->key_usage, 0x05u);  // the user id's certification
    const auto *sub = static_cast<PELLAX_PUBLIC_KEY *>(got.packets[1]->data);
    EXPECT_NE(sub->keyid[0] | sub->keyid[1], 0u);  // subkeys get their ids
    EXPECT_EQ(sub->is_valid, 0u);                  // and no binding made this one valid
    pellax_free_keyring(&lib.funcs.plt, got.ring);
    EXPECT_EQ(lib.host.live_blocks, 0);
}

// Calling proc_packets directly gives 11 for a leading trust packet, where pellax_load_key on the
// same data gives 102.
TEST(KeyRing, TrustPacketWithNothingBeforeItFailsTheRead) {
    Library lib;
    PELLAX_MAINPROC_CTX *ctx = nullptr;
    ASSERT_EQ(mainproc_ctx_create(&lib.funcs.plt, &ctx), 0u);
    {
        // The stream sits in its own scope so it is released before live_blocks is checked.
        ByteStream in(&lib.funcs.plt, concat({trust(0x03), good_key()}));
        EXPECT_EQ(proc_packets(&lib.funcs, ctx, in.stream), 11u);
    }
    EXPECT_TRUE(lib.logged(11, "pellax_list_get_tail error."));
    EXPECT_TRUE(lib.logged(11, "Process packets error."));
    mainproc_ctx_free(&lib.funcs, ctx);
    EXPECT_EQ(lib.host.live_blocks, 0);
}

// The newest certification time is shared by all user ids: a second user id certified earlier
// than the first gets no self-signature of its own.
TEST(KeyRing, UserIdCertifiedEarlierThanThePreviousOneIsLeftOut) {
    Library lib;
    // The first user id is certified later (+200) than the second (+100), so the second
    // certification is older than the newest one seen and is not taken.
    SigFields first = fields(0x13, kCreated + 200, 0x03);
    first.key_expire = 20 * kYear;
    SigFields second = fields(0x13, kCreated + 100, 0x01);
    second.key_expire = kYear;
    const std::string other = "Second <second@notarix.invalid>";
    Loaded got =
        load(lib, concat({key(), uid(), cert(first), uid(other), cert(second, kCreated, other)}));
    ASSERT_EQ(got.code, 0u);
    ASSERT_EQ(got.keys.size(), 1u);
    // The first user id's flags and expiry; the second's would have given 0x01 and one year.
    EXPECT_EQ(got.keys[0]->key_usage, 0x05);
    // 1700000000 + 20 * 31536000 = 2330720000, which still fits in 32 bits.
    EXPECT_EQ(got.keys[0]->expire_time, kCreated + 20 * kYear);
    pellax_free_keyring(&lib.funcs.plt, got.ring);
}

// check_key_signature on hand-made key blocks: the paths that leave no verdict.
TEST(KeySignature, NothingToCheckLeavesNoVerdict) {
    Library lib;
    // The packets are owned by this test, not by the list: the list is freed first, then each
    // packet with free_packet.
    std::vector<PELLAX_PACKET> envelopes(2);
    {
        ByteStream in(&lib.funcs.plt, concat({key(), over_key(fields(0x18, kCreated, -1))}));
        int end = 0;
        // end is an out-parameter of parse_packet and is not checked here.
        ASSERT_EQ(parse_packet(&lib.funcs.plt, in.stream, &envelopes[0], &end), 0u);
        ASSERT_EQ(parse_packet(&lib.funcs.plt, in.stream, &envelopes[1], &end), 0u);
    }
    PELLAX_LIST *block = nullptr;
    ASSERT_EQ(pellax_list_create(&lib.funcs.plt, nullptr, &block), 0u);
    pellax_list_add(&lib.funcs.plt, block, &envelopes[0]);
    pellax_list_add(&lib.funcs.plt, block, &envelopes[1]);
    PELLAX_LIST_CURSOR *cursor = nullptr;
    ASSERT_EQ(pellax_list_cursor_create(&lib.funcs.plt, block, &cursor), 0u);
    // The cursor is advanced once per packet in the block before the checks.
    pellax_list_cursor_move_next(&lib.funcs.plt, cursor);
    pellax_list_cursor_move_next(&lib.funcs.plt, cursor);
    auto *sig = static_cast<PELLAX_SIGNATURE *>(envelopes[1].data);

    // A subkey binding without a subkey before it.
    EXPECT_EQ(check_key_signature(&lib.funcs, block, sig, cursor), 0u);
    EXPECT_EQ(sig->verify_done, 0u);
    EXPECT_TRUE(lib.logged("find_prev_packet error,."));
    // A key revocation by another key.
    sig->signature_class = 0x20;
    // Flipping one bit of the issuer id makes the revocation name another key; it is flipped back
    // after.
    sig->keyid[1] ^= 1;
    EXPECT_EQ(check_key_signature(&lib.funcs, block, sig, cursor), 0u);
    EXPECT_EQ(sig->verify_done, 0u);
    // A cached bad result is not checked again.
    sig->keyid[1] ^= 1;
    // A verdict already marked done and bad is kept as it is: verify_ok stays 0 and no new check
    // runs.
    sig->verify_done = 1;
    sig->verify_ok = 0;
    EXPECT_EQ(check_key_signature(&lib.funcs, block, sig, cursor), 0u);
    EXPECT_EQ(sig->verify_ok, 0u);
    // A direct-key signature without a value.
    sig->verify_done = 0;
    sig->signature_class = 0x1F;
    // The length is saved and put back so free_packet later sees the real value.
    const PX_UINT32 value_length = sig->signature_value[0].len;
    sig->signature_value[0].len = 0;
    EXPECT_EQ(check_key_signature(&lib.funcs, block, sig, cursor), 104u);
    EXPECT_TRUE(lib.logged(104, "Signature information is invalid, Length is 0."));
    sig->signature_value[0].len = value_length;
    // A key block that does not start with a key.
    envelopes[0].pkttype = PKT_USER_ID;
    EXPECT_EQ(check_key_signature(&lib.funcs, block, sig, cursor), 30u);
    EXPECT_TRUE(lib.logged(30, "First packet is not public key."));
    envelopes[0].pkttype = PKT_PUBLIC_KEY;

    pellax_list_cursor_free(&lib.funcs.plt, cursor);
    pellax_list_free(&lib.funcs.plt, block);
    free_packet(&lib.funcs.plt, &envelopes[0]);
    free_packet(&lib.funcs.plt, &envelopes[1]);
    EXPECT_EQ(lib.host.live_blocks, 0);
}

// A verification provider that records what it is fed and answers as told.
struct Recorder {
    static Recorder *current;
    Bytes fed;
    PELLAX_BIGINT e{}, n{};
    int hash = 0;
    int verdict = 1;
    static PELLAX_ERROR_CODE create(void **ctx) {
        *ctx = current;
        return 0;
    }
    static PELLAX_ERROR_CODE init(void *, const PELLAX_BIGINT *e, const PELLAX_BIGINT *n, int h) {
        current->e = *e;
        current->n = *n;
        current->hash = h;
        return 0;
    }
    // Appends every octet the library feeds, in order, so a test can compare the whole hashed
    // stream.
    static PELLAX_ERROR_CODE update(void *, const PX_BYTE *data, PX_UINT32 len) {
        current->fed.insert(current->fed.end(), data, data + len);
        return 0;
    }
    static PELLAX_ERROR_CODE final_(void *, const PX_BYTE *, PX_UINT32, int *verdict) {
        *verdict = current->verdict;
        return 0;
    }
    static void destroy(void *) {}
};
Recorder *Recorder::current = nullptr;

TEST(KeySignature, TrailerOfALongHashedArea) {
    Library lib;
    Recorder rec;
    Recorder::current = &rec;
    // Only the update slot is replaced: this call only feeds data and never initializes or
    // finalizes.
    lib.funcs.crypto_vrf_update = Recorder::update;
    PELLAX_SUBPKT_AREA *area =
        static_cast<PELLAX_SUBPKT_AREA *>(std::malloc(sizeof(PELLAX_SUBPKT_AREA) + 300));
    area->capacity = area->length = 300;
    for (int i = 0; i < 300; ++i) {
        // Octets 0 to 255, then wrapping to 0 to 43.
        area->octets[i] = static_cast<PX_BYTE>(i);
    }
    PELLAX_SIGNATURE sig{};
    sig.version = 4;
    sig.signature_class = 0x13;
    sig.key_algorithm = 1;
    sig.hash_algorithm = 8;
    sig.hashed_area = area;
    const PELLAX_VERIFIER verifier = {PELLAX_VERIFIER_RSA, &rec};
    ASSERT_EQ(update_crypto_by_signature_extra_data(&lib.funcs, &verifier, &sig), 0u);
    // Version, class, key algorithm and hash algorithm, then the hashed length as two octets:
    // 0x012C is 300.
    Bytes want{0x04, 0x13, 0x01, 0x08, 0x01, 0x2C};
    want.insert(want.end(), area->octets, area->octets + 300);
    // Then 0x04 0xFF and a four-octet count, 0x132 = 306: the 6 header octets plus the 300 area
    // octets.
    want.insert(want.end(), {0x04, 0xFF, 0x00, 0x00, 0x01, 0x32});
    EXPECT_EQ(rec.fed, want);
    rec.fed.clear();
    sig.hashed_area = nullptr;
    ASSERT_EQ(update_crypto_by_signature_extra_data(&lib.funcs, &verifier, &sig), 0u);
    // With no hashed area the length octets are 0 and the final count covers only the 6 header
    // octets.
    EXPECT_EQ(rec.fed, (Bytes{0x04, 0x13, 0x01, 0x08, 0x00, 0x00, 0x04, 0xFF, 0, 0, 0, 6}));
    std::free(area);
}

TEST(KeySignature, ShorterSlotIsTheExponent) {
    Library lib;
    Recorder rec;
    Recorder::current = &rec;
    lib.funcs.crypto_vrf_init = Recorder::init;
    PELLAX_PUBLIC_KEY k{};
    const struct {
        PX_UINT32 slot0, slot1;
        int exponent_slot;
    } cases[] = {{256, 3, 1}, {3, 256, 0}, {128, 128, 0}};
    for (const auto &c : cases) {
        k.key_material[0].len = c.slot0;
        // Different first octets show which slot ended up as e and which as n.
        k.key_material[0].data[0] = 0xA0;
        k.key_material[1].len = c.slot1;
        k.key_material[1].data[0] = 0xB1;
        // The hash algorithm passed, 10, must reach the provider unchanged.
        ASSERT_EQ(init_verify_ctx_by_pubkey_material(&lib.funcs, &k, &rec, 10), 0u);
        const PELLAX_BIGINT &want_e = k.key_material[c.exponent_slot];
        EXPECT_EQ(rec.e.len, want_e.len);
        EXPECT_EQ(rec.e.data[0], want_e.data[0]);
        EXPECT_EQ(rec.n.len, k.key_material[1 - c.exponent_slot].len);
        EXPECT_EQ(rec.hash, 10);
    }
}

// Only a provider's explicit 1 is a good signature.
TEST(KeySignature, OnlyAnExplicitYesIsGood) {
    Library lib;
    Recorder rec;
    Recorder::current = &rec;
    lib.funcs.crypto_vrf_final = Recorder::final_;
    lib.funcs.crypto_vrf_update = Recorder::update;
    PELLAX_PUBLIC_KEY k{};
    k.timestamp = kCreated;
    PELLAX_SIGNATURE sig{};
    sig.timestamp = kCreated;
    sig.key_algorithm = 1;
    k.algorithm = 1;
    sig.signature_value[0].len = 1;
    const PELLAX_VERIFIER verifier = {PELLAX_VERIFIER_RSA, &rec};
    // Verdicts 0, 2 and -1 from the provider all give 0; only 1 gives 1.
    for (int said : {1, 0, 2, -1}) {
        rec.verdict = said;
        // -5 shows that do_check always writes the verdict.
        int verdict = -5;
        ASSERT_EQ(do_check(&lib.funcs, &k, &sig, &verifier, &verdict), 0u);
        EXPECT_EQ(verdict, said == 1 ? 1 : 0) << said;
    }
}

TEST(KeySignature, KeyAgainstSignatureTimes) {
    Library lib;
    PELLAX_PUBLIC_KEY k{};
    PELLAX_SIGNATURE sig{};
    const struct {
        const char *name;
        // has_expired is a flag, not a time: 150 marks the key expired with no expire_time set.
        uint32_t key_time, sig_time, expire_time, has_expired, revoked;
        int64_t clock;
        PELLAX_ERROR_CODE code;
        int expired_out, revoked_out;
    } cases[] = {
        {"fine", 100, 100, 0, 0, 0, kFixtureNow, 0, 0, 0},
        {"signature older than key", 100, 99, 0, 0, 0, kFixtureNow, 120, 0, 0},
        {"key newer than now", 2000000000, 2000000000, 0, 0, 0, kFixtureNow, 120, 0, 0},
        {"no clock", 100, 100, 0, 0, 0, 0, 2, 0, 0},
        {"expiry passed", 100, 100, 200, 0, 0, kFixtureNow, 0, 1, 0},
        {"expiry ahead", 100, 100, 2000000000, 0, 0, kFixtureNow, 0, 0, 0},
        {"marked expired", 100, 100, 0, 150, 0, kFixtureNow, 0, 1, 0},
        {"revoked", 100, 100, 0, 0, 1, kFixtureNow, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        k.timestamp = c.key_time;
        k.expire_time = c.expire_time;
        k.has_expired = c.has_expired;
        k.is_revoked = c.revoked;
        sig.timestamp = c.sig_time;
        lib.host.clock = c.clock;
        int expired = -1;
        int revoked = -1;
        EXPECT_EQ(do_check_message(&lib.funcs.plt, &k, &sig, &expired, &revoked), c.code);
        if (c.code == 0) {
            EXPECT_EQ(expired, c.expired_out);
            EXPECT_EQ(revoked, c.revoked_out);
        }
        // Null out-parameters are accepted and give the same code.
        EXPECT_EQ(do_check_message(&lib.funcs.plt, &k, &sig, nullptr, nullptr), c.code);
    }
}

// The gpg key files: which primary keys stay, with gpg's fingerprints.
std::multimap<std::string, std::string> gpg_fingerprints() {
    // Reads whitespace-separated pairs of file name and fingerprint; a missing file gives an empty
    // map.
    std::multimap<std::string, std::string> out;
    std::ifstream in(fixture_path("fingerprints.txt"));
    std::string file, fpr;
    while (in >> file >> fpr) {
        // A multimap places each new equal key after the existing ones, so entries of one file
        // stay in file order.
        out.emplace(file, fpr);
    }
    return out;
}

TEST(KeyRing, GpgKeyFiles) {
    const auto fingerprints = gpg_fingerprints();
    // The index-th fingerprint listed for file, or "?" when there are fewer, which makes a case
    // fail rather than crash.
    const auto fpr = [&](const std::string &file, size_t index) {
        auto range = fingerprints.equal_range(file);
        for (auto it = range.first; it != range.second; ++it, --index) {
            if (index == 0) {
                return it->second;
            }
        }
        return std::string("?");
    };
    const struct {
        const char *file;
        std::vector<std::string> kept;  // fingerprints, in order
        int usage;
    } cases[] = {
        {"rsa2048", {fpr("rsa2048.pgp", 0)}, 0x05},
        {"rsa3072", {fpr("rsa3072.pgp", 0)}, 0x05},
        {"rsa4096", {fpr("rsa4096.pgp", 0)}, 0x05},
        {"rsa3104", {fpr("rsa3104.pgp", 0)}, 0x05},
        {"future", {fpr("future.pgp", 0)}, 0x05},
        {"multi", {fpr("multi.pgp", 0), fpr("multi.pgp", 1), fpr("multi.pgp", 2)}, 0x05},
        // DSA, EdDSA and RSA keys: each verifies its own self-signatures.
        {"mixed", {fpr("mixed.pgp", 0), fpr("mixed.pgp", 1), fpr("mixed.pgp", 2)}, 0x05},
        // Expired and revoked keys stay: what they signed before that still counts.
        {"expired", {fpr("expired.pgp", 0)}, 0x05},
        {"revoked", {fpr("revoked.pgp", 0)}, 0x05},
        // A primary key that only certifies stays for its signing subkey.
        {"subsign", {fpr("subsign.pgp", 0)}, 0x04},
        {"keyflags-cert", {}, -1},
    };
    for (const auto &c : cases) {
        // Each key file exists in binary and armored form, and both must load the same keys.
        for (const char *ext : {".pgp", ".asc"}) {
            const std::string name = std::string(c.file) + ext;
            SCOPED_TRACE(name);
            Library lib;
            Loaded got = load(lib, fixture(name));
            ASSERT_EQ(got.code, 0u);
            ASSERT_EQ(got.keys.size(), c.kept.size());
            // With no key kept the ring itself is null, and the load still returns 0.
            EXPECT_EQ(got.ring == nullptr, c.kept.empty());
            for (size_t i = 0; i < c.kept.size(); ++i) {
                EXPECT_EQ(to_hex(got.keys[i]->fingerprint, 20), c.kept[i]);
                EXPECT_EQ(got.keys[i]->key_usage, c.usage);
            }
            pellax_free_keyring(&lib.funcs.plt, got.ring);
            EXPECT_EQ(lib.host.live_blocks, 0);
        }
    }
}

// Expiry is a date the key keeps: the key stays in the ring once the clock passes it.
TEST(KeyRing, FutureKeyExpiresWhenTheClockPassesIt) {
    Library lib;
    // The clock is set exactly to the key's expiry, which does not count as passed.
    lib.host.clock = 3786955200;  // 2090-01-01 12:00, the key's expiry as gpg wrote it...
    Loaded at = load(lib, fixture("future.pgp"));
    ASSERT_EQ(at.keys.size(), 1u);  // ...is not yet past it
    EXPECT_EQ(at.keys[0]->expire_time, 3786955200u);
    pellax_free_keyring(&lib.funcs.plt, at.ring);
    // One second later the same file loads the key marked expired but still kept.
    lib.host.clock += 1;
    Loaded after = load(lib, fixture("future.pgp"));
    ASSERT_EQ(after.keys.size(), 1u);
    EXPECT_NE(after.keys[0]->has_expired, 0u);
    EXPECT_TRUE(log_contains(lib, "has expired."));
    pellax_free_keyring(&lib.funcs.plt, after.ring);
}

bool g_second_set_called = false;
PELLAX_ERROR_CODE second_set_create(void **) {
    // Records the call and returns 1, so any use of this slot would show up in the test.
    g_second_set_called = true;
    return 1;
}

// A table without the second set of slots (tagged for RSA only, or with the slots empty) keeps
// the RSA key and remembers the DSA and EdDSA keys alone, never signing, to name them later; a
// table tagged for RSA only is never read beyond its end.
TEST(KeyRing, WithoutTheSecondSetOtherAlgorithmsAreRemembered) {
    for (bool tagged_short : {true, false}) {
        SCOPED_TRACE(tagged_short ? "tagged for RSA only" : "empty slots");
        Library lib;
        if (tagged_short) {
            // The size marks the table as ending before the second set, so create must never be
            // reached although it is filled in.
            lib.funcs.size = PELLAX_CALLBACK_FUNCS_RSA_SIZE;
            lib.funcs.crypto_pk_ctx_create = second_set_create;
        } else {
            // All five second-set slots are cleared while the size stays full.
            lib.funcs.crypto_pk_ctx_create = nullptr;
            lib.funcs.crypto_pk_init = nullptr;
            lib.funcs.crypto_pk_update = nullptr;
            lib.funcs.crypto_pk_final = nullptr;
            lib.funcs.crypto_pk_ctx_destory = nullptr;
        }
        g_second_set_called = false;
        Loaded got = load(lib, fixture("mixed.pgp"));
        ASSERT_EQ(got.code, 0u);
        ASSERT_EQ(got.keys.size(), 3u);
        // Keys alone: the remembered ones were never judged, the third one was.
        EXPECT_EQ(got.packets.size(), 3u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(got.keys[i]->unsupported, 1) << i;
            EXPECT_EQ(got.keys[i]->key_usage, 0) << i;
            EXPECT_EQ(got.keys[i]->is_valid, 0u) << i;
        }
        EXPECT_EQ(got.keys[2]->unsupported, 0);
        EXPECT_EQ(got.keys[2]->key_usage, 0x05);
        EXPECT_TRUE(log_contains(lib,
                                 "(DSA, algorithm 17) is not supported: the crypto provider "
                                 "does not verify it."));
        EXPECT_TRUE(log_contains(lib, "(EdDSA Ed25519) kept only to name it"));
        // In the short-tagged table the slot past its size was never called.
        EXPECT_FALSE(g_second_set_called);
        pellax_free_keyring(&lib.funcs.plt, got.ring);
        EXPECT_EQ(lib.host.live_blocks, 0);
    }
}

// Keys the second set verifies: their algorithm and curve are logged, nothing is remembered.
TEST(KeyRing, MixedAlgorithmsVerifyTheirSelfSignatures) {
    Library lib;
    // With the full table all three keys verify and none is marked unsupported.
    Loaded got = load(lib, fixture("mixed.pgp"));
    ASSERT_EQ(got.keys.size(), 3u);
    for (const PELLAX_PUBLIC_KEY *key : got.keys) {
        EXPECT_EQ(key->unsupported, 0);
        EXPECT_EQ(key->is_valid, 1u);
    }
    EXPECT_TRUE(log_contains(lib, " is DSA."));
    EXPECT_TRUE(log_contains(lib, " is EdDSA Ed25519."));
    EXPECT_TRUE(log_contains(lib, " is RSA."));
    pellax_free_keyring(&lib.funcs.plt, got.ring);
}

}  // namespace
