// Packet parsing over crafted packets: framing and skip mode, key, user id, attribute and trust
// bodies, signatures and their subpackets, hostile lengths and failing allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "packet_util.h"

namespace {

using Types = std::vector<uint32_t>;

// Matches a log line by its exact text at any level. host.logged, by contrast, also takes a number
// ahead of the text.
bool logged_text(const TestHost &host, const std::string &message) {
    for (const LogLine &l : host.logs) {
        if (l.message == message) {
            return true;
        }
    }
    return false;
}

// A user id packet appended after the packet under test. Reading it back whole as "after" shows
// the parser stopped exactly at the end of the packet before it, neither short of it nor past it.
const Bytes kTrailerUid = user_id("after");

/* ---- framing ----------------------------------------------------------------------------- */

TEST(Framing, EmptyStreamEnds) {
    TestHost host;
    MemStream stream(&host.plt, std::string());
    PELLAX_PACKET packet{99, nullptr};
    int end = 0;
    // An empty stream is not an error: the call returns 0 and raises end, so a caller's loop stops
    // on end rather than on a failure code.
    EXPECT_EQ(parse_packet(&host.plt, stream.get(), &packet, &end), 0u);
    EXPECT_EQ(end, 1);
    // The packet was passed in with null data and stays so: an empty read produces no record.
    EXPECT_EQ(packet.data, nullptr);
    // One empty read logs the end-of-data line twice, so the count is pinned at 2.
    EXPECT_EQ(std::count_if(host.logs.begin(), host.logs.end(),
                            [](const LogLine &l) { return l.message == "Data is over."; }),
              2);
}

TEST(Framing, HeaderOctetWithoutBit7) {
    // Each of these header octets has bit 7 clear, a bit every OpenPGP packet header must set. The
    // parser rejects each with 102 and logs the octet in two lowercase hex digits, e.g. 0x3F as
    // "0x3f".
    for (uint8_t ctb : {0x00, 0x3F, 0x7F}) {
        TestHost host;
        ParsedPackets parsed(host, {ctb, 0x01, 0x00});
        EXPECT_EQ(parsed.rc, 102u);
        char text[64];
        std::snprintf(text, sizeof text, "Packet format error, ctb data: 0x%02x.", ctb);
        EXPECT_TRUE(host.logged(102, text)) << text;
    }
}

// Each header is followed by a trust body of the length it encodes and a user id; the user id
// comes out whole only when the header's length was taken exactly.
TEST(Framing, LengthEncodings) {
    const struct {
        const char *name;
        Bytes header;
        uint32_t length;
    } cases[] = {
        {"new one octet 191", {0xCC, 191}, 191},
        {"new two octets 192", {0xCC, 192, 0}, 192},
        {"new two octets 8383", {0xCC, 223, 255}, 8383},
        {"new five octets", {0xCC, 255, 0x00, 0x00, 0x21, 0x00}, 0x2100},
        {"new five octets small", {0xCC, 255, 0, 0, 0, 2}, 2},
        {"old one octet", {0xB0, 5}, 5},
        {"old two octets", {0xB1, 0x01, 0x2C}, 300},
        {"old four octets", {0xB2, 0, 0, 0x04, 0x00}, 1024},
    };
    // Worked numbers: in "new two octets 8383", 223,255 gives ((223 − 192) << 8) + 255 + 192 =
    // 7936 + 255 + 192 = 8383. In "old two octets", 0xB1 has tag (0xB1 >> 2) & 0x0F = 12 and
    // length type 1, so two octets follow: 0x012C = 300. The five-octet form is accepted even for
    // a length of 2 that would fit in one octet.
    for (const auto &c : cases) {
        TestHost host;
        // The trust body is filled with 0x5A, but its first octet is 7. That is the value the
        // trust record must hold, so a body read from the wrong start shows up as a different
        // trust_value.
        Bytes body = repeat(0x5A, c.length);
        body[0] = 7;
        ParsedPackets parsed(host, cat({c.header, body, kTrailerUid}));
        ASSERT_EQ(parsed.rc, 0u) << c.name;
        ASSERT_EQ(parsed.types(), (Types{PKT_RING_TRUST, PKT_USER_ID})) << c.name;
        EXPECT_EQ(parsed.at<PELLAX_TRUST>(0)->trust_value, 7u) << c.name;
        EXPECT_STREQ(parsed.at<PELLAX_USER_ID>(1)->name, "after") << c.name;
    }
}

TEST(Framing, PartialAndIndeterminateLengths) {
    const struct {
        const char *name;
        Bytes data;
        PELLAX_ERROR_CODE rc;
    } cases[] = {
        // Only data packets may go without a definite length; they are skipped unread.
        {"new user id, partial", {0xCD, 224, 'a'}, 102},
        {"new signature, partial", {0xC2, 240}, 102},
        {"new literal data, partial", {0xCB, 224}, 0},
        {"new encrypted mdc, partial", {0xD2, 254}, 0},
        {"old signature, indeterminate", {0x8B, 0x04}, 102},
        {"old compressed, indeterminate", {0xA3}, 0},
        {"old literal data, indeterminate", {0xAF}, 0},
    };
    // Worked cases: 0xCD is a new-format tag 13 header, and 224 lies in the partial-length range
    // 224..254. 0x8B is old-format tag 2 with length type 3, the indeterminate form. A user id or
    // signature with such a length fails with 102, while literal, compressed and encrypted data
    // give 0 and no record.
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, c.data);
        EXPECT_EQ(parsed.rc, c.rc) << c.name;
        // Neither the rejected headers nor the skipped data packets yield a record.
        EXPECT_TRUE(parsed.packets.empty()) << c.name;
        if (c.rc == 102) {
            EXPECT_TRUE(host.logged(102, "Packet format error.")) << c.name;
        }
    }
}

TEST(Framing, HeadersCutShort) {
    // Each header stops before its length is complete. {0xCD} has no length octet, {0xCD, 200}
    // lacks the second octet of a two-octet length, and {0xCD, 255, 0, 0} has two of four. 0xB5,
    // 0xB6 and 0xBA are old-format headers with length types 1, 2 and 2; they need 2, 4 and 4
    // octets but get 0, 1 and 2.
    const Bytes cases[] = {{0xCD}, {0xCD, 200}, {0xCD, 255, 0, 0}, {0xB5}, {0xB6, 0}, {0xBA, 0, 0}};
    for (const Bytes &data : cases) {
        TestHost host;
        ParsedPackets parsed(host, data);
        // Every cut header gives 114 and a log line that names the length reader, not the body
        // parsers.
        EXPECT_EQ(parsed.rc, 114u) << int(data[0]);
        EXPECT_TRUE(host.logged(114,
                                "get_packet_length_and_first_format_type_and_packet_type "
                                "error."));
    }
}

TEST(Framing, SkipModeDropsTheRestOfTheKeyBlock) {
    // key_a opens the key block. key_b is a second public key with a 1024-bit modulus; in these
    // cases it marks where skipping must stop, since it comes back kept.
    const Bytes key_a = packet(PKT_PUBLIC_KEY, key_body());
    const Bytes sig_data = sig_body({}, subpkt(16, repeat(1, 8)));
    const Bytes sig = packet(PKT_SIGNATURE, sig_data);
    const Bytes subkey = packet(PKT_PUBLIC_SUBKEY, key_body());
    const Bytes key_b = packet(PKT_PUBLIC_KEY, key_body(4, 1, 1024));
    const struct {
        const char *name;
        Bytes data;
        Types types;
    } cases[] = {
        {"unlisted type, then a signature", cat({packet(60, {'P', 'G', 'P'}), sig}), {}},
        {"unlisted type inside a key block",
         cat({key_a, user_id("a"), sig, packet(60, {1, 2}), subkey, sig, key_b}),
         {PKT_PUBLIC_KEY, PKT_USER_ID, PKT_SIGNATURE, PKT_PUBLIC_KEY}},
        {"secret key",
         cat({packet(PKT_SECRET_KEY, key_body()), user_id("s"), sig, key_b}),
         {PKT_PUBLIC_KEY}},
        {"secret subkey",
         cat({key_a, packet(PKT_SECRET_SUBKEY, key_body()), sig, key_b}),
         {PKT_PUBLIC_KEY, PKT_PUBLIC_KEY}},
        {"dropped keys in a row",
         cat({packet(PKT_PUBLIC_KEY, key_body(3)), packet(61, {}), subkey,
              packet(PKT_PUBLIC_KEY, key_body(4, 17)), user_id("dsa"),
              packet(PKT_PUBLIC_SUBKEY, key_body(0x23)), key_b, user_id("b")}),
         {PKT_PUBLIC_KEY, PKT_USER_ID}},
        {"old-format key ends skip mode",
         cat({packet(60, {}), {0x99, 0x01, 0x0D}, key_body()}),
         {PKT_PUBLIC_KEY}},
    };
    // Per the expected lists, an unlisted tag (60 or 61), a secret key or a secret subkey starts
    // skipping. Packets are then dropped up to the next public key, which is kept. "old-format key
    // ends skip mode" frames the key with 0x99, which is tag 6 with a two-octet length 0x010D =
    // 269, the size of key_body().
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, c.data);
        EXPECT_EQ(parsed.rc, 0u) << c.name;
        EXPECT_EQ(parsed.types(), c.types) << c.name;
    }
    // The first case is re-parsed to read its log. The dropped signature is named by type 2 and
    // the length of its body.
    TestHost host;
    ParsedPackets parsed(host, cases[0].data);
    EXPECT_TRUE(host.logged(
        0, "Skip packet, skip type: 2, skip length: " + std::to_string(sig_data.size()) + "."));
}

TEST(Framing, MarkersAreSkippedOnTheirOwn) {
    const Bytes marker = packet(PKT_MARKER, {'P', 'G', 'P'});
    // 0xA8 is an old-format tag 10 header with a one-octet length, here 3 for "PGP".
    const Bytes old_marker = {0xA8, 0x03, 'P', 'G', 'P'};
    const Bytes sig = packet(PKT_SIGNATURE, sig_body({}, subpkt(16, repeat(1, 8))));
    const Bytes key = packet(PKT_PUBLIC_KEY, key_body());
    const struct {
        const char *name;
        Bytes data;
        Types types;
    } cases[] = {
        {"before a signature", cat({marker, sig}), {PKT_SIGNATURE}},
        {"old format, before a signature", cat({old_marker, sig}), {PKT_SIGNATURE}},
        {"several, between signatures",
         cat({marker, sig, marker, old_marker, sig}),
         {PKT_SIGNATURE, PKT_SIGNATURE}},
        {"alone", marker, {}},
        {"empty", packet(PKT_MARKER, {}), {}},
        {"after the last signature", cat({sig, marker}), {PKT_SIGNATURE}},
        {"inside a key block",
         cat({key, marker, user_id("a"), marker, sig}),
         {PKT_PUBLIC_KEY, PKT_USER_ID, PKT_SIGNATURE}},
        // A marker neither starts nor ends the skipping of a key block.
        {"in a skipped key block", cat({packet(60, {}), marker, sig, key}), {PKT_PUBLIC_KEY}},
    };
    // Markers are consumed without a record wherever they stand: alone, empty, last, between
    // signatures or inside a key block. rc stays 0 in every case.
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, c.data);
        EXPECT_EQ(parsed.rc, 0u) << c.name;
        EXPECT_EQ(parsed.types(), c.types) << c.name;
    }
    TestHost host;
    ParsedPackets parsed(host, cases[0].data);
    // A marker logs its own skip line with its body length. The check after it confirms that the
    // signature following the marker is not logged as a skipped packet.
    EXPECT_TRUE(host.logged(0, "Skip marker packet, skip length: 3."));
    EXPECT_FALSE(logged_text(host, "Skip packet, skip type: 2, skip length: 13."));
}

// A subkey of a kind the library does not take (here gpg's Curve25519 encryption subkey) drops
// its own binding signatures only; a dropped primary key still drops its whole key block.
TEST(Framing, DroppedSubkeySkipsOnlyItsOwnSignatures) {
    const Bytes primary = packet(PKT_PUBLIC_KEY, key_body());
    const Bytes uid = user_id("a");
    const Bytes cert = packet(PKT_SIGNATURE, sig_body(subpkt(27, {0x03}), {}));
    // A subkey binding: class 0x18, key flags {0x02}, 2047-bit RSA value. It is reused after each
    // subkey, so whether it is kept depends only on which subkey precedes it.
    const Bytes binding_body = sig_body(subpkt(27, {0x02}), {}, 1, mpi(2047), 4, 0x18);
    const Bytes binding = packet(PKT_SIGNATURE, binding_body);
    // The subkey whose algorithm, 18 per the log below, the parser does not take. It and the
    // binding after it are dropped, while the rest of the block stands.
    const Bytes ecdh = packet(PKT_PUBLIC_SUBKEY, ecdh_subkey_body());
    const Bytes rsa_sub = packet(PKT_PUBLIC_SUBKEY, key_body(4, 1, 3072));
    const Bytes head = cat({primary, uid, cert});
    const Types kept_head = {PKT_PUBLIC_KEY, PKT_USER_ID, PKT_SIGNATURE};
    const Types with_subkey = {PKT_PUBLIC_KEY, PKT_USER_ID, PKT_SIGNATURE, PKT_PUBLIC_SUBKEY,
                               PKT_SIGNATURE};
    const struct {
        const char *name;
        Bytes data;
        Types types;
    } cases[] = {
        {"encryption subkey, then a signing subkey", cat({head, ecdh, binding, rsa_sub, binding}),
         with_subkey},
        {"signing subkey, then an encryption subkey", cat({head, rsa_sub, binding, ecdh, binding}),
         with_subkey},
        {"version 3 subkey",
         cat({head, packet(PKT_PUBLIC_SUBKEY, key_body(3)), binding, rsa_sub, binding}),
         with_subkey},
        {"two dropped subkeys in a row",
         cat({head, ecdh, binding, ecdh, binding, rsa_sub, binding}), with_subkey},
        {"a marker among the dropped subkey's packets",
         cat({head, ecdh, packet(PKT_MARKER, {}), binding, rsa_sub, binding}), with_subkey},
        {"dropped subkey, then the next key",
         cat({head, ecdh, binding, primary, uid}),
         {PKT_PUBLIC_KEY, PKT_USER_ID, PKT_SIGNATURE, PKT_PUBLIC_KEY, PKT_USER_ID}},
        {"an unlisted packet after a dropped subkey drops the rest of the block",
         cat({head, ecdh, binding, packet(60, {1}), rsa_sub, binding, primary}),
         {PKT_PUBLIC_KEY, PKT_USER_ID, PKT_SIGNATURE, PKT_PUBLIC_KEY}},
        {"dropped primary: its subkeys go with it",
         cat({packet(PKT_PUBLIC_KEY, key_body(4, 17)), uid, cert, rsa_sub, binding, primary}),
         {PKT_PUBLIC_KEY}},
        {"dropped subkey last", cat({head, ecdh, binding}), kept_head},
    };
    // Every case parses with rc 0. A dropped subkey removes only the packets up to the next subkey
    // or key, except where an unlisted tag follows, which drops the rest of the block.
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, c.data);
        EXPECT_EQ(parsed.rc, 0u) << c.name;
        EXPECT_EQ(parsed.types(), c.types) << c.name;
    }
    TestHost host;
    ParsedPackets parsed(host, cases[0].data);
    ASSERT_EQ(parsed.types(), with_subkey);
    // Index 3 is the 3072-bit RSA subkey, whose modulus comes to 384 octets. The kept subkey is
    // therefore the signing one, not the encryption subkey in front of it. Index 4 is its binding,
    // class 0x18.
    EXPECT_EQ(parsed.at<PELLAX_PUBLIC_KEY>(3)->key_material[0].len, 384u);
    EXPECT_EQ(parsed.at<PELLAX_SIGNATURE>(4)->signature_class, 0x18);
    EXPECT_TRUE(host.logged(0, "Key's algorithm type is not supported. Algorithm id: 18"));
    EXPECT_TRUE(host.logged(0, "skip public key."));
    EXPECT_TRUE(host.logged(
        0, "Skip packet, skip type: 2, skip length: " + std::to_string(binding_body.size()) + "."));
}

TEST(Framing, SkippedBodyPastTheEnd) {
    // Each declared body runs past the data. The marker and the unlisted tag declare 10 octets
    // with 2 present; the signature in skip mode declares 50 with 2. The version 3 key declares 20
    // with 6, and 0xFF,0,0,0x10,0 declares 4096 octets for a shorter Elgamal body. Unlike a header
    // cut short (114), a body skipped past the end gives 7.
    const Bytes cases[] = {
        {0xCA, 10, 'P', 'G'},                                 // marker
        {0xFC, 10, 'P', 'G'},                                 // unlisted packet
        cat({packet(60, {}), {0xC2, 50, 4, 0}}),              // in skip mode
        cat({{0xC6, 20, 3}, repeat(0, 5)}),                   // dropped version 3 key
        cat({{0xC6, 0xFF, 0, 0, 0x10, 0}, key_body(4, 16)}),  // dropped algorithm
    };
    int i = 0;
    for (const Bytes &data : cases) {
        TestHost host;
        ParsedPackets parsed(host, data);
        EXPECT_EQ(parsed.rc, 7u) << i++;
    }
}

TEST(Framing, FreePacketForgivesEmptyEnvelopes) {
    TestHost host;
    // A null packet pointer, a packet with null data and a null argument to free_packet_v all
    // return without touching the allocator.
    free_packet(&host.plt, nullptr);
    PELLAX_PACKET empty{PKT_SIGNATURE, nullptr};
    free_packet(&host.plt, &empty);
    free_packet_v(&host.plt, nullptr);
    EXPECT_EQ(host.malloc_calls, 0);

    // The envelope itself comes from the host allocator, so free_packet_v must release it along
    // with its trust record. live_blocks falling to 0 shows both went.
    PELLAX_PACKET *envelope =
        static_cast<PELLAX_PACKET *>(pellax_malloc(&host.sys, sizeof *envelope));
    envelope->pkttype = PKT_RING_TRUST;
    envelope->data = pellax_malloc(&host.sys, sizeof(PELLAX_TRUST));
    free_packet_v(&host.plt, envelope);
    EXPECT_EQ(host.live_blocks, 0);
}

/* ---- public keys ------------------------------------------------------------------------- */

struct KeyCase {
    const char *name;
    // The packet tag the body is framed with: public key or public subkey. Several subkey messages
    // name this tag (6 or 14).
    uint8_t type;
    Bytes body;
    const char *message;  // a line the case must log, or null
    const char *dropped;  // the line that gives why the key is dropped, or null: it is returned
};

// Every body here is whole inside its packet: a key the library cannot use is dropped with the
// rest of its key block (a subkey, with its own packets), never failing the parse.
TEST(PublicKey, Table) {
    // A 2048-bit modulus MPI, reused by the cases that build bodies by hand around it.
    const Bytes kMod2048 = mpi(2048);
    // One log line per cause of dropping: the version, the algorithm or the body's data. The loop
    // checks it at level 0.
    const char *version = "key version not support";
    const char *algorithm = "Key algorithm not support";
    const char *data = "Key data is not usable.";
    // Worked numbers: a 4097-bit modulus needs (4097 + 7) / 8 = 513 = 0x201 octets, over the 512
    // of 4096 bits. A 16385-bit count is refused on its bits (0x4001) before its ten data octets
    // are looked at. "exponent beyond the packet" declares 17 bits, i.e. 3 octets, with 1 left.
    // The 4096-octet RSA body is key_body()'s 269 octets plus 3827 trailing ones; one octet more
    // gives 0x1001.
    const KeyCase cases[] = {
        {"v4 RSA 2048", PKT_PUBLIC_KEY, key_body(), nullptr, nullptr},
        {"v4 RSA subkey", PKT_PUBLIC_SUBKEY, key_body(), nullptr, nullptr},
        {"modulus 4096 bits", PKT_PUBLIC_KEY, key_body(4, 1, 4096), nullptr, nullptr},
        {"trailing octets", PKT_PUBLIC_KEY, key_body(4, 1, 2048, {1, 2, 3}), nullptr, nullptr},
        {"zero-bit exponent", PKT_PUBLIC_KEY, cat({{4}, be(kKeyTime, 4), {1}, kMod2048, {0, 0}}),
         nullptr, nullptr},
        {"version 3", PKT_PUBLIC_KEY, key_body(3),
         "Sub key is not supported, key version: 3, pkttype: 6.", version},
        {"version 2 subkey", PKT_PUBLIC_SUBKEY, key_body(2),
         "Sub key is not supported, key version: 2, pkttype: 14.", version},
        {"subkey version 0x23", PKT_PUBLIC_SUBKEY, key_body(0x23),
         "Sub key is not supported, key version: #, pkttype: 14.", version},
        {"primary version 0x23", PKT_PUBLIC_KEY, key_body(0x23),
         "Invalid key version, version: 35.", version},
        {"version 5", PKT_PUBLIC_KEY, key_body(5), "Invalid key version, version: 5.", version},
        // Version 6 keys count their values; a count that disagrees with them drops the key.
        {"version 6, count longer than its values", PKT_PUBLIC_KEY,
         cat({{6}, be(kKeyTime, 4), {27}, be(33, 4), repeat(9, 32)}),
         "Key values take 0x20 octets, their count says 0x21.", data},
        {"version 6, count shorter than its values", PKT_PUBLIC_KEY,
         cat({{6}, be(kKeyTime, 4), {27}, be(32, 4), repeat(9, 33)}),
         "Key values take 0x20 octets, their count says 0x20.", data},
        {"version 6 Ed448 key of 56 octets", PKT_PUBLIC_KEY,
         cat({{6}, be(kKeyTime, 4), {28}, be(56, 4), repeat(9, 56)}),
         "Key data is beyond the key packet, bytes count: 0x39, left length: 0x38.", data},
        {"version 6 subkey with version 4 values", PKT_PUBLIC_SUBKEY, key_body(6), nullptr, data},
        {"version 6 legacy EdDSA", PKT_PUBLIC_KEY,
         cat({{6},
              be(kKeyTime, 4),
              {22},
              be(45, 4),
              {9},
              {0x2B, 0x06, 0x01, 0x04, 0x01, 0xDA, 0x47, 0x0F, 0x01},
              {1, 7, 0x40},
              repeat(9, 32)}),
         "Key's algorithm type is not supported. Algorithm id: 22", algorithm},
        {"RSA sign-only", PKT_PUBLIC_KEY, key_body(4, 3), nullptr, nullptr},
        {"RSA encrypt-only", PKT_PUBLIC_KEY, key_body(4, 2),
         "Key's algorithm type is not supported. Algorithm id: 2", algorithm},
        {"Elgamal", PKT_PUBLIC_KEY, key_body(4, 16),
         "Key's algorithm type is not supported. Algorithm id: 16", algorithm},
        {"ECDH subkey", PKT_PUBLIC_SUBKEY, ecdh_subkey_body(),
         "Key's algorithm type is not supported. Algorithm id: 18", algorithm},
        // Judged by the fixed fields before the length: a long body of another algorithm is
        // dropped for its algorithm.
        {"Elgamal of 5000 octets", PKT_PUBLIC_KEY, key_body(4, 16, 2048, repeat(7, 4800)),
         "Key's algorithm type is not supported. Algorithm id: 16", algorithm},
        {"RSA body of 4096 octets", PKT_PUBLIC_KEY, key_body(4, 1, 2048, repeat(7, 4096 - 269)),
         nullptr, nullptr},
        {"RSA body of 4097 octets", PKT_PUBLIC_KEY, key_body(4, 1, 2048, repeat(7, 4097 - 269)),
         "The length of key packet is too long. Packet length: 0x00001001", data},
        {"length 11", PKT_PUBLIC_KEY, cat({{4}, be(kKeyTime, 4), {1}, {0, 8, 1, 0, 1}}),
         "The length of key packet is too short. Packet length: 0x0000000a", data},
        {"length 0",
         PKT_PUBLIC_KEY,
         {},
         "The length of key packet is too short. Packet length: 0x00000000",
         data},
        {"modulus 4097 bits", PKT_PUBLIC_KEY, key_body(4, 1, 4097),
         "Big integer data is too long, bytes count: 0x201.", data},
        {"modulus 8192 bits", PKT_PUBLIC_KEY, key_body(4, 1, 8192),
         "Big integer data is too long, bytes count: 0x400.", data},
        {"subkey of 8192 bits", PKT_PUBLIC_SUBKEY, key_body(4, 1, 8192),
         "Big integer data is too long, bytes count: 0x400.", data},
        {"modulus 16385 bits", PKT_PUBLIC_KEY,
         cat({{4}, be(kKeyTime, 4), {1}, {0x40, 0x01}, repeat(0, 10)}),
         "Big integer data is too long, nbits count: 0x4001.", data},
        // The lengths of the MPIs are checked against the packet's before anything is read.
        {"exponent beyond the packet", PKT_PUBLIC_KEY,
         cat({{4}, be(kKeyTime, 4), {1}, kMod2048, {0, 17, 1}}),
         "Big integer data is beyond the key packet, bytes count: 0x3, left length: 0x1.", data},
        {"exponent header beyond the packet", PKT_PUBLIC_KEY,
         cat({{4}, be(kKeyTime, 4), {1}, kMod2048, {0}}),
         "Big integer header is beyond the key packet, left length: 0x1.", data},
        {"modulus beyond the packet", PKT_PUBLIC_KEY,
         cat({{4}, be(kKeyTime, 4), {1}, {0x08, 0x00}, repeat(0xC1, 10)}), nullptr, data},
    };
    for (const KeyCase &c : cases) {
        TestHost host;
        // A following user id shows where the stream stands after the key.
        ParsedPackets parsed(host, cat({packet(c.type, c.body), kTrailerUid}));
        // Whether the key is kept or dropped, the parse itself succeeds.
        EXPECT_EQ(parsed.rc, 0u) << c.name;
        if (c.message != nullptr) {
            EXPECT_TRUE(logged_text(host, c.message)) << c.name;
        }
        if (c.dropped != nullptr) {
            // The user id belongs to the dropped key's block.
            EXPECT_TRUE(parsed.packets.empty()) << c.name;
            EXPECT_TRUE(host.logged(0, c.dropped)) << c.name;
            EXPECT_TRUE(logged_text(host, "skip public key.")) << c.name;
            continue;
        }
        // A kept key comes back first, then the trailing user id, under the same tag it was framed
        // with.
        ASSERT_EQ(parsed.types(), (Types{c.type, PKT_USER_ID})) << c.name;
        const PELLAX_PUBLIC_KEY *pk = parsed.at<PELLAX_PUBLIC_KEY>(0);
        EXPECT_EQ(pk->version, 4) << c.name;
        // Octet 5 of the body is the algorithm, after the version (1 octet) and the creation time
        // (4).
        EXPECT_EQ(pk->algorithm, c.body[5]) << c.name;
        EXPECT_EQ(pk->timestamp, kKeyTime) << c.name;
        // Parsing leaves the key id, the usage and the validity flag at zero.
        EXPECT_EQ(pk->keyid[0] | pk->keyid[1] | pk->key_usage | pk->is_valid, 0u) << c.name;
        // The whole body stays with the key, trailing octets too: its id hashes them.
        ASSERT_EQ(pk->body_length, c.body.size()) << c.name;
        EXPECT_EQ(Bytes(pk->body, pk->body + pk->body_length), c.body) << c.name;
    }
}

TEST(PublicKey, MaterialAsInThePacket) {
    TestHost host;
    // The second key's modulus is 1 bit, so its slot must still hold one octet.
    ParsedPackets parsed(host, cat({packet(PKT_PUBLIC_KEY, key_body(4, 1, 4096)),
                                    packet(PKT_PUBLIC_KEY, key_body(4, 1, 1))}));
    ASSERT_EQ(parsed.types(), (Types{PKT_PUBLIC_KEY, PKT_PUBLIC_KEY}));
    const PELLAX_PUBLIC_KEY *big = parsed.at<PELLAX_PUBLIC_KEY>(0);
    const Bytes modulus = mpi(4096);
    ASSERT_EQ(big->key_material[0].len, 512u);
    // The comparison starts two octets into the MPI, past its bit count: slots hold only the value
    // octets, 512 of them for 4096 bits.
    EXPECT_EQ(std::memcmp(big->key_material[0].data, modulus.data() + 2, 512), 0);
    ASSERT_EQ(big->key_material[1].len, 3u);
    // The exponent keeps its three octets {1, 0, 1}. RSA fills only slots 0 and 1.
    EXPECT_EQ(Bytes(big->key_material[1].data, big->key_material[1].data + 3), (Bytes{1, 0, 1}));
    EXPECT_EQ(big->key_material[2].len | big->key_material[3].len, 0u);
    EXPECT_EQ(parsed.at<PELLAX_PUBLIC_KEY>(1)->key_material[0].len, 1u);
}

TEST(PublicKey, TruncatedBody) {
    const Bytes full = packet(PKT_PUBLIC_KEY, key_body());
    // The cuts run from 3 octets through the fixed fields and the MPIs to one octet short. Each
    // fails with no packet, unlike a whole but unusable key, which is dropped with rc 0.
    for (size_t cut : {size_t{3}, size_t{6}, size_t{8}, size_t{9}, size_t{100}, full.size() - 4,
                       full.size() - 1}) {
        TestHost host;
        ParsedPackets parsed(host, Bytes(full.begin(), full.begin() + cut));
        EXPECT_NE(parsed.rc, 0u) << cut;
        EXPECT_TRUE(parsed.packets.empty()) << cut;
    }
}

// An ECDSA or EdDSA key body: the curve OID with its length octet, then the point as an MPI.
Bytes curve_key_body(uint8_t algorithm, const Bytes &oid, const Bytes &point) {
    // The bit count is 8 per octet minus the leading zero bits of the first octet. ed25519_point's
    // 33 octets, starting 0x40, give 264 − 1 = 263; point(32), starting 0x04, gives 65 · 8 − 5 =
    // 515.
    uint32_t bits = static_cast<uint32_t>(point.size()) * 8;
    // The loop stops at the first set bit. It also stops when the mask shifts out to 0 after eight
    // steps (an all-zero first octet takes off 8), and at once for an empty point.
    for (uint8_t mask = 0x80; !point.empty() && (point[0] & mask) == 0 && mask != 0; mask >>= 1) {
        --bits;
    }
    // The layout is: version 4, creation time, algorithm, OID length octet, OID, two-octet bit
    // count, then the point.
    return cat({{4},
                be(kKeyTime, 4),
                {algorithm, static_cast<uint8_t>(oid.size())},
                oid,
                be(bits, 2),
                point});
}

// An uncompressed point of this many octets per coordinate.
Bytes point(size_t coordinate) {
    // A 0x04 prefix followed by two coordinates, so point(32) is 65 octets. The filler value is
    // never checked by the parser.
    Bytes out(1 + 2 * coordinate, 0x3C);
    out[0] = 0x04;
    return out;
}

Bytes ed25519_point() {
    // A 0x40 prefix and 32 octets, giving the 33-octet slot the Ed25519 case expects.
    Bytes out(33, 0x5D);
    out[0] = 0x40;
    return out;
}

const Bytes kP256Oid = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
const Bytes kEd25519Oid = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xDA, 0x47, 0x0F, 0x01};

TEST(PublicKey, EveryAlgorithmAndCurve) {
    const struct {
        const char *name;
        Bytes body;
        int curve;
        std::vector<uint32_t> slots;  // octets of each key_material slot
    } cases[] = {
        {"RSA", key_body(4, 1, 3072), PELLAX_CURVE_NONE, {384, 3, 0, 0}},
        {"RSA sign-only", key_body(4, 3, 2048), PELLAX_CURVE_NONE, {256, 3, 0, 0}},
        {"DSA 1024",
         cat({{4}, be(kKeyTime, 4), {17}, mpi(1024), mpi(160), mpi(1023), mpi(1022)}),
         PELLAX_CURVE_NONE,
         {128, 20, 128, 128}},
        {"DSA 3072",
         cat({{4}, be(kKeyTime, 4), {17}, mpi(3072), mpi(256), mpi(3071), mpi(3000)}),
         PELLAX_CURVE_NONE,
         {384, 32, 384, 375}},
        {"NIST P-256",
         curve_key_body(19, kP256Oid, point(32)),
         PELLAX_CURVE_NIST_P256,
         {65, 0, 0, 0}},
        {"NIST P-384",
         curve_key_body(19, {0x2B, 0x81, 0x04, 0x00, 0x22}, point(48)),
         PELLAX_CURVE_NIST_P384,
         {97, 0, 0, 0}},
        {"NIST P-521",
         curve_key_body(19, {0x2B, 0x81, 0x04, 0x00, 0x23}, point(66)),
         PELLAX_CURVE_NIST_P521,
         {133, 0, 0, 0}},
        {"brainpoolP256r1",
         curve_key_body(19, {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07}, point(32)),
         PELLAX_CURVE_BRAINPOOL_P256R1,
         {65, 0, 0, 0}},
        {"brainpoolP384r1",
         curve_key_body(19, {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B}, point(48)),
         PELLAX_CURVE_BRAINPOOL_P384R1,
         {97, 0, 0, 0}},
        {"brainpoolP512r1",
         curve_key_body(19, {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D}, point(64)),
         PELLAX_CURVE_BRAINPOOL_P512R1,
         {129, 0, 0, 0}},
        {"secp256k1",
         curve_key_body(19, {0x2B, 0x81, 0x04, 0x00, 0x0A}, point(32)),
         PELLAX_CURVE_SECP256K1,
         {65, 0, 0, 0}},
        {"Ed25519",
         curve_key_body(22, kEd25519Oid, ed25519_point()),
         PELLAX_CURVE_ED25519,
         {33, 0, 0, 0}},
        // The parser takes the form as it stands; the values' checks come with verification.
        {"P-256 with a short point",
         curve_key_body(19, kP256Oid, point(10)),
         PELLAX_CURVE_NIST_P256,
         {21, 0, 0, 0}},
    };
    // Worked numbers: DSA 3072 has y of 3000 bits, giving 375 octets, and q of 256 bits, giving
    // 32. A curve key puts its whole point in slot 0: P-521 gives 1 + 2 · 66 = 133, and a
    // 10-octet-coordinate P-256 point still gives 21.
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, cat({packet(PKT_PUBLIC_KEY, c.body), kTrailerUid}));
        ASSERT_EQ(parsed.types(), (Types{PKT_PUBLIC_KEY, PKT_USER_ID})) << c.name;
        const PELLAX_PUBLIC_KEY *pk = parsed.at<PELLAX_PUBLIC_KEY>(0);
        EXPECT_EQ(pk->algorithm, c.body[5]) << c.name;
        // The curve comes from the OID and the algorithm together (19 or 22). The same OID under
        // the other algorithm is not matched, per the next test.
        EXPECT_EQ(pk->curve, c.curve) << c.name;
        for (size_t slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(pk->key_material[slot].len, c.slots[slot]) << c.name << " slot " << slot;
        }
        ASSERT_EQ(pk->body_length, c.body.size()) << c.name;
        EXPECT_EQ(Bytes(pk->body, pk->body + pk->body_length), c.body) << c.name;
    }
    // The point is the packet's integer, its first octet included.
    TestHost host;
    ParsedPackets parsed(host,
                         packet(PKT_PUBLIC_KEY, curve_key_body(22, kEd25519Oid, ed25519_point())));
    ASSERT_EQ(parsed.types(), (Types{PKT_PUBLIC_KEY}));
    const PELLAX_BIGINT &ed = parsed.at<PELLAX_PUBLIC_KEY>(0)->key_material[0];
    EXPECT_EQ(Bytes(ed.data, ed.data + ed.len), ed25519_point());
}

// A curve outside the table (for the key's algorithm) keeps the key with its curve NONE, so a
// signature by it is named as not supported; an OID or point the body cannot hold drops the key
// (and its block), never the parse.
TEST(PublicKey, CurveOids) {
    const char *data = "Key data is not usable.";
    const struct {
        const char *name;
        Bytes body;
        const char *message;
        const char *dropped;  // null: kept with curve NONE
    } cases[] = {
        {"an OID outside the table", curve_key_body(19, {0x2B, 0x81, 0x04, 0x00, 0x21}, point(28)),
         "Key's curve is not supported. Algorithm id: 19, OID: 2B81040021 (5 octets).", nullptr},
        {"Ed25519 under ECDSA", curve_key_body(19, kEd25519Oid, ed25519_point()),
         "Key's curve is not supported. Algorithm id: 19, OID: 2B06010401DA470F01 (9 octets).",
         nullptr},
        {"P-256 under EdDSA", curve_key_body(22, kP256Oid, point(32)),
         "Key's curve is not supported. Algorithm id: 22, OID: 2A8648CE3D030107 (8 octets).",
         nullptr},
        {"a P-256 OID one octet short",
         curve_key_body(19, Bytes(kP256Oid.begin(), kP256Oid.end() - 1), point(32)), nullptr,
         nullptr},
        {"a long OID", curve_key_body(19, repeat(0x2B, 40), point(32)),
         "Key's curve is not supported. Algorithm id: 19, OID: "
         "2B2B2B2B2B2B2B2B2B2B2B2B2B2B2B2B... (40 octets).",
         nullptr},
        {"OID length 0", cat({{4}, be(kKeyTime, 4), {19, 0}, mpi(520)}),
         "Key's curve is not supported. Algorithm id: 19, OID:  (0 octets).", nullptr},
        {"OID length 0xFF", cat({{4}, be(kKeyTime, 4), {22, 0xFF}, repeat(0x2B, 255), mpi(263)}),
         nullptr, nullptr},
        {"OID beyond the packet", cat({{4}, be(kKeyTime, 4), {22, 9}, repeat(0x2B, 6)}),
         "Curve OID is beyond the key packet, length: 0x9, left length: 0x6.", data},
        {"OID 0xFF beyond the packet", cat({{4}, be(kKeyTime, 4), {22, 0xFF}, repeat(0x2B, 200)}),
         "Curve OID is beyond the key packet, length: 0xff, left length: 0xc8.", data},
        {"no point after the OID", cat({{4}, be(kKeyTime, 4), {22, 9}, kEd25519Oid, {0x01}}),
         "Big integer header is beyond the key packet, left length: 0x1.", data},
        {"point beyond the packet",
         cat({{4}, be(kKeyTime, 4), {22, 9}, kEd25519Oid, {0x01, 0x07}, repeat(0x40, 20)}),
         "Big integer data is beyond the key packet, bytes count: 0x21, left length: 0x14.", data},
        {"DSA with three values", cat({{4}, be(kKeyTime, 4), {17}, mpi(1024), mpi(160), mpi(1023)}),
         "Big integer header is beyond the key packet, left length: 0x0.", data},
    };
    // Each case runs once as a primary key and once as a subkey. rc is 0 either way.
    for (const auto &c : cases) {
        for (uint8_t type : {PKT_PUBLIC_KEY, PKT_PUBLIC_SUBKEY}) {
            TestHost host;
            ParsedPackets parsed(host, cat({packet(type, c.body), kTrailerUid}));
            EXPECT_EQ(parsed.rc, 0u) << c.name;
            if (c.message != nullptr) {
                EXPECT_TRUE(logged_text(host, c.message)) << c.name;
            }
            if (c.dropped != nullptr) {
                EXPECT_TRUE(parsed.packets.empty()) << c.name;
                EXPECT_TRUE(host.logged(0, c.dropped)) << c.name;
                // A key dropped for its OID or point leaves no allocated block behind.
                EXPECT_EQ(host.live_blocks, 0) << c.name;
                continue;
            }
            ASSERT_EQ(parsed.types(), (Types{type, PKT_USER_ID})) << c.name;
            const PELLAX_PUBLIC_KEY *pk = parsed.at<PELLAX_PUBLIC_KEY>(0);
            // A key kept with an unknown curve still has its point in slot 0 and its whole body.
            // In "a long OID" the log shows only the first 16 OID octets followed by "...".
            EXPECT_EQ(pk->curve, PELLAX_CURVE_NONE) << c.name;
            EXPECT_NE(pk->key_material[0].len, 0u) << c.name;
            EXPECT_EQ(pk->body_length, c.body.size()) << c.name;
        }
    }
}

/* ---- user ids ---------------------------------------------------------------------------- */

TEST(UserId, Lengths) {
    const struct {
        size_t length;
        PELLAX_ERROR_CODE rc;
    } cases[] = {{0, 0}, {1, 0}, {255, 0}, {256, 102}, {8000, 102}};
    for (const auto &c : cases) {
        TestHost host;
        const std::string name(c.length, 'u');
        ParsedPackets parsed(host, user_id(name));
        ASSERT_EQ(parsed.rc, c.rc) << c.length;
        if (c.rc != 0) {
            EXPECT_TRUE(parsed.packets.empty());
            EXPECT_TRUE(logged_text(host, "parse_user_id error."));
            continue;
        }
        const PELLAX_USER_ID *uid = parsed.at<PELLAX_USER_ID>(0);
        EXPECT_EQ(uid->length, c.length);
        // The name is NUL-terminated, so std::string reads all of it when it holds no NUL.
        EXPECT_EQ(std::string(uid->name), name);
        // A plain user id carries neither an attribute array nor a copy of attribute data.
        EXPECT_EQ(uid->attributes, nullptr);
        EXPECT_EQ(uid->attribute_data, nullptr);
    }
}

TEST(UserId, OctetsStoredUnchanged) {
    TestHost host;
    const Bytes octets{'a', 0x00, 0xFF, '\n', 'z'};
    ParsedPackets parsed(host, packet(PKT_USER_ID, octets));
    ASSERT_EQ(parsed.rc, 0u);
    const PELLAX_USER_ID *uid = parsed.at<PELLAX_USER_ID>(0);
    ASSERT_EQ(uid->length, 5u);
    // The octets, NUL, 0xFF and newline included, are copied as they stand. length, not strlen,
    // gives the size, since strlen would stop at the second octet.
    EXPECT_EQ(std::memcmp(uid->name, octets.data(), 5), 0);
    // A terminator is still written one past the length.
    EXPECT_EQ(uid->name[5], '\0');
}

TEST(UserId, Truncated) {
    TestHost host;
    // Ten octets are declared and two present. The parse fails with 114 and a read error; it does
    // not drop the packet.
    ParsedPackets parsed(host, {0xCD, 10, 'a', 'b'});
    EXPECT_EQ(parsed.rc, 114u);
    EXPECT_TRUE(host.logged(114, "Can't read enough user id data, pellax_iobuf_get error."));
}

/* ---- user attributes --------------------------------------------------------------------- */

// One attribute subpacket: a length of the given form, the type, the data.
Bytes attrib(uint8_t type, const Bytes &data, int form = 1) {
    // The subpacket length counts the type octet, so it is the data size plus 1.
    const uint32_t length = static_cast<uint32_t>(data.size()) + 1;
    Bytes head;
    if (form == 1) {
        // The one-octet form holds lengths up to 191; the cast keeps only the low octet of
        // anything larger.
        head = {static_cast<uint8_t>(length)};
    } else if (form == 2) {
        // Two-octet form, e.g. 301: 301 − 192 = 109 gives {192 + 0, 109}. The first octet carries
        // the high bits above 192.
        head = {static_cast<uint8_t>(192 + ((length - 192) >> 8)),
                static_cast<uint8_t>((length - 192) & 0xFF)};
    } else {
        // Five-octet form: 255, then the length as four big-endian octets.
        head = cat({{255}, be(length, 4)});
    }
    return cat({head, {type}, data});
}

// An image subpacket: header length, header version, encoding, the rest of a 16-octet
// header, then size octets of picture.
Bytes image(uint16_t header_length, uint8_t version, uint8_t encoding, size_t size, int form = 1) {
    // The header length goes low octet first, as an image header lays it out. The header version
    // and the encoding follow, and resize pads the header to 16 octets with zeros.
    Bytes data{static_cast<uint8_t>(header_length & 0xFF), static_cast<uint8_t>(header_length >> 8),
               version, encoding};
    data.resize(16, 0);
    Bytes picture = repeat(0xD8, size);
    return attrib(1, cat({data, picture}), form);
}

TEST(Attribute, Descriptions) {
    // Two entries; their description counts them and gives the whole body size.
    const Bytes two = cat({image(16, 1, 1, 10), attrib(7, {1, 2, 3})});
    const struct {
        const char *name;
        Bytes body;
        uint32_t count;
        std::string description;
    } cases[] = {
        {"jpeg image", image(16, 1, 1, 1000, 2), 1, "[jpeg image of size 1000]"},
        {"image in a five-octet length", image(16, 1, 1, 40, 5), 1, "[jpeg image of size 40]"},
        {"other encoding", image(16, 1, 9, 5), 1, "[unknown image of size 5]"},
        {"header version 2", image(16, 2, 1, 5), 1, "[unknown image of size 5]"},
        {"two subpackets", two, 2, "[2 attributes of size " + std::to_string(two.size()) + "]"},
        {"empty body", {}, 0, "[bad attribute packet of size 0]"},
        {"unknown type", attrib(2, repeat(1, 30)), 1, "[unknown attribute of size 30]"},
        {"image of two octets", attrib(1, {3, 0}), 1, "[invalid image]"},
        {"image header of three octets", attrib(1, {3, 0, 1}), 1, "[invalid image]"},
        {"image header beyond the data", image(200, 1, 1, 10), 1, "[invalid image]"},
        {"image header and no picture", image(16, 1, 1, 0), 1, "[invalid image]"},
        {"subpacket beyond the body", {50, 1, 2, 3}, 0, "[bad attribute packet of size 4]"},
        {"two-octet length cut", {200}, 0, "[bad attribute packet of size 1]"},
        {"five-octet length cut", {255, 0, 0, 1}, 0, "[bad attribute packet of size 4]"},
        // A subpacket of length 0 has no type: the split ends, earlier entries stay.
        {"empty subpacket after one", cat({attrib(2, {1}), {0}, attrib(2, {1})}), 1,
         "[unknown attribute of size 1]"},
        {"empty subpacket first", {0, 2, 2, 1}, 0, "[bad attribute packet of size 4]"},
        {"empty five-octet subpacket", {255, 0, 0, 0, 0}, 0, "[bad attribute packet of size 5]"},
    };
    // An attribute packet comes back as a user id record whose name is a bracketed description.
    // Worked: the jpeg case uses the two-octet form for 1000 + 16 + 1 = 1017, i.e. {195, 57}, and
    // its description gives the picture size 1000 without the 16-octet header. A header longer
    // than the data, or no picture, reads "[invalid image]".
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, cat({packet(PKT_ATTRIBUTE, c.body), kTrailerUid}));
        ASSERT_EQ(parsed.rc, 0u) << c.name;
        ASSERT_EQ(parsed.types(), (Types{PKT_USER_ID, PKT_USER_ID})) << c.name;
        const PELLAX_USER_ID *uid = parsed.at<PELLAX_USER_ID>(0);
        EXPECT_EQ(std::string(uid->name), c.description) << c.name;
        EXPECT_EQ(uid->length, c.description.size()) << c.name;
        EXPECT_EQ(uid->attribute_count, c.count) << c.name;
        EXPECT_EQ(uid->attribute_length, c.body.size()) << c.name;
        // The attribute array exists exactly when at least one entry was split off.
        EXPECT_EQ(uid->attributes == nullptr, c.count == 0) << c.name;
        // An empty body leaves attribute_data unchecked.
        if (!c.body.empty()) {
            ASSERT_NE(uid->attribute_data, nullptr);
            EXPECT_EQ(std::memcmp(uid->attribute_data, c.body.data(), c.body.size()), 0) << c.name;
        }
    }
}

TEST(Attribute, EntriesPointIntoTheBody) {
    TestHost host;
    // The three entries use the one-, two- and five-octet length forms.
    const Bytes body =
        cat({attrib(1, {9, 8, 7}), attrib(0x65, repeat(4, 300), 2), attrib(3, {5}, 5)});
    ParsedPackets parsed(host, packet(PKT_ATTRIBUTE, body));
    ASSERT_EQ(parsed.rc, 0u);
    const PELLAX_USER_ID *uid = parsed.at<PELLAX_USER_ID>(0);
    ASSERT_EQ(uid->attribute_count, 3u);
    const struct {
        uint8_t type;
        size_t offset;
        uint32_t length;
    } expect[] = {{1, 2, 3}, {0x65, 5 + 3, 300}, {3, 308 + 6, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(uid->attributes[i].type, expect[i].type) << i;
        // Entries point into the record's own copy of the body, not into separate buffers.
        EXPECT_EQ(uid->attributes[i].data, uid->attribute_data + expect[i].offset) << i;
        EXPECT_EQ(uid->attributes[i].length, expect[i].length) << i;
    }
}

TEST(Attribute, TruncatedBody) {
    TestHost host;
    // Tag 17 with a five-octet length of 0xFFFFFFFF and only 5000 octets. The parse fails with
    // 114.
    ParsedPackets parsed(host, cat({{0xD1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, repeat(1, 5000)}));
    EXPECT_EQ(parsed.rc, 114u);
    EXPECT_TRUE(parsed.failed.empty());
    EXPECT_TRUE(logged_text(host, "parse_attribute error."));
}

/* ---- trust ------------------------------------------------------------------------------- */

TEST(Trust, Bodies) {
    const struct {
        Bytes body;
        bool record;
        uint32_t value;
        uint32_t flags;
    } cases[] = {
        {{}, false, 0, 0},
        {{0x06}, true, 6, 0},
        {{0x05, 0x83}, true, 5, 0},
        {{0x05, 0x03}, true, 5, 3},
        {{0x78, 0x03, 0x01}, true, 0x78, 0},
    };
    // The first octet is the trust value. A second octet of 0x03 sets cache_flags to 3, 0x83
    // leaves them 0, and a three-octet body keeps only the value.
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, cat({packet(PKT_RING_TRUST, c.body), kTrailerUid}));
        ASSERT_EQ(parsed.types(), (Types{PKT_RING_TRUST, PKT_USER_ID})) << c.body.size();
        const PELLAX_TRUST *trust = parsed.at<PELLAX_TRUST>(0);
        ASSERT_EQ(trust != nullptr, c.record);
        if (trust != nullptr) {
            EXPECT_EQ(trust->trust_value, c.value);
            EXPECT_EQ(trust->cache_flags, c.flags);
        }
    }
}

TEST(Trust, Truncated) {
    // Each declares one octet more than follows: 1 with none, 2 with one, 3 with two.
    for (const Bytes &data : {Bytes{0xCC, 1}, Bytes{0xCC, 2, 5}, Bytes{0xCC, 3, 5, 0}}) {
        TestHost host;
        ParsedPackets parsed(host, data);
        EXPECT_NE(parsed.rc, 0u);
        EXPECT_TRUE(logged_text(host, "parse_trust error."));
    }
}

/* ---- signatures -------------------------------------------------------------------------- */

const Bytes kCreated = subpkt(2, be(0x60000000, 4));
// An issuer subpacket of eight octets. It is read as keyid 0x01020304 and 0x05060708.
const Bytes kIssuer = subpkt(16, {1, 2, 3, 4, 5, 6, 7, 8});
// Version 3 signatures carry the issuer in fixed fields, so these octets go in as they are.
const Bytes kV3Issuer = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};

// True when any line was logged at error level, whatever its text.
bool logged_error(const TestHost &host) {
    return std::any_of(host.logs.begin(), host.logs.end(),
                       [](const LogLine &l) { return l.level == PELLAX_LOG_ERROR; });
}

// A signature packet's fate: kept (cause 0), or dropped for a cause that carries this code.
struct SigCase {
    const char *name;
    Bytes body;
    // 0 when the signature is kept. Otherwise it is the code that must appear in the skip line.
    PELLAX_ERROR_CODE cause;
    const char *message;  // a line the case must log, or null
};

// Every body here is whole inside its packet: a signature the library cannot use is consumed,
// logged and dropped, and the packet after it is read.
TEST(Signature, Table) {
    // A notation with 9992 data octets needs the five-octet form: 5 + 1 + 9992 = 9998. A type-only
    // subpacket {1, 0x55} brings the area to 10000 octets. One octet more gives 0x2711 and a drop.
    const Bytes area10000 = cat({subpkt(20, repeat(0, 9992)), {1, 0x55}});
    // A version 3 body has 19 fixed octets: version, hashed length 5, class, time (4), issuer (8),
    // two algorithm octets and two hash octets. A cut to 18 octets is too short; 20 leaves one
    // octet for a two-octet bit count, hence "too short: 0x00000001".
    const Bytes v3 = sig_v3_body(0x00, 0x60000000, kV3Issuer);
    // Worked cases: the version 3 reader takes the octet after the version as its hashed length
    // and finds 19 in a version 4 layout. Version 6 uses four-octet area counts, two hash octets,
    // then a salt length and salt. The 16-octet body {4, 0, 1, 8, 0, 0, 0, 0, 1, 2, 0, 8, 1, 0, 0,
    // 0} has empty areas, a one-octet value and trailing zeros, and is kept; cut to 15 it is
    // dropped. A length of 0xC0, 0x00 decodes to (0xC0 − 192) · 256 + 0 + 192 = 192 with one octet
    // left.
    const SigCase cases[] = {
        {"plain", sig_body(kCreated, kIssuer), 0, nullptr},
        {"version 3 laid out as version 4", sig_body(kCreated, kIssuer, 1, mpi(2047), 3), 102,
         "Hashed data length of version 3 signature is not 5, length: 19."},
        {"version 2", sig_body(kCreated, kIssuer, 1, mpi(2047), 2), 102,
         "Signature is not supported, version: 2."},
        {"version 5", sig_body(kCreated, kIssuer, 1, mpi(2047), 5), 102,
         "Signature is not supported, version: 5."},
        {"version 6 over RSA",
         cat({{6, 0, 1, 8},
              be(6, 4),
              kCreated,
              be(0, 4),
              {0xAB, 0xCD, 16},
              repeat(7, 16),
              mpi(2047)}),
         0, nullptr},
        {"version 6, salt past the packet",
         cat({{6, 0, 1, 8}, be(6, 4), kCreated, be(0, 4), {0xAB, 0xCD, 32}, repeat(7, 16)}), 102,
         "Signature salt of 0x20 octets is too long, left length: 0x10."},
        {"version 6, salt over 32 octets",
         cat({{6, 0, 1, 8},
              be(6, 4),
              kCreated,
              be(0, 4),
              {0xAB, 0xCD, 33},
              repeat(7, 33),
              mpi(2047)}),
         102, nullptr},
        {"version 6, hashed count past the packet",
         cat({{6, 0, 1, 8},
              be(0x2000, 4),
              kCreated,
              be(0, 4),
              {0xAB, 0xCD, 16},
              repeat(7, 16),
              mpi(2047)}),
         102, "Signature data is too short."},
        {"version 6, hashed count over the limit",
         cat({{6, 0, 1, 8},
              be(0x10006, 4),
              kCreated,
              be(0, 4),
              {0xAB, 0xCD, 16},
              repeat(7, 16),
              mpi(2047)}),
         102, "Length of the extra data is too long, Extra data length: 0x10006."},
        {"version 6 Ed25519, signature one octet short",
         cat({{6, 0, 27, 10},
              be(6, 4),
              kCreated,
              be(0, 4),
              {0xAB, 0xCD, 32},
              repeat(7, 32),
              repeat(5, 63)}),
         102, "Signature data error, data is too short: 0x0000003f."},
        {"version 255", Bytes{0xFF}, 102, "Signature is not supported, version: 255."},
        {"empty body", {}, 102, "Packet is too short, length is 0x00000000."},
        {"15 octets", Bytes{4, 0, 1, 8, 0, 0, 0, 0, 1, 2, 0, 8, 1, 0, 0}, 102,
         "Packet is too short, length is 0x0000000f."},
        {"16 octets, empty areas", Bytes{4, 0, 1, 8, 0, 0, 0, 0, 1, 2, 0, 8, 1, 0, 0, 0}, 0,
         nullptr},
        {"hashed area of 10000", sig_body(area10000, {}), 0, nullptr},
        {"hashed area of 10001", sig_body(cat({area10000, {0}}), {}), 102,
         "Length of the extra data is too long, Extra data length: 0x2711."},
        {"unhashed area of 10001", sig_body({}, cat({area10000, {0}})), 102, nullptr},
        {"creation time of 3 octets", sig_body(subpkt(2, {1, 2, 3}), {}), 115,
         "Create message's length is error."},
        {"unhashed creation time of 3 octets", sig_body({}, subpkt(2, {1, 2, 3})), 115,
         "Parse signature unhashed data error, data length: 0x00000005."},
        {"expiration of 3 octets", sig_body(subpkt(3, {1, 2, 3}), {}), 115,
         "Invalid expire date sub packet."},
        {"key expiration of 3 octets", sig_body({}, subpkt(9, {1, 2, 3})), 115,
         "Invalid expire date sub packet."},
        {"issuer of 7 octets", sig_body({}, subpkt(16, repeat(1, 7))), 115,
         "Invalid issuer sub packet."},
        {"subpacket beyond its area", sig_body({10, 2, 0, 0}, {}), 115,
         "Sub packet is too short, buffer length: 0x00000003, length data: 0x0000000a."},
        {"two-octet subpacket length cut", sig_body(cat({kCreated, {0xC0, 0x00, 0x05}}), {}), 115,
         "Sub packet is too short, buffer length: 0x00000001, length data: 0x000000c0."},
        {"two-octet subpacket length alone", sig_body(cat({kCreated, {0xC0}}), {}), 115,
         "Sub packet is too short."},
        {"five-octet subpacket length cut", sig_body({}, {0xFF, 0, 0, 0}), 115,
         "Sub packet is too short."},
        {"empty subpacket", sig_body(cat({kCreated, {0x00}}), {}), 115, "Sub packet is too short."},
        {"empty five-octet subpacket", sig_body({}, {0xFF, 0, 0, 0, 0}), 115, nullptr},
        {"value beyond the packet", cat({sig_body({}, {}, 1, {0x08, 0x00}), repeat(1, 100)}), 102,
         "Length of the data is too long, length is: 0x100."},
        {"value of 4097 bits", sig_body({}, {}, 1, mpi(4097)), 102,
         "Length of the data is too long, length is: 0x201."},
        {"value of 8192 bits", sig_body({}, {}, 1, mpi(8192)), 102,
         "Length of the data is too long, length is: 0x400."},
        {"value of 0 bits", sig_body({}, {}, 1, {0, 0, 0, 0, 0, 0}), 102,
         "Signature data error, data is too short: 0x00000000."},
        {"value of 4096 bits", sig_body({}, {}, 1, mpi(4096)), 0, nullptr},
        {"trailing octets", cat({sig_body(kCreated, {}), {1, 2, 3, 4}}), 0, nullptr},
        // The hashed area takes all that is left, so the unhashed count would lie beyond.
        {"no room for the unhashed count", Bytes{4, 0, 1, 8, 0, 10, 3, 2, 0, 0, 0, 0, 5, 9, 0, 0},
         102, "Length of the packet is too short, packet length: 0x00000000."},
        {"hashed area beyond the packet", Bytes{4, 0, 1, 8, 0, 11, 3, 2, 0, 0, 0, 0, 5, 9, 0, 0},
         102, "Signature data is too short."},
        {"nothing after the areas", Bytes{4, 0, 1, 8, 0, 6, 5, 2, 0, 0, 0, 0, 0, 0, 0, 0}, 102,
         "Length of the packet is too short, packet length: 0x00000002."},
        {"version 3", v3, 0, nullptr},
        {"version 3, trailing octets", cat({v3, {1, 2}}), 0, nullptr},
        {"version 3, key algorithm 0", sig_v3_body(0x00, 1, kV3Issuer, 0, {}), 0, nullptr},
        {"version 3, hashed length 4", sig_v3_body(0x00, 1, kV3Issuer, 1, mpi(2047), 4), 102,
         "Hashed data length of version 3 signature is not 5, length: 4."},
        {"version 3 of 18 octets", Bytes(v3.begin(), v3.begin() + 18), 102,
         "Packet is too short, length is 0x00000012."},
        {"version 3 without a value", Bytes(v3.begin(), v3.begin() + 20), 102,
         "Signature data error, data is too short: 0x00000001."},
        {"version 3, value of 4097 bits", sig_v3_body(0x00, 1, kV3Issuer, 1, mpi(4097)), 102,
         "Length of the data is too long, length is: 0x201."},
    };
    // Every case returns 0. A dropped signature logs a skip line at level 0 with its version,
    // cause code and body length, and the user id after it is still read.
    for (const SigCase &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, cat({packet(PKT_SIGNATURE, c.body), kTrailerUid}));
        EXPECT_EQ(parsed.rc, 0u) << c.name;
        if (c.message != nullptr) {
            EXPECT_TRUE(logged_text(host, c.message)) << c.name;
        }
        if (c.cause == 0) {
            EXPECT_EQ(parsed.types(), (Types{PKT_SIGNATURE, PKT_USER_ID})) << c.name;
            continue;
        }
        EXPECT_EQ(parsed.types(), (Types{PKT_USER_ID})) << c.name;
        // An empty body has no version octet, so its skip line reports version 0.
        const int version = c.body.empty() ? 0 : c.body[0];
        EXPECT_TRUE(host.logged(0, "Skip signature packet, version: " + std::to_string(version) +
                                       ", code: " + std::to_string(c.cause) +
                                       ", length: " + std::to_string(c.body.size()) + "."))
            << c.name;
        // Information, not failure: nothing is logged as an error.
        EXPECT_FALSE(logged_error(host)) << c.name;
    }
}

// Signatures the library cannot use among those it can: each is dropped alone.
TEST(Signature, DroppedAmongKeptOnes) {
    TestHost host;
    // A version 5 certification. It is dropped, not parsed.
    const Bytes third_party = sig_body(kCreated, kIssuer, 1, mpi(2047), 5, 0x10);
    // An 8192-bit value. Its 1024 octets exceed the limit, so the signature is dropped although
    // its issuer is readable.
    const Bytes oversized = sig_body(kCreated, subpkt(16, repeat(0xBB, 8)), 1, mpi(8192), 4, 0x10);
    const Bytes self = sig_body(kCreated, subpkt(16, repeat(0xAA, 8)), 1, mpi(2047), 4, 0x13);
    ParsedPackets parsed(
        host, cat({packet(PKT_PUBLIC_KEY, key_body()), user_id("a"),
                   packet(PKT_SIGNATURE, third_party), packet(PKT_SIGNATURE, oversized),
                   packet(PKT_SIGNATURE, self), packet(PKT_PUBLIC_SUBKEY, key_body()),
                   packet(PKT_SIGNATURE, sig_body({0xFF}, {}, 1, mpi(2047), 4, 0x18)),
                   packet(PKT_SIGNATURE, sig_body(kCreated, {}, 1, mpi(2047), 4, 0x18))}));
    ASSERT_EQ(parsed.rc, 0u);
    // Of the three certifications only the self-signature survives. Of the two bindings, the one
    // with the hashed area {0xFF}, a cut five-octet subpacket length, is dropped.
    ASSERT_EQ(parsed.types(), (Types{PKT_PUBLIC_KEY, PKT_USER_ID, PKT_SIGNATURE, PKT_PUBLIC_SUBKEY,
                                     PKT_SIGNATURE}));
    // The issuer octets 0xAA show that the kept certification at index 2 is the self-signature.
    EXPECT_EQ(parsed.at<PELLAX_SIGNATURE>(2)->keyid[0], 0xAAAAAAAAu);
    EXPECT_EQ(parsed.at<PELLAX_SIGNATURE>(4)->timestamp, 0x60000000u);
}

// Only framing that does not fit the data stays an error, whatever the body holds.
TEST(Signature, BrokenFramingStaysAnError) {
    const Bytes v3 = sig_v3_body(0x00, 0x60000000, kV3Issuer);
    const struct {
        const char *name;
        Bytes data;
        PELLAX_ERROR_CODE rc;
    } cases[] = {
        {"version 5 running past the data", cat({new_header(PKT_SIGNATURE, 100), {5, 0, 1, 8}}), 7},
        {"empty version 5 body past the data", new_header(PKT_SIGNATURE, 1), 114},
        {"area over the limit, past the data",
         cat({new_header(PKT_SIGNATURE, 50), {4, 0, 1, 8, 0x30, 0x00}}), 7},
        {"bad subpacket, past the data",
         cat({new_header(PKT_SIGNATURE, 300), sig_body({5, 2, 0}, {})}), 7},
        {"version 3 cut in its fixed fields",
         cat({new_header(PKT_SIGNATURE, static_cast<uint32_t>(v3.size())),
              Bytes(v3.begin(), v3.begin() + 10)}),
         114},
        {"version 3 cut in its value",
         cat({new_header(PKT_SIGNATURE, static_cast<uint32_t>(v3.size())),
              Bytes(v3.begin(), v3.end() - 1)}),
         102},
    };
    // When the declared length runs past the data, the signature is neither consumed nor dropped.
    // Per the cases, the parse fails with 7 when the body runs out past its fixed start, with 114
    // when nothing or only part of the version 3 fixed fields can be read, and with 102 when the
    // version 3 value is cut. parse_signature logs its error each time.
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, c.data);
        EXPECT_EQ(parsed.rc, c.rc) << c.name;
        EXPECT_TRUE(parsed.packets.empty()) << c.name;
        EXPECT_TRUE(logged_text(host, "parse_signature error.")) << c.name;
    }
}

TEST(Signature, Version3Fields) {
    TestHost host;
    const Bytes value = mpi(2047, 0x3C);
    ParsedPackets parsed(host,
                         packet(PKT_SIGNATURE, sig_v3_body(0x01, 0x66554433, kV3Issuer, 1, value)));
    ASSERT_EQ(parsed.types(), (Types{PKT_SIGNATURE}));
    const PELLAX_SIGNATURE *sig = parsed.at<PELLAX_SIGNATURE>(0);
    EXPECT_EQ(sig->version, 3);
    EXPECT_EQ(sig->signature_class, 0x01);
    EXPECT_EQ(sig->timestamp, 0x66554433u);
    // The eight issuer octets split into two big-endian 32-bit halves.
    EXPECT_EQ(sig->keyid[0], 0xDEADBEEFu);
    EXPECT_EQ(sig->keyid[1], 0x01020304u);
    EXPECT_EQ(sig->key_algorithm, 1);
    EXPECT_EQ(sig->hash_algorithm, 8);
    // Version 3 signatures have no subpacket areas, so both stay null.
    EXPECT_EQ(sig->hashed_area, nullptr);
    EXPECT_EQ(sig->unhashed_area, nullptr);
    // 2047 bits round up to 256 octets; the copy starts past the two-octet bit count.
    ASSERT_EQ(sig->signature_value[0].len, 256u);
    EXPECT_EQ(std::memcmp(sig->signature_value[0].data, value.data() + 2, 256), 0);
    EXPECT_EQ(sig->expired | sig->expire_time | sig->sig_expire_time, 0u);
    // No revocation subpacket can exist here, so the reason keeps its no-reason value.
    EXPECT_EQ(sig->revocation_reason, PELLAX_REVOCATION_NO_REASON);
    EXPECT_EQ(sig->has_issuer_fingerprint, 0u);
    EXPECT_EQ(sig->embedded, nullptr);
}

TEST(Signature, Fields) {
    TestHost host;
    // A critical subpacket of unknown type 40 sits among known ones and does not cause a drop.
    const Bytes hashed = cat({kCreated, subpkt(27, {0x03}), subpkt(0x80 | 40, {1})});
    const Bytes body = sig_body(hashed, kIssuer, 1, mpi(2047), 4, 0x10);
    ParsedPackets parsed(host, packet(PKT_SIGNATURE, body));
    ASSERT_EQ(parsed.rc, 0u);
    const PELLAX_SIGNATURE *sig = parsed.at<PELLAX_SIGNATURE>(0);
    EXPECT_EQ(sig->version, 4);
    EXPECT_EQ(sig->signature_class, 0x10);
    EXPECT_EQ(sig->key_algorithm, 1);
    EXPECT_EQ(sig->hash_algorithm, 8);
    EXPECT_EQ(sig->timestamp, 0x60000000u);
    EXPECT_EQ(sig->keyid[0], 0x01020304u);
    EXPECT_EQ(sig->keyid[1], 0x05060708u);
    EXPECT_EQ(sig->expired | sig->expire_time | sig->verify_done | sig->verify_ok, 0u);
    ASSERT_NE(sig->hashed_area, nullptr);
    EXPECT_EQ(sig->hashed_area->length, hashed.size());
    // The area record is sized exactly to its octets.
    EXPECT_EQ(sig->hashed_area->capacity, hashed.size());
    EXPECT_EQ(std::memcmp(sig->hashed_area->octets, hashed.data(), hashed.size()), 0);
    ASSERT_NE(sig->unhashed_area, nullptr);
    EXPECT_EQ(sig->unhashed_area->length, kIssuer.size());
    const Bytes value = mpi(2047);
    ASSERT_EQ(sig->signature_value[0].len, 256u);
    EXPECT_EQ(std::memcmp(sig->signature_value[0].data, value.data() + 2, 256), 0);
    // An RSA signature fills only the first value slot.
    EXPECT_EQ(sig->signature_value[1].len, 0u);
}

TEST(Signature, SubpacketsOverwriteInOrder) {
    const Bytes issuer_b = subpkt(16, repeat(0xBB, 8));
    const struct {
        const char *name;
        Bytes hashed, unhashed;
        uint32_t timestamp, keyid0, expire, expired;
    } cases[] = {
        {"critical creation time", subpkt(0x82, be(77, 4)), {}, 77, 0, 0, 0},
        {"critical unknown type", subpkt(0x80 | 50, {}), {}, 0, 0, 0, 0},
        {"issuer only unhashed", {}, kIssuer, 0, 0x01020304, 0, 0},
        {"issuer in both areas", issuer_b, kIssuer, 0, 0x01020304, 0, 0},
        {"later creation time wins", cat({kCreated, subpkt(2, be(5, 4))}), {}, 5, 0, 0, 0},
        // A signature expires its lifetime after its signed creation time (the test clock reads
        // 1700000000); a key expiration subpacket never marks the signature itself.
        {"lifetime passed",
         cat({subpkt(2, be(1600000000, 4)), subpkt(3, be(86400, 4))}),
         {},
         1600000000,
         0,
         86400,
         1},
        {"lifetime running",
         cat({subpkt(2, be(1699990000, 4)), subpkt(3, be(86400, 4))}),
         {},
         1699990000,
         0,
         86400,
         0},
        {"lifetime without creation time", subpkt(3, be(86400, 4)), {}, 0, 0, 86400, 1},
        {"expiration zero", subpkt(3, be(0, 4)), {}, 0, 0, 0, 0},
        {"expiration in the future", subpkt(3, be(0xF0000000u, 4)), {}, 0, 0, 0xF0000000u, 0},
        {"key expiration", subpkt(9, be(100, 4)), {}, 0, 0, 100, 0},
        {"unhashed lifetime is ignored", {}, subpkt(3, be(100, 4)), 0, 0, 100, 0},
        {"last expiration wins", cat({subpkt(3, be(100, 4))}), subpkt(9, be(0, 4)), 0, 0, 0, 1},
    };
    // Subpackets are applied in order, hashed area before unhashed, each overwriting the last. For
    // "last expiration wins", the hashed lifetime of 100 after creation time 0 lies before the
    // clock and marks the signature expired. The unhashed key expiration of 0 then resets
    // expire_time to 0 but leaves expired at 1. For "lifetime running", 1699990000 + 86400 =
    // 1700076400 lies after the clock.
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host, packet(PKT_SIGNATURE, sig_body(c.hashed, c.unhashed)));
        ASSERT_EQ(parsed.rc, 0u) << c.name;
        const PELLAX_SIGNATURE *sig = parsed.at<PELLAX_SIGNATURE>(0);
        EXPECT_EQ(sig->timestamp, c.timestamp) << c.name;
        EXPECT_EQ(sig->keyid[0], c.keyid0) << c.name;
        EXPECT_EQ(sig->expire_time, c.expire) << c.name;
        EXPECT_EQ(sig->expired, c.expired) << c.name;
    }
}

// The fields the checks of validity at signing time read: each from the hashed area only, but
// the issuer fingerprint, which like the issuer key id may stand in either.
TEST(Signature, ValidityFields) {
    // Version 4 fingerprints: a version octet and 20 octets.
    const Bytes fp_a = cat({{4}, repeat(0xA1, 20)});
    const Bytes fp_b = cat({{4}, repeat(0xB2, 20)});
    const uint32_t created = 1600000000;
    const Bytes made = subpkt(2, be(created, 4));
    // Worked: "expiration past the last 32-bit time" adds 0xFFFFFFF0 to 1600000000, which exceeds
    // 2^32 − 1, and the sum is held at 0xFFFFFFFF instead of wrapping. Fingerprints of version 4
    // with 20 octets and of version 6 with 32 octets are taken. Version 5 fingerprints and wrong
    // lengths are ignored, so a later version 4 fingerprint still stands.
    const struct {
        const char *name;
        Bytes hashed, unhashed;
        uint32_t timestamp, sig_expire_time;
        uint8_t reason;
        uint8_t fingerprint;  // its repeated octet, 0: none
    } cases[] = {
        {"none", {}, {}, 0, 0, 0xFF, 0},
        {"creation time only", made, {}, created, 0, 0xFF, 0},
        {"unhashed creation time is not taken", {}, made, 0, 0, 0xFF, 0},
        {"hashed creation time stands", made, subpkt(2, be(5, 4)), created, 0, 0xFF, 0},
        {"expiration after a day",
         cat({made, subpkt(3, be(86400, 4))}),
         {},
         created,
         created + 86400,
         0xFF,
         0},
        {"expiration before the creation time",
         cat({subpkt(0x83, be(60, 4)), made}),
         {},
         created,
         created + 60,
         0xFF,
         0},
        {"expiration zero: never", cat({made, subpkt(3, be(0, 4))}), {}, created, 0, 0xFF, 0},
        {"expiration only unhashed", made, subpkt(3, be(86400, 4)), created, 0, 0xFF, 0},
        {"expiration without creation time", subpkt(3, be(100, 4)), {}, 0, 100, 0xFF, 0},
        {"expiration past the last 32-bit time",
         cat({made, subpkt(3, be(0xFFFFFFF0u, 4))}),
         {},
         created,
         0xFFFFFFFFu,
         0xFF,
         0},
        {"key expiration is not the signature's",
         cat({made, subpkt(9, be(100, 4))}),
         {},
         created,
         0,
         0xFF,
         0},
        {"reason superseded", subpkt(29, {1, 'n', 'e', 'w'}), {}, 0, 0, 1, 0},
        {"reason unspecified", subpkt(29, {0}), {}, 0, 0, 0, 0},
        {"reason of another code", subpkt(0x80 | 29, {0x64}), {}, 0, 0, 0x64, 0},
        {"reason without a code", subpkt(29, {}), {}, 0, 0, 0xFF, 0},
        {"reason only unhashed", {}, subpkt(29, {3}), 0, 0, 0xFF, 0},
        {"issuer fingerprint hashed", subpkt(33, fp_a), {}, 0, 0, 0xFF, 0xA1},
        {"issuer fingerprint unhashed", {}, subpkt(33, fp_a), 0, 0, 0xFF, 0xA1},
        {"hashed issuer fingerprint stands", subpkt(33, fp_a), subpkt(33, fp_b), 0, 0, 0xFF, 0xA1},
        {"first of two stands", cat({subpkt(33, fp_b), subpkt(33, fp_a)}), {}, 0, 0, 0xFF, 0xB2},
        {"fingerprint of a version 5 key",
         subpkt(33, cat({{5}, repeat(0xC3, 32)})),
         {},
         0,
         0,
         0xFF,
         0},
        {"fingerprint one octet short",
         subpkt(33, Bytes(fp_a.begin(), fp_a.end() - 1)),
         {},
         0,
         0,
         0xFF,
         0},
        {"fingerprint one octet long", subpkt(33, cat({fp_a, {0}})), {}, 0, 0, 0xFF, 0},
        {"fingerprint of a version 6 key",
         subpkt(33, cat({{6}, repeat(0xC6, 32)})),
         {},
         0,
         0,
         0xFF,
         0xC6},
        {"version 5 fingerprint, then a version 4 one",
         cat({subpkt(33, cat({{5}, repeat(0xC3, 32)})), subpkt(33, fp_b)}),
         {},
         0,
         0,
         0xFF,
         0xB2},
    };
    // Each case is a key revocation, the class whose reason subpacket is read. The reason must be
    // hashed, and a reason subpacket without a code leaves 0xFF.
    for (const auto &c : cases) {
        TestHost host;
        ParsedPackets parsed(host,
                             packet(PKT_SIGNATURE, sig_body(c.hashed, c.unhashed, 1, mpi(2047), 4,
                                                            SIG_CLASS_KEY_REVOCATION)));
        ASSERT_EQ(parsed.types(), (Types{PKT_SIGNATURE})) << c.name;
        const PELLAX_SIGNATURE *sig = parsed.at<PELLAX_SIGNATURE>(0);
        EXPECT_EQ(sig->timestamp, c.timestamp) << c.name;
        EXPECT_EQ(sig->sig_expire_time, c.sig_expire_time) << c.name;
        // The flag compares the same instant with the clock (1700000000 in tests).
        const bool passed = c.sig_expire_time != 0 && c.sig_expire_time < 1700000000u;
        EXPECT_EQ(sig->expired, passed ? 1u : 0u) << c.name;
        EXPECT_EQ(sig->revocation_reason, c.reason) << c.name;
        EXPECT_EQ(sig->has_issuer_fingerprint, c.fingerprint != 0 ? 1u : 0u) << c.name;
        // Without an accepted fingerprint the field is all zero. Only the first 20 stored octets
        // are compared, so a 32-octet version 6 fingerprint is checked on them alone.
        const Bytes expected = c.fingerprint != 0 ? repeat(c.fingerprint, 20) : repeat(0, 20);
        EXPECT_EQ(Bytes(sig->issuer_fingerprint, sig->issuer_fingerprint + 20), expected) << c.name;
    }
}

/* ---- embedded signatures ----------------------------------------------------------------- */

// A subkey's back-signature: class 0x19, its own issuer and value.
Bytes back_sig(uint8_t issuer_octet = 0xEE, const Bytes &hashed_extra = {},
               const Bytes &unhashed_extra = {}, uint8_t sig_class = 0x19) {
    // The creation time 0x60000001 tells the embedded record apart from the outer binding's
    // 0x60000000. The issuer is eight copies of issuer_octet in the unhashed area.
    return sig_body(cat({subpkt(2, be(0x60000001, 4)), hashed_extra}),
                    cat({subpkt(16, repeat(issuer_octet, 8)), unhashed_extra}), 1, mpi(2047, 0x3C),
                    4, sig_class);
}

// A subkey binding whose areas end in the given subpackets.
Bytes binding_with(const Bytes &hashed_extra, const Bytes &unhashed_extra,
                   uint8_t sig_class = SIG_CLASS_SUBKEY_BINDING) {
    // The binding carries its own creation time, key flags {0x02} and kIssuer, so the outer record
    // is the same across cases, whatever the embedded one holds.
    return packet(PKT_SIGNATURE,
                  sig_body(cat({kCreated, subpkt(27, {0x02}), hashed_extra}),
                           cat({kIssuer, unhashed_extra}), 1, mpi(2047), 4, sig_class));
}

TEST(Signature, EmbeddedSignature) {
    const Bytes back = back_sig();
    // 3000 octets of notation make long_back longer than the stream's buffer, per the case name.
    const Bytes notation = subpkt(20, repeat(0x4E, 3000));
    const Bytes long_back = back_sig(0xEE, notation);
    // Class 0x18 and carrying its own embedded back_sig(0x77): this is the nested case, whose
    // inner record must have no embedded record of its own.
    const Bytes nested = back_sig(0xEE, {}, subpkt(32, back_sig(0x77)), 0x18);
    const struct {
        const char *name;
        Bytes packet;
        int issuer_octet;  // of the embedded record's issuer; 0: none kept
        uint8_t version;
    } cases[] = {
        {"unhashed, as gpg writes it", binding_with({}, subpkt(32, back)), 0xEE, 4},
        {"hashed", binding_with(subpkt(32, back), {}), 0xEE, 4},
        {"critical", binding_with(subpkt(0x80 | 32, back), {}), 0xEE, 4},
        {"longer than the stream's buffer", binding_with({}, subpkt(32, long_back)), 0xEE, 4},
        {"version 3 inside",
         binding_with({}, subpkt(32, sig_v3_body(0x19, 1, repeat(0xEE, 8), 1, mpi(2047, 0x3C)))),
         0xEE, 3},
        {"the first of two stands", binding_with(subpkt(32, back), subpkt(32, back_sig(0x55))),
         0xEE, 4},
        {"an unusable one, then a usable one",
         binding_with(subpkt(32, sig_body({}, {}, 1, mpi(2047), 5)), subpkt(32, back_sig(0x55))),
         0x55, 4},
        {"a certification's is not read", binding_with({}, subpkt(32, back), 0x13), 0, 0},
        {"a subkey revocation's is not read", binding_with({}, subpkt(32, back), 0x28), 0, 0},
        {"version 5 inside", binding_with({}, subpkt(32, sig_body({}, {}, 1, mpi(2047), 5))), 0, 0},
        {"cut short", binding_with({}, subpkt(32, Bytes(back.begin(), back.end() - 100))), 0, 0},
        {"empty", binding_with({}, subpkt(32, {})), 0, 0},
        {"bad subpacket inside", binding_with({}, subpkt(32, back_sig(0xEE, {9, 2}))), 0, 0},
        {"value too long inside",
         binding_with({}, subpkt(32, sig_body({}, {}, 1, mpi(4097), 4, 0x19))), 0, 0},
        // One level only: the embedded signature of an embedded signature is never parsed.
        {"embedded in an embedded one", binding_with({}, subpkt(32, nested)), 0xEE, 4},
    };
    // Only a subkey binding's embedded signature is read; a certification's (0x13) or a
    // revocation's (0x28) is not. The first usable one wins, hashed before unhashed. The parse is
    // scoped, so live_blocks is checked after every record has been freed.
    for (const auto &c : cases) {
        TestHost host;
        {
            ParsedPackets parsed(host, cat({c.packet, kTrailerUid}));
            ASSERT_EQ(parsed.rc, 0u) << c.name;
            ASSERT_EQ(parsed.types(), (Types{PKT_SIGNATURE, PKT_USER_ID})) << c.name;
            const PELLAX_SIGNATURE *sig = parsed.at<PELLAX_SIGNATURE>(0);
            // A broken embedded signature leaves the binding itself whole.
            EXPECT_EQ(sig->timestamp, 0x60000000u) << c.name;
            EXPECT_EQ(sig->signature_value[0].len, 256u) << c.name;
            if (c.issuer_octet == 0) {
                EXPECT_EQ(sig->embedded, nullptr) << c.name;
                EXPECT_FALSE(logged_error(host)) << c.name;
                continue;
            }
            const PELLAX_SIGNATURE *inner = sig->embedded;
            ASSERT_NE(inner, nullptr) << c.name;
            EXPECT_EQ(inner->version, c.version) << c.name;
            // Worked: an issuer octet of 0xEE gives keyid[0] = 0x01010101 × 0xEE = 0xEEEEEEEE. A
            // version 3 inner record carries the same octets in its fixed fields.
            EXPECT_EQ(inner->keyid[0], 0x01010101u * static_cast<uint32_t>(c.issuer_octet))
                << c.name;
            EXPECT_EQ(inner->signature_value[0].len, 256u) << c.name;
            // The second value octet, 0x3C, matches back_sig's value rather than the binding's.
            EXPECT_EQ(inner->signature_value[0].data[1], 0x3C) << c.name;
            EXPECT_EQ(inner->embedded, nullptr) << c.name;
            EXPECT_EQ(inner->revocation_reason, PELLAX_REVOCATION_NO_REASON) << c.name;
        }
        EXPECT_EQ(host.live_blocks, 0) << c.name;
    }
    {
        TestHost host;
        ParsedPackets parsed(host, binding_with({}, subpkt(32, long_back)));
        const PELLAX_SIGNATURE *inner = parsed.at<PELLAX_SIGNATURE>(0)->embedded;
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->signature_class, 0x19);
        EXPECT_EQ(inner->timestamp, 0x60000001u);
        ASSERT_NE(inner->hashed_area, nullptr);
        // The inner hashed area is copied whole: the 6-octet creation time, then the 3000-octet
        // notation at offset 6.
        ASSERT_EQ(inner->hashed_area->length, 6 + notation.size());
        EXPECT_EQ(std::memcmp(inner->hashed_area->octets + 6, notation.data(), notation.size()), 0);
    }
    TestHost host;
    const Bytes cut = Bytes(back.begin(), back.end() - 100);
    ParsedPackets parsed(host, binding_with({}, subpkt(32, cut)));
    // A broken embedded signature is reported at level 0 with the length of the subpacket data.
    EXPECT_TRUE(host.logged(0, "Embedded signature is not usable, ignored, length: " +
                                   std::to_string(cut.size()) + "."));
}

// free_packet releases the embedded record however deep a record made elsewhere nests them.
TEST(Signature, FreePacketReleasesEmbeddedChains) {
    TestHost host;
    PELLAX_SIGNATURE *outer =
        static_cast<PELLAX_SIGNATURE *>(pellax_malloc_zeroed(&host.sys, sizeof(PELLAX_SIGNATURE)));
    PELLAX_SIGNATURE *sig = outer;
    // Three levels, each with a zeroed hashed area and an embedded record. The innermost record
    // has neither.
    for (int depth = 0; depth < 3; ++depth) {
        sig->hashed_area = static_cast<PELLAX_SUBPKT_AREA *>(
            pellax_malloc_zeroed(&host.sys, sizeof(PELLAX_SUBPKT_AREA)));
        sig->embedded = static_cast<PELLAX_SIGNATURE *>(
            pellax_malloc_zeroed(&host.sys, sizeof(PELLAX_SIGNATURE)));
        sig = sig->embedded;
    }
    PELLAX_PACKET envelope{PKT_SIGNATURE, outer};
    // Freeing the outer record releases every level and clears the envelope's data pointer.
    free_packet(&host.plt, &envelope);
    EXPECT_EQ(envelope.data, nullptr);
    EXPECT_EQ(host.live_blocks, 0);
}

TEST(Signature, KeyAlgorithmZeroHasNoValue) {
    TestHost host;
    // Subpackets are not looked at either: the broken one here goes unnoticed.
    const Bytes body = cat({sig_body(cat({kCreated, {0}}), kIssuer, 0, {}), {9, 9, 9}});
    ParsedPackets parsed(host, cat({packet(PKT_SIGNATURE, body), kTrailerUid}));
    ASSERT_EQ(parsed.rc, 0u);
    ASSERT_EQ(parsed.types(), (Types{PKT_SIGNATURE, PKT_USER_ID}));
    const PELLAX_SIGNATURE *sig = parsed.at<PELLAX_SIGNATURE>(0);
    // Algorithm 0 reads no value, and the trailing {9, 9, 9} is ignored.
    EXPECT_EQ(sig->signature_value[0].len, 0u);
    // The creation time subpacket is never read, so the timestamp stays 0, though the hashed area
    // is still stored.
    EXPECT_EQ(sig->timestamp, 0u);
    EXPECT_NE(sig->hashed_area, nullptr);
}

// DSA, ECDSA and EdDSA signatures carry r and s; either may have no bits (the check finds such
// a signature bad), but both must lie inside the body. Other algorithms carry one value.
TEST(Signature, ValuesOfEveryAlgorithm) {
    const struct {
        const char *name;
        uint8_t algorithm;
        Bytes values;
        bool kept;
        uint32_t r, s;  // octets of signature_value 0 and 1
    } cases[] = {
        {"RSA", 1, mpi(2047), true, 256, 0},
        {"RSA sign-only", 3, mpi(2048), true, 256, 0},
        {"RSA, a second value is trailing data", 1, cat({mpi(2047), mpi(160)}), true, 256, 0},
        {"DSA", 17, cat({mpi(159), mpi(160)}), true, 20, 20},
        {"ECDSA P-521", 19, cat({mpi(521), mpi(519)}), true, 66, 65},
        {"EdDSA, halves with leading zeros lost", 22, cat({mpi(250), mpi(241)}), true, 32, 31},
        {"EdDSA, r of no bits", 22, cat({{0, 0}, mpi(255)}), true, 0, 32},
        {"ECDSA, both of no bits", 19, {0, 0, 0, 0}, true, 0, 0},
        {"DSA without s", 17, mpi(160), false, 0, 0},
        {"DSA, s beyond the body", 17, cat({mpi(160), {0x00, 0xA0}, repeat(1, 10)}), false, 0, 0},
        {"ECDSA, s over 4096 bits", 19, cat({mpi(256), mpi(4097)}), false, 0, 0},
    };
    // Worked: EdDSA s of 241 bits takes (241 + 7) / 8 = 31 octets; P-521 s of 519 bits takes 65.
    // For RSA a second MPI is trailing data and slot 1 stays empty. A missing or oversized s drops
    // the signature.
    for (const auto &c : cases) {
        TestHost host;
        const Bytes body = sig_body(kCreated, kIssuer, c.algorithm, c.values, 4, 0x00);
        ParsedPackets parsed(host, cat({packet(PKT_SIGNATURE, body), kTrailerUid}));
        ASSERT_EQ(parsed.rc, 0u) << c.name;
        if (!c.kept) {
            EXPECT_EQ(parsed.types(), (Types{PKT_USER_ID})) << c.name;
            continue;
        }
        ASSERT_EQ(parsed.types(), (Types{PKT_SIGNATURE, PKT_USER_ID})) << c.name;
        const PELLAX_SIGNATURE *sig = parsed.at<PELLAX_SIGNATURE>(0);
        EXPECT_EQ(sig->key_algorithm, c.algorithm) << c.name;
        EXPECT_EQ(sig->signature_value[0].len, c.r) << c.name;
        EXPECT_EQ(sig->signature_value[1].len, c.s) << c.name;
    }
}

TEST(Signature, ClockFailureWhileReadingAnExpiration) {
    TestHost host;
    // A zero clock is taken as a failed clock read. Reading the signature lifetime needs the time,
    // so the parse fails with 2.
    host.clock = 0;
    ParsedPackets parsed(host, packet(PKT_SIGNATURE, sig_body(subpkt(3, be(5, 4)), {})));
    EXPECT_EQ(parsed.rc, 2u);
}

TEST(Signature, Truncated) {
    const Bytes full = packet(PKT_SIGNATURE, sig_body(cat({kCreated, kIssuer}), kIssuer));
    // Every cut from 2 octets to one short of the whole fails with no packet.
    for (size_t cut = 2; cut < full.size(); ++cut) {
        TestHost host;
        ParsedPackets parsed(host, Bytes(full.begin(), full.begin() + cut));
        EXPECT_NE(parsed.rc, 0u) << cut;
        EXPECT_TRUE(parsed.packets.empty()) << cut;
    }
}

/* ---- subpacket lookup and the self-signature readers ------------------------------------- */

TEST(Subpacket, Lookup) {
    TestHost host;
    // Layout: {2, 20, 1} at 0; the critical {3, 0x9B, 0x0C, 0x01} at 3 with its data at 5; {2, 27,
    // 2} at 7; then an issuer with only 7 octets.
    const Bytes area = cat({subpkt(20, {1}), subpkt(0x80 | 27, {0x0C, 0x01}), subpkt(27, {0x02}),
                            subpkt(16, repeat(3, 7))});
    const struct {
        int type;
        PELLAX_ERROR_CODE rc;
        PX_UINT32 length;
        long offset;  // of the data in the area, -1: not found
    } cases[] = {
        {27, 0, 2, 5},
        {20, 0, 1, 2},
        {2, 0, 99, -1},
        {16, 115, 7, -1},
    };
    // Type 27 matches the critical subpacket, with the critical bit ignored, and the first match
    // is returned before the broken issuer is reached. Type 2 walks the whole area past the
    // 7-octet issuer without complaint, leaving the length untouched and data null. Only looking
    // up type 16 itself rejects the short issuer, with 115.
    for (const auto &c : cases) {
        PX_UINT32 length = 99;
        const PX_BYTE *data = nullptr;
        EXPECT_EQ(
            parse_sig_subpkt(&host.plt, area.data(), area.size(), nullptr, c.type, &length, &data),
            c.rc)
            << c.type;
        EXPECT_EQ(length, c.length) << c.type;
        EXPECT_EQ(data, c.offset < 0 ? nullptr : area.data() + c.offset) << c.type;
    }
    PX_UINT32 length = 0;
    PELLAX_SIGNATURE sig{};
    // With a signature record but no data pointer the lookup returns 201.
    EXPECT_EQ(parse_sig_subpkt(&host.plt, area.data(), area.size(), &sig, 27, &length, nullptr),
              201u);
    // A null area of length 0 finds nothing and returns 0.
    EXPECT_EQ(parse_sig_subpkt(&host.plt, nullptr, 0, &sig, 0, nullptr, nullptr), 0u);
}

// A signature record whose hashed area holds the given subpackets.
class HashedSig {
  public:
    // Holds the ParsedPackets, so the signature record lives as long as this object, across each
    // reader call.
    HashedSig(TestHost &host, const Bytes &hashed)
        : parsed_(host, packet(PKT_SIGNATURE, sig_body(hashed, {}))) {}
    const PELLAX_SIGNATURE *get() const { return parsed_.at<PELLAX_SIGNATURE>(0); }

  private:
    ParsedPackets parsed_;
};

TEST(Subpacket, KeyFlagsMapping) {
    const struct {
        const char *name;
        Bytes hashed;
        PX_UINT32 usage;
    } cases[] = {
        {"sign and certify", subpkt(27, {0x03}), 0x05},
        {"certify", subpkt(27, {0x01}), 0x04},
        {"encrypt both ways", subpkt(27, {0x0C}), 0x02},
        {"encrypt storage", subpkt(27, {0x08}), 0x02},
        {"authenticate", subpkt(27, {0x23}), 0x0D},
        {"unknown flag", subpkt(27, {0x43}), 0x85},
        {"split key", subpkt(27, {0x10}), 0x80},
        {"second octet ignored", subpkt(27, {0x02, 0xFF}), 0x01},
        {"no key flags", kCreated, 0},
        {"empty key flags", subpkt(27, {}), 0},
        {"only the first counts", cat({subpkt(27, {0x02}), subpkt(27, {0x01})}), 0x01},
        {"no hashed area", {}, 0},
    };
    // Mapping as the cases show it: key flag 0x02 gives usage 0x01, 0x01 gives 0x04, 0x04 or 0x08
    // gives 0x02, 0x20 gives 0x08, and 0x10 or 0x40 gives 0x80. Thus 0x23 gives 0x01 | 0x04 | 0x08
    // = 0x0D. Only the first octet of the first key flags subpacket counts.
    for (const auto &c : cases) {
        TestHost host;
        HashedSig sig(host, c.hashed);
        // 0xEE is a sentinel: every case, including those without flags, must overwrite it.
        PX_UINT32 usage = 0xEE;
        EXPECT_EQ(parse_key_usage(&host.plt, sig.get(), &usage), 0u) << c.name;
        EXPECT_EQ(usage, c.usage) << c.name;
    }
}

TEST(Subpacket, KeyExpireAndUidFixup) {
    const uint32_t created = 1500000000;
    const struct {
        const char *name;
        Bytes hashed;
        PX_UINT32 expire;
        PX_UINT32 key_expire_time;
    } cases[] = {
        {"none", kCreated, 0, 0},
        {"zero", subpkt(9, be(0, 4)), 0, 0},
        {"one year", subpkt(9, be(31536000, 4)), 31536000, created + 31536000},
        {"wraps as unsigned", subpkt(9, be(0xF0000000u, 4)), 0xF0000000u, created + 0xF0000000u},
        {"critical", subpkt(0x89, be(60, 4)), 60, created + 60},
    };
    for (const auto &c : cases) {
        TestHost host;
        // The case's subpackets come first, then key flags 0x03 and a creation time, so usage and
        // selfsig_time are the same in every case.
        HashedSig sig(host, cat({c.hashed, subpkt(27, {0x03}), kCreated}));
        PX_UINT32 expire = 0xEE;
        EXPECT_EQ(parse_key_expire(&host.plt, sig.get(), &expire), 0u) << c.name;
        EXPECT_EQ(expire, c.expire) << c.name;

        PELLAX_USER_ID uid{};
        uid.key_expire_time = 0xEE;
        // fixup_uidnode sets key_expire_time to the key's creation time plus the expiration, or 0
        // when the expiration is 0. The sum wraps as unsigned: 1500000000 + 0xF0000000 is taken
        // mod 2^32.
        EXPECT_EQ(fixup_uidnode(&host.plt, &uid, sig.get(), created), 0u) << c.name;
        EXPECT_EQ(uid.key_expire_time, c.key_expire_time) << c.name;
        // selfsig_time comes from the creation time subpacket, and usage 0x05 from flags 0x03.
        EXPECT_EQ(uid.selfsig_time, 0x60000000u) << c.name;
        EXPECT_EQ(uid.key_usage, 0x05u) << c.name;
    }
    TestHost host;
    PELLAX_SIGNATURE bare{};
    PX_UINT32 expire = 0xEE;
    // With no hashed area the expiration reads as 0 and the call succeeds.
    EXPECT_EQ(parse_key_expire(&host.plt, &bare, &expire), 0u);
    EXPECT_EQ(expire, 0u);
    // Four octets read big-endian.
    EXPECT_EQ(buffer_to_u32(&host.plt, Bytes{0x80, 0, 0, 0x01}.data()), 0x80000001u);
}

TEST(Subpacket, ReadersReportBrokenAreas) {
    // A record made elsewhere may hold an area the parser would have refused.
    TestHost host;
    // Declares a subpacket of 5 octets, with only 2 following it in the area.
    Bytes area{5, 27, 3};
    // The record ends in its octets, so it is sized as the offset of that member plus the area.
    PELLAX_SUBPKT_AREA *block = static_cast<PELLAX_SUBPKT_AREA *>(
        std::malloc(offsetof(PELLAX_SUBPKT_AREA, octets) + area.size()));
    block->capacity = block->length = area.size();
    std::memcpy(block->octets, area.data(), area.size());
    PELLAX_SIGNATURE sig{};
    sig.hashed_area = block;
    PX_UINT32 value = 0;
    EXPECT_EQ(parse_key_usage(&host.plt, &sig, &value), 115u);
    EXPECT_TRUE(host.logged(115, "Find key usage error."));
    EXPECT_EQ(parse_key_expire(&host.plt, &sig, &value), 115u);
    EXPECT_TRUE(host.logged(115, "Get key expire time error."));
    PELLAX_USER_ID uid{};
    // The fixup reports the usage failure with its own log line.
    EXPECT_EQ(fixup_uidnode(&host.plt, &uid, &sig, 0), 115u);
    EXPECT_TRUE(host.logged(115, "Get key usage error."));
    // The key expiration is looked up apart from the flags: a short one fails the fixup too.
    area = cat({subpkt(27, {3}), subpkt(9, {1, 2})});
    // realloc keeps the same record, now holding valid key flags followed by a 2-octet key
    // expiration.
    block = static_cast<PELLAX_SUBPKT_AREA *>(
        std::realloc(block, offsetof(PELLAX_SUBPKT_AREA, octets) + area.size()));
    block->capacity = block->length = area.size();
    std::memcpy(block->octets, area.data(), area.size());
    sig.hashed_area = block;
    EXPECT_EQ(fixup_uidnode(&host.plt, &uid, &sig, 0), 115u);
    EXPECT_TRUE(host.logged(115, "parse_sig_subpkt error."));
    // The record was made with std::malloc, so it is released with std::free and not through the
    // host.
    std::free(block);
}

/* ---- hostile input ----------------------------------------------------------------------- */

// A key block with one packet of every kept type, and packets that are skipped or dropped
// among them: a marker, a version 5 certification, an encryption subkey with its binding.
Bytes full_block() {
    // A primary key binding, to be embedded in the last subkey binding.
    const Bytes back = sig_body(subpkt(2, be(0x60000001, 4)), subpkt(16, repeat(0xEE, 8)), 1,
                                mpi(2047), 4, SIG_CLASS_PRIMARY_KEY_BINDING);
    return cat({packet(PKT_PUBLIC_KEY, key_body()), packet(PKT_MARKER, {'P', 'G', 'P'}),
                user_id("Alice <alice@example.org>"), packet(PKT_RING_TRUST, {5, 3}),
                packet(PKT_SIGNATURE, sig_body(cat({kCreated, subpkt(27, {3})}), kIssuer)),
                packet(PKT_SIGNATURE, sig_body(kCreated, kIssuer, 1, mpi(2047), 5, 0x10)),
                packet(PKT_ATTRIBUTE, cat({image(16, 1, 1, 50), attrib(2, {1, 2})})),
                packet(PKT_SIGNATURE, sig_body(kCreated, kIssuer)),
                packet(PKT_SIGNATURE, sig_v3_body(0x10, 0x60000000, kV3Issuer)),
                packet(PKT_PUBLIC_SUBKEY, ecdh_subkey_body()),
                packet(PKT_SIGNATURE, sig_body(subpkt(27, {0x0C}), kIssuer, 1, mpi(2047), 4, 0x18)),
                packet(PKT_PUBLIC_SUBKEY, key_body(4, 1, 3072)),
                packet(PKT_SIGNATURE, sig_body(cat({kCreated, subpkt(27, {0x02})}),
                                               cat({kIssuer, subpkt(32, back)}), 1, mpi(2047), 4,
                                               SIG_CLASS_SUBKEY_BINDING))});
}

// The marker, the version 5 certification and the encryption subkey with its binding are absent.
// The attribute appears as a user id.
const Types kFullBlockTypes = {PKT_PUBLIC_KEY, PKT_USER_ID,       PKT_RING_TRUST,
                               PKT_SIGNATURE,  PKT_USER_ID,       PKT_SIGNATURE,
                               PKT_SIGNATURE,  PKT_PUBLIC_SUBKEY, PKT_SIGNATURE};

TEST(HostileInput, EveryTruncationFailsCleanly) {
    const Bytes block = full_block();
    // Every prefix length is tried, from the empty stream to the whole block.
    for (size_t cut = 0; cut <= block.size(); ++cut) {
        TestHost host;
        {
            ParsedPackets parsed(host, Bytes(block.begin(), block.begin() + cut));
            const PELLAX_ERROR_CODE rc = parsed.rc;
            // Any of these codes is accepted for a cut. What is checked is that nothing leaks and
            // that only the full length gives the whole type list.
            EXPECT_TRUE(rc == 0 || rc == 7 || rc == 9 || rc == 102 || rc == 113 || rc == 114)
                << cut << " gave " << rc;
            if (cut == block.size()) {
                ASSERT_EQ(parsed.types(), kFullBlockTypes);
                EXPECT_NE(parsed.at<PELLAX_SIGNATURE>(8)->embedded, nullptr);
            }
        }
        // Checked after the parse's scope ends, so every record it made must have been released.
        EXPECT_EQ(host.live_blocks, 0) << cut;
    }
}

TEST(HostileInput, FlippedOctetsNeverEscapeTheirBuffers) {
    const Bytes block = full_block();
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so each round's damage repeats from run
    // to run. The top 24 bits are returned.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        Bytes data = block;
        // One to four flips per round, each writing a random value at a random offset.
        for (int flips = 1 + next() % 4; flips > 0; --flips) {
            data[next() % data.size()] = static_cast<uint8_t>(next());
        }
        TestHost host;
        // Logging is off so that thousands of damaged parses stay quiet.
        host.plt.log_callback = nullptr;
        { ParsedPackets parsed(host, data); }
        ASSERT_EQ(host.live_blocks, 0) << round;
    }
}

// Largest single allocation, to see that length fields alone reserve no memory.
PX_ULONG g_largest = 0;
void *(*g_inner_malloc)(PX_ULONG) = nullptr;
// Records the size, then passes the request to the allocator it stands in front of.
void *measuring_malloc(PX_ULONG size) {
    g_largest = std::max(g_largest, size);
    return g_inner_malloc(size);
}

TEST(HostileInput, HugeLengthsReserveNothing) {
    // Each declares a length near 4 GiB with only a short body following: an attribute, a key, a
    // signature and a marker.
    const Bytes cases[] = {
        cat({{0xD1, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}, repeat(1, 20)}),     // attribute
        cat({{0xC6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, key_body()}),        // key
        cat({{0xC2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, sig_body({}, {})}),  // signature
        cat({{0xCA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, repeat(1, 20)}),     // skipped
    };
    for (const Bytes &data : cases) {
        TestHost host;
        g_largest = 0;
        g_inner_malloc = host.plt.sys.malloc;
        host.plt.sys.malloc = measuring_malloc;
        host.plt.log_callback = nullptr;
        { ParsedPackets parsed(host, data); }
        // No single allocation in these runs may exceed 8192 octets, however large the declared
        // length.
        EXPECT_LE(g_largest, 8192u);
        EXPECT_EQ(host.live_blocks, 0);
    }
}

TEST(HostileInput, AMillionTinyPackets) {
    TestHost host;
    host.plt.log_callback = nullptr;
    // 0xCA is a new-format marker (tag 10) and 0xFD is tag 61, each with a one-octet body, after a
    // tag 60 packet that starts skipping.
    const size_t count = 1000000;
    // Skipped packets: one call walks them all, markers and packets in skip mode alike.
    Bytes skipped = packet(60, {});
    skipped.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        skipped.insert(skipped.end(), {i % 2 == 0 ? uint8_t{0xCA} : uint8_t{0xFD}, 1, 'P'});
    }
    {
        ParsedPackets parsed(host, skipped);
        EXPECT_EQ(parsed.rc, 0u);
        EXPECT_TRUE(parsed.packets.empty());
    }
    // Kept packets: one call each.
    Bytes kept;
    kept.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        kept.insert(kept.end(), {0xCC, 1, static_cast<uint8_t>(i)});
    }
    {
        MemStream stream(&host.plt, kept);
        size_t got = 0;
        PELLAX_ERROR_CODE rc = 0;
        // One call per kept packet, stopping on an error or at the end. The final call, which
        // raises end, yields no data and is not counted.
        for (int end = 0; rc == 0 && end == 0;) {
            PELLAX_PACKET p{0, nullptr};
            rc = parse_packet(&host.plt, stream.get(), &p, &end);
            // Only calls that produced a record count, so got must equal the number of trust
            // packets.
            got += p.data != nullptr ? 1 : 0;
            free_packet(&host.plt, &p);
        }
        EXPECT_EQ(rc, 0u);
        EXPECT_EQ(got, count);
    }
    // An attribute of many tiny subpackets.
    Bytes body;
    // Each {1, 2} is a subpacket of length 1 holding type 2 and no data, the smallest entry
    // possible.
    for (size_t i = 0; i < 200000; ++i) {
        body.insert(body.end(), {1, 2});
    }
    {
        ParsedPackets parsed(host, packet(PKT_ATTRIBUTE, body));
        ASSERT_EQ(parsed.rc, 0u);
        EXPECT_EQ(parsed.at<PELLAX_USER_ID>(0)->attribute_count, 200000u);
    }
    EXPECT_EQ(host.live_blocks, 0);
}

/* ---- failing allocations ----------------------------------------------------------------- */

TEST(FailingAllocations, EveryExitPathReleasesItsMemory) {
    // The 9000-octet attribute adds a large allocation after the key block.
    const Bytes block = cat({full_block(), packet(PKT_ATTRIBUTE, repeat(0x0F, 9000))});
    bool completed = false;
    // n picks which allocation after the stream's creation fails. The loop stops at the first n
    // whose run sees no failure, which shows every allocation point has been tried.
    for (long n = 1; n < 1000 && !completed; ++n) {
        TestHost host;
        {
            MemStream stream(&host.plt, block);
            ASSERT_NE(stream.get(), nullptr);
            host.fail_malloc_at = host.malloc_calls + n;
            std::vector<PELLAX_PACKET> got;
            PELLAX_ERROR_CODE rc = 0;
            for (;;) {
                PELLAX_PACKET p{0, nullptr};
                int end = 0;
                rc = parse_packet(&host.plt, stream.get(), &p, &end);
                got.push_back(p);
                if (rc != 0 || end != 0) {
                    break;
                }
            }
            // A failure the parse passes over (a log line's) may lose no packet and no embedded
            // signature: a failed allocation never reads as an unusable body.
            if (rc == 0) {
                // Nine kept packets, the attribute, and the call that returned end.
                EXPECT_EQ(got.size(), kFullBlockTypes.size() + 2) << n;  // an attribute, the end
                // Index 8 is the subkey binding, guarded by the size so that a short list fails
                // the count check rather than crashing.
                if (got.size() > 8) {
                    EXPECT_NE(static_cast<PELLAX_SIGNATURE *>(got[8].data)->embedded, nullptr) << n;
                }
            }
            for (PELLAX_PACKET &p : got) {
                free_packet(&host.plt, &p);
            }
            // A run in which no allocation failed must succeed outright.
            if (!host.malloc_failed) {
                EXPECT_EQ(rc, 0u);
                completed = true;
            } else if (rc != 0) {
                // A failed allocation that reaches the caller must come back as code 1, not as a
                // format or length code.
                EXPECT_EQ(rc, 1u) << n;
            }
        }
        EXPECT_EQ(host.live_blocks, 0) << n;
    }
    EXPECT_TRUE(completed);
}

}  // namespace
