// ASCII armor filter: detection, decoding, checksum, header rules, several blocks, bad input,
// pass-through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "armor_filter.h"
#include "file_filter.h"
#include "mem_source.h"
#include "test_host.h"

namespace {

// Builds ASCII armor text in the test itself, with its own radix-64 encoder and CRC-24, runs it
// through the armor filter and compares what comes out with the bytes that went in. decode wraps
// the text in a MemSource, opens the armor filter over that stream, and has read_armored drain it
// with peek and skip_rest. read_armored records how many bytes each underflow delivered and keeps
// any bytes that arrive with a failure. The return code, the delivered bytes and the lines
// TestHost logged are then checked. Every run must end with no live blocks, so the filter is freed
// before the stream under it. kAlphabet maps each six-bit value to its radix-64 character.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Byte-wise CRC-24 as the armor checksum defines it.
PX_UINT32 crc24(const std::string &bytes) {
    // Starts from 0xB704CE and folds each byte into bits 16 to 23. Each of the eight shifts that
    // pushes a 1 into bit 24 is followed by an XOR with 0x1864CFB, which clears that bit again.
    // Empty input returns the start value unchanged, which the empty block in SeveralBlocks uses.
    PX_UINT32 crc = 0xB704CE;
    for (unsigned char b : bytes) {
        crc ^= static_cast<PX_UINT32>(b) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if (crc & 0x1000000) {
                crc ^= 0x1864CFB;
            }
        }
    }
    // The mask keeps the low 24 bits, which is all crc_line writes.
    return crc & 0xFFFFFF;
}

std::string radix64(const std::string &bytes) {
    std::string out;
    size_t i = 0;
    // Each full three-byte group is read as one 24-bit value and written as four characters, six
    // bits each, from the top down.
    for (; i + 3 <= bytes.size(); i += 3) {
        PX_UINT32 g = (static_cast<unsigned char>(bytes[i]) << 16) |
                      (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) {
            out += kAlphabet[(g >> k) & 63];
        }
    }
    const size_t rest = bytes.size() - i;
    // A tail of one byte gives two characters and "==", and a tail of two bytes gives three and
    // "=". For "A", g = 0x410000, and (g >> 18) & 63 and (g >> 12) & 63 are both 16, so the text
    // is "QQ==", as PadRules expects.
    if (rest != 0) {
        PX_UINT32 g = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) {
            g |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += kAlphabet[(g >> 18) & 63];
        out += kAlphabet[(g >> 12) & 63];
        out += rest == 2 ? kAlphabet[(g >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Writes the 24-bit checksum as '=' and four radix-64 characters, six bits each, high first, and
// ends the line with a line feed.
std::string crc_line(PX_UINT32 crc) {
    std::string s = "=";
    for (int k = 18; k >= 0; k -= 6) {
        s += kAlphabet[(crc >> k) & 63];
    }
    return s + "\n";
}

// Makes n bytes that depend only on their index, the low eight bits of i * 131 + i / 8, so i = 8
// gives 1049 & 0xFF = 25. A shorter payload is therefore always a prefix of a longer one.
std::string payload(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 131 + (i >> 3)) & 0xFF);
    }
    return s;
}

// Cuts the radix-64 text into lines of width characters, each with its own line feed, the last one
// shorter when needed: 300 bytes give 400 characters, six full lines and one of 16.
std::string body_lines(const std::string &bytes, size_t width = 64) {
    const std::string text = radix64(bytes);
    std::string out;
    for (size_t i = 0; i < text.size(); i += width) {
        out += text.substr(i, width) + "\n";
    }
    return out;
}

// An armored block kept in parts so a test can change or clear one of them; an empty crc or end
// leaves that line out of the text.
struct Armor {
    std::string begin = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n";
    std::string headers = "Version: Notarix test\n";
    std::string body;
    std::string crc;
    std::string end = "-----END PGP PUBLIC KEY BLOCK-----\n";
    // The empty line between headers and body is always added here, so clearing headers gives a
    // BEGIN line followed directly by the blank line.
    std::string text() const { return begin + headers + "\n" + body + crc + end; }
};

Armor armor_of(const std::string &bytes) {
    Armor a;
    a.body = body_lines(bytes);
    a.crc = crc_line(crc24(bytes));
    return a;
}

struct Decoded {
    PELLAX_ERROR_CODE rc = 0;
    // Every byte the armor stream delivered, including those handed over together with a failing
    // code.
    std::string bytes;
    std::vector<size_t> pieces;  // what each underflow of the armor stream brought
};

// Reads the armor stream to its end with peek and skip, so that every underflow is seen and
// bytes delivered before a failure are kept.
Decoded read_armored(TestHost &host, PELLAX_IOBUF *in) {
    Decoded d;
    PELLAX_IOBUF *armored = nullptr;
    // If the filter cannot be opened, its code is returned with no bytes; in stays with the caller
    // either way.
    d.rc = pellax_open_armor_filter(&host.plt, in, &armored);
    if (d.rc != 0) {
        return d;
    }
    EXPECT_STREQ(armored->filter_name, "armor");
    for (;;) {
        PX_BYTE b = 0;
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_peek(&host.plt, armored, &b);
        // After peek, read_pos to data_len is what this underflow brought. It is appended before
        // rc is looked at, so bytes given with a failure are not lost.
        const PX_UINT32 n = armored->data_len - armored->read_pos;
        d.bytes.append(reinterpret_cast<char *>(armored->buf) + armored->read_pos, n);
        if (rc != 0) {
            // A code of 7 that brings no bytes is taken as the end of the stream and reported as
            // 0; 7 with bytes, or any other code, is returned as it came.
            d.rc = rc == 7 && n == 0 ? 0 : rc;
            break;
        }
        // pieces records only successful underflows. Skipping all n bytes empties the buffer, so
        // the next peek has to underflow again.
        d.pieces.push_back(n);
        EXPECT_EQ(fips_pellax_iobuf_skip_rest(&host.plt, armored, n), 0u);
    }
    // Only the filter is freed here; the stream under it is freed by the caller.
    fips_pellax_iobuf_free(&host.plt, armored);
    return d;
}

// chunk goes to src.chunk. The tests vary it (1, 5, 7, 100, 1024 or the default
// PELLAX_IOBUF_CAPACITY) and expect the same result for each. The source stream is freed after the
// filter, and live_blocks must then be 0.
Decoded decode(TestHost &host, const std::string &text, size_t chunk = PELLAX_IOBUF_CAPACITY) {
    MemSource src(text);
    src.chunk = chunk;
    PELLAX_IOBUF *in = nullptr;
    Decoded d;
    d.rc = fips_pellax_iobuf_create_and_init(&host.plt, &MemSource::filter, &src, &in);
    if (d.rc == 0) {
        d = read_armored(host, in);
        fips_pellax_iobuf_free(&host.plt, in);
    }
    EXPECT_EQ(host.live_blocks, 0);
    return d;
}

// Only the listed first bytes are checked: pellax_check_data_is_armored must give 0 for those the
// rows mark as packet headers and 1 for the rest, '-' included.
TEST(Armor, Detection) {
    const struct {
        PX_BYTE byte;
        int armored;
    } cases[] = {
        {0x99, 0},  // old format public key
        {0xC2, 0},  // new format signature
        {0xB4, 1},  // old format user id: not a first packet
        {0x2D, 1},  // '-'
        {0x00, 1}, {0x88, 0}, {0xB0, 1}, {0xFD, 0}, {0xFF, 1}, {0xC6, 0}, {0xCD, 1},
    };
    TestHost host;
    for (const auto &c : cases) {
        EXPECT_EQ(pellax_check_data_is_armored(&host.plt, c.byte), c.armored) << int(c.byte);
    }
}

// Whether the failing step logged an error line with the code it returned.
bool error_logged(const TestHost &host, PELLAX_ERROR_CODE rc) {
    for (const LogLine &l : host.logs) {
        // Matches on level and code only, not on the text, so any error line with that code
        // counts.
        if (l.level == PELLAX_LOG_ERROR && l.code == static_cast<int>(rc)) {
            return true;
        }
    }
    return false;
}

// One block, changed one way at a time.
TEST(Armor, Cases) {
    const std::string p = payload(300);
    const Armor good = armor_of(p);
    // with copies the good block, applies one change and returns the text, so each row differs
    // from good in one part only.
    auto with = [&](auto change) {
        Armor a = good;
        change(a);
        return a.text();
    };
    // kind changes the BEGIN and END lines together, so only the kind name differs.
    auto kind = [&](const std::string &name) {
        return with([&](Armor &a) {
            a.begin = "-----BEGIN PGP " + name + "-----\n";
            a.end = "-----END PGP " + name + "-----\n";
        });
    };
    std::string flipped = good.text();
    // Flips the low bit of the eleventh body character; the +1 steps over the blank line that
    // text() puts after the headers.
    flipped[good.begin.size() + good.headers.size() + 1 + 10] ^= 0x01;
    // A 200-character header key: the log names only its first 64 characters, followed by "..."
    // and the sentence's full stop.
    const std::string long_key(200, 'K');

    const struct {
        const char *name;
        std::string text;
        PELLAX_ERROR_CODE rc;
        // The code the expected log line carries; for some failures that line is logged with 0
        // while rc is 106 or 107.
        int log_code;
        std::string log;  // a line that must be logged, when not empty
    } cases[] = {
        {"good", good.text(), 0, 0, "Armored block 1: PUBLIC KEY BLOCK."},
        // The END line and what stops short of it.
        {"input stops after a matching CRC", with([](Armor &a) { a.end.clear(); }), 0, 0,
         "armor data is over, blocks: 1."},
        {"END line with trailing blanks",
         with([](Armor &a) { a.end.insert(a.end.size() - 1, " \t\r"); }), 0, 0, ""},
        {"END line cut short", with([](Armor &a) { a.end = "-----END PGP\n"; }), 101, 101,
         "END line of the PUBLIC KEY BLOCK block missing, line: -----END PGP."},
        {"END line of another kind",
         with([](Armor &a) { a.end = "-----END PGP SIGNATURE-----\n"; }), 101, 101,
         "END line of the PUBLIC KEY BLOCK block missing, line: -----END PGP SIGNATURE-----."},
        {"text where the END line belongs", with([](Armor &a) { a.end = "hello\n"; }), 101, 101,
         "END line of the PUBLIC KEY BLOCK block missing, line: hello."},
        {"blank lines before the END line", with([](Armor &a) { a.end = "\n \r\n" + a.end; }), 0, 0,
         ""},
        {"input stops after the body", with([](Armor &a) { a.crc.clear(), a.end.clear(); }), 102,
         102, "Armor data ends inside a block's body."},
        {"input stops at the CRC's '='", with([](Armor &a) { a.crc = "=", a.end.clear(); }), 102,
         102, "Armor data ends after the body, before its END line."},
        {"CRLF lines",
         "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\nVersion: x\r\n\r\n" + body_lines(p) + good.crc +
             "-----END PGP PUBLIC KEY BLOCK-----\r\n",
         0, 0, ""},
        // Kinds: all but clear-signed text are decoded.
        {"kind SIGNATURE", kind("SIGNATURE"), 0, 0, "Armored block 1: SIGNATURE."},
        {"kind ARMORED FILE", kind("ARMORED FILE"), 0, 0, "Armored block 1: ARMORED FILE."},
        {"kind MESSAGE", kind("MESSAGE"), 0, 0, ""},
        {"kind PRIVATE KEY BLOCK", kind("PRIVATE KEY BLOCK"), 0, 0, ""},
        {"kind of one character", kind("X"), 0, 0, ""},
        {"kind of the longest length", kind(std::string(PELLAX_ARMOR_KIND_MAX, 'K')), 0, 0, ""},
        {"signed message", kind("SIGNED MESSAGE"), 105, 105,
         "Clear signature verify is not supported."},
        // Lines that start like a BEGIN line must be one.
        {"kind one too long", kind(std::string(PELLAX_ARMOR_KIND_MAX + 1, 'K')), 101, 101, ""},
        {"empty kind", kind(""), 101, 101, "Malformed BEGIN line: -----BEGIN PGP -----."},
        {"kind with a dash", kind("SIG-NATURE"), 101, 101, ""},
        {"kind with a control character", kind("SIG\x01NATURE"), 101, 101,
         "Malformed BEGIN line: -----BEGIN PGP SIG?NATURE-----."},
        {"BEGIN line without closing dashes",
         with([](Armor &a) { a.begin = "-----BEGIN PGP SIGNATURE\n"; }), 101, 101,
         "Malformed BEGIN line: -----BEGIN PGP SIGNATURE."},
        // Text that is no BEGIN line is skipped.
        {"text before BEGIN",
         "hello\n\n----- nothing here\n-----BEGIN CERTIFICATE-----\n-----END PGP SIGNATURE-----\n"
         " -----BEGIN PGP SIGNATURE-----\n-----BEGIN PGPSIGNATURE-----\n" +
             good.text(),
         0, 0, ""},
        {"no BEGIN line", "just\nsome text\nlines\n", 102, 102,
         "Get armor data header line error, data is over."},
        {"only a dashed line", "----------      \n", 102, 102, ""},
        {"empty input", "", 102, 102, "Data is over."},
        // Armor headers: "Key: value" lines, unknown keys logged and skipped.
        {"other known keys",
         with([](Armor &a) { a.headers = "Comment: c\nHash: SHA256\nCharset: x\nMessageID: m\n"; }),
         0, 0, ""},
        {"unknown key", with([](Armor &a) { a.headers = "Foo: bar\nVersion: 1\n"; }), 0, 0,
         "Unknown armor header key ignored: Foo."},
        {"known key in lower case", with([](Armor &a) { a.headers = "version: 1\n"; }), 0, 0,
         "Unknown armor header key ignored: version."},
        {"long unknown key is named in part",
         with([&](Armor &a) { a.headers = long_key + ": x\n"; }), 0, 0,
         "Unknown armor header key ignored: " + long_key.substr(0, 64) + "...."},
        {"empty value", with([](Armor &a) { a.headers = "Comment:\r\nFoo:\n"; }), 0, 0, ""},
        {"no headers", with([](Armor &a) { a.headers.clear(); }), 0, 0, ""},
        {"key without colon", with([](Armor &a) { a.headers = "Versionxyz\n"; }), 104, 104,
         "Invalid armor header line: Versionxyz."},
        {"nothing after the colon but text", with([](Armor &a) { a.headers = "Comment:x\n"; }), 104,
         104, "Invalid armor header line: Comment:x."},
        {"key with a space", with([](Armor &a) { a.headers = "My Key: x\n"; }), 104, 104, ""},
        {"line starting with a blank", with([](Armor &a) { a.headers = " Version: 1\n"; }), 104,
         104, ""},
        {"empty key", with([](Armor &a) { a.headers = ": x\n"; }), 104, 104, ""},
        {"body without the blank line", with([](Armor &a) { a.headers = a.body; }), 104, 104, ""},
        {"input stops in the headers", "-----BEGIN PGP SIGNATURE-----\nVersion: 1\n", 102, 102,
         "Armor data ends inside the armor headers."},
        // The checksum line: optional, and checked when present.
        {"no CRC line", with([](Armor &a) { a.crc.clear(); }), 0, 0, ""},
        {"body character changed", flipped, 106, 0, "CRC is not right."},
        {"wrong CRC", with([&](Armor &a) { a.crc = crc_line(crc24(p) ^ 1); }), 106, 106,
         "check_crc error."},
        {"CRC of two characters", with([](Armor &a) { a.crc = "=AB\n"; }), 107, 0, "CRC error."},
        {"CRC with a bad character", with([](Armor &a) { a.crc = "=AB*D\n"; }), 107, 107,
         "decode_radix64_crc error."},
        {"CRC followed by text", with([&](Armor &a) { a.crc.insert(5, "x"); }), 106, 106, ""},
        {"dash in body", with([](Armor &a) { a.body[5] = '-'; }), 107, 107,
         "invalid radix64 character."},
        {"END line indented, no CRC", with([](Armor &a) { a.crc.clear(), a.end.insert(0, " "); }),
         107, 107, "invalid radix64 character."},
        {"overlong body line", with([&](Armor &a) { a.body = std::string(25000, 'A') + "\n"; }),
         106, 0, "line truncated."},
        {"overlong body line, no CRC", with([&](Armor &a) {
             // One body line of 25000 characters; with a CRC line the truncation is logged with
             // code 0, and without one with 106.
             a.body = std::string(25000, 'A') + "\n";
             a.crc.clear();
         }),
         106, 106, "line truncated in a block without CRC."},
    };
    for (const auto &c : cases) {
        // Every row runs twice, with chunks of 1024 and 7, and must give the same code and bytes
        // both times.
        for (size_t chunk : {size_t(1024), size_t(7)}) {
            TestHost host;
            Decoded d = decode(host, c.text, chunk);
            EXPECT_EQ(d.rc, c.rc) << c.name;
            // On success the whole 300-byte payload must come out; on failure only an error line
            // with the returned code is required.
            if (c.rc == 0) {
                EXPECT_TRUE(d.bytes == p) << c.name;
            } else {
                EXPECT_TRUE(error_logged(host, c.rc)) << c.name;
            }
            if (!c.log.empty()) {
                EXPECT_TRUE(host.logged(c.log_code, c.log)) << c.name;
            }
        }
    }
}

// Each body is decoded twice: once ending at its CRC line with no END line, and once ending at the
// END line with no CRC. "QUJDR=" ends in one lone character: 'R' is 17, binary 010001, and placed
// in the high six bits of a byte it gives 01000100, which is 0x44.
TEST(Armor, PadRules) {
    const struct {
        const char *body;
        std::string bytes;
    } cases[] = {
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJDR=", std::string("ABC") + '\x44'},  // one character: its six bits, high
        {"QUJD", "ABC"},
        {"QUJDQQ", "ABCA"},  // padding left out before an END line
    };
    for (const auto &c : cases) {
        const std::string begin = "-----BEGIN PGP SIGNATURE-----\n\n" + std::string(c.body) + "\n";
        const std::string end = "-----END PGP SIGNATURE-----\n";
        for (const std::string &text : {begin + crc_line(crc24(c.bytes)), begin + end}) {
            TestHost host;
            Decoded d = decode(host, text);
            EXPECT_EQ(d.rc, 0u) << text;
            EXPECT_EQ(d.bytes, c.bytes) << text;
        }
    }
}

// The 3000 bytes must come out as 1024, 1024 and 952 (1024 + 1024 + 952 = 3000) whatever the chunk
// of 1, 100 or 1024. The single CRC line is checked over all three underflows together.
TEST(Armor, OneChecksumAcrossUnderflows) {
    const std::string p = payload(3000);
    for (size_t chunk : {size_t(1), size_t(100), size_t(1024)}) {
        TestHost host;
        Decoded d = decode(host, armor_of(p).text(), chunk);
        ASSERT_EQ(d.rc, 0u);
        EXPECT_EQ(d.bytes, p);
        EXPECT_EQ(d.pieces, (std::vector<size_t>{1024, 1024, 952}));
        EXPECT_TRUE(host.logged(0, "Data is over."));
    }
}

// Blocks follow each other in one stream: their bytes in order, whatever lies between them.
TEST(Armor, SeveralBlocks) {
    // p2 is bytes 200 to 1499 of a longer payload, so it does not start like p1; p3 has two bytes,
    // which gives a padded body.
    const std::string p1 = payload(700), p2 = payload(1500).substr(200, 1300), p3 = "\x01\x02";
    const Armor a1 = armor_of(p1);
    Armor a2 = armor_of(p2), a3 = armor_of(p3);
    a2.begin = "-----BEGIN PGP SIGNATURE-----\n";
    a2.end = "-----END PGP SIGNATURE-----\n";
    a3.begin = "-----BEGIN PGP ARMORED FILE-----\n";
    a3.end = "-----END PGP ARMORED FILE-----\n";
    auto changed = [](Armor a, auto change) {
        change(a);
        return a.text();
    };
    // A block with an empty body and the CRC of no bytes, which must add nothing to the output.
    const std::string empty_block =
        "-----BEGIN PGP SIGNATURE-----\n\n" + crc_line(crc24("")) + "-----END PGP SIGNATURE-----\n";
    const std::string t2 = a2.text();
    // Offset of a2's first body character, after the BEGIN line, the headers and the blank line.
    // t2.substr(0, body2 + 6 * 65) keeps six full lines of 64 characters plus a line feed, which
    // is 6 × 48 = 288 bytes of p2. body[70] is the sixth character of the second line, so 48 + 3
    // bytes of full groups come before it, the 51 bytes expected.
    const size_t body2 = a2.begin.size() + a2.headers.size() + 1;

    const struct {
        const char *name;
        std::string text;
        PELLAX_ERROR_CODE rc;
        std::string bytes;  // all the stream delivered, up to the failure if there is one
        std::string log;    // a line that must be logged, when not empty
    } cases[] = {
        {"three blocks, text around and between",
         "Maintainers' keys\n\n" + a1.text() + "next one:\n\n" + t2 + "\n" + a3.text() + "bye\n", 0,
         p1 + p2 + p3, "Armored block 3: ARMORED FILE."},
        {"blocks back to back", a1.text() + t2 + a3.text(), 0, p1 + p2 + p3,
         "armor data is over, blocks: 3."},
        {"a block with no bytes between two", a1.text() + empty_block + t2, 0, p1 + p2, ""},
        {"second block without CRC",
         a1.text() + changed(a2, [](Armor &a) { a.crc.clear(); }) + a3.text(), 0, p1 + p2 + p3, ""},
        {"second block with an unknown header",
         a1.text() + changed(a2, [](Armor &a) { a.headers = "Hello: there\n"; }), 0, p1 + p2,
         "Unknown armor header key ignored: Hello."},
        {"CRC present and wrong in the second block",
         a1.text() + changed(a2, [&](Armor &a) { a.crc = crc_line(crc24(p2) ^ 0x10); }) + a3.text(),
         106, p1 + p2, "CRC is not right."},
        {"second block cut in its body", a1.text() + t2.substr(0, body2 + 6 * 65), 102,
         p1 + p2.substr(0, 6 * 48), "Armor data ends inside a block's body."},
        {"second block cut in its headers", a1.text() + t2.substr(0, body2 - 2), 102, p1,
         "Armor data ends inside the armor headers."},
        {"second block cut after its body, no CRC",
         a1.text() + changed(a2, [](Armor &a) { a.crc.clear(), a.end.clear(); }), 102, p1 + p2, ""},
        {"second block cut after its CRC", a1.text() + changed(a2, [](Armor &a) { a.end.clear(); }),
         0, p1 + p2, ""},
        {"second block clear-signed",
         a1.text() + "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\ntext\n", 105, p1,
         "Clear signature verify is not supported."},
        {"second block with a header line of another form",
         a1.text() + changed(a2, [](Armor &a) { a.headers = "Version 2\n"; }), 104, p1, ""},
        {"second block with a character outside the alphabet",
         a1.text() + changed(a2, [](Armor &a) { a.body[70] = '*'; }), 107, p1 + p2.substr(0, 51),
         ""},
        {"first block without END line, the next BEGIN follows",
         changed(a1, [](Armor &a) { a.end.clear(); }) + t2, 101, p1,
         "END line of the PUBLIC KEY BLOCK block missing, line: -----BEGIN PGP SIGNATURE-----."},
        {"first block without CRC and END line, the next BEGIN follows",
         changed(a1, [](Armor &a) { a.crc.clear(), a.end.clear(); }) + t2, 101, p1, ""},
        {"malformed BEGIN line after the last block", a1.text() + "-----BEGIN PGP MESS\n", 101, p1,
         "Malformed BEGIN line: -----BEGIN PGP MESS."},
    };
    for (const auto &c : cases) {
        // Chunks of 1024 and 5.
        for (size_t chunk : {size_t(1024), size_t(5)}) {
            TestHost host;
            Decoded d = decode(host, c.text, chunk);
            EXPECT_EQ(d.rc, c.rc) << c.name;
            EXPECT_TRUE(d.bytes == c.bytes)
                << c.name << ": " << d.bytes.size() << " bytes, " << c.bytes.size() << " expected";
            if (!c.log.empty()) {
                // Lines from a successful run or a CRC mismatch are logged with 0, and the others
                // with the returned code; every failure must also be logged as "read_armored
                // error." with that code.
                EXPECT_TRUE(host.logged(c.rc == 0 || c.rc == 106 ? 0 : int(c.rc), c.log)) << c.name;
            }
            if (c.rc != 0) {
                EXPECT_TRUE(host.logged(static_cast<int>(c.rc), "read_armored error.")) << c.name;
            }
        }
    }
}

// A file of thousands of small blocks reads like one long one: every underflow fills the
// stream whole, across block boundaries, and nothing is kept per block.
TEST(Armor, ThousandsOfSmallBlocks) {
    std::string text, bytes;
    // Payloads of 0 to 8 bytes, each XORed with the block number so that neighbouring blocks
    // differ. Odd blocks have no CRC line, and every fifth block is followed by a text line.
    for (int i = 0; i < 5000; ++i) {
        std::string p = payload(static_cast<size_t>(i % 9));
        for (char &b : p) {
            b = static_cast<char>(b ^ i);
        }
        Armor a = armor_of(p);
        a.headers = "Comment: block " + std::to_string(i) + "\n";
        if (i % 2 != 0) {
            a.crc.clear();
        }
        text += a.text() + (i % 5 == 0 ? "between\n" : "");
        bytes += p;
    }
    TestHost host;
    Decoded d = decode(host, text);
    ASSERT_EQ(d.rc, 0u);
    EXPECT_TRUE(d.bytes == bytes);
    ASSERT_FALSE(d.pieces.empty());
    // All but the last underflow must bring a full 1024 bytes, so blocks of at most 8 bytes are
    // joined into full buffers.
    for (size_t i = 0; i + 1 < d.pieces.size(); ++i) {
        EXPECT_EQ(d.pieces[i], 1024u) << i;
    }
    EXPECT_TRUE(host.logged(0, "Armored block 5000: PUBLIC KEY BLOCK."));
}

TEST(Armor, KeepsWhatItDeliveredBeforeAFailure) {
    const std::string p = payload(3000);
    Armor a = armor_of(p);
    a.body[2600] = '*';  // about byte 1900, in the second underflow
    TestHost host;
    Decoded d = decode(host, a.text());
    EXPECT_EQ(d.rc, 107u);
    EXPECT_GT(d.bytes.size(), 1800u);
    EXPECT_EQ(d.bytes, p.substr(0, d.bytes.size()));
    EXPECT_TRUE(host.logged(107, "read_armored error."));
}

// After a failure the stream gives nothing more: every later read reports the same code.
TEST(Armor, AFailureIsFinal) {
    const std::string p = payload(600);
    Armor a = armor_of(p);
    a.body[10] = '*';
    // A good second block follows the damaged one, so the source still holds armor after the
    // failure.
    const std::string text = a.text() + armor_of(p).text();
    TestHost host;
    MemSource src(text);
    PELLAX_IOBUF *in = nullptr;
    PELLAX_IOBUF *armored = nullptr;
    ASSERT_EQ(fips_pellax_iobuf_create_and_init(&host.plt, &MemSource::filter, &src, &in), 0u);
    ASSERT_EQ(pellax_open_armor_filter(&host.plt, in, &armored), 0u);
    PX_BYTE b = 0;
    PELLAX_ERROR_CODE rc = 0;
    // Drains the stream until peek fails, skipping each underflow's bytes.
    while ((rc = fips_pellax_iobuf_peek(&host.plt, armored, &b)) == 0) {
        fips_pellax_iobuf_skip_rest(&host.plt, armored, armored->data_len - armored->read_pos);
    }
    EXPECT_EQ(rc, 107u);
    // The bytes before the bad character came with the failure; after them, only the code.
    fips_pellax_iobuf_skip_rest(&host.plt, armored, armored->data_len - armored->read_pos);
    // How far the source had been read at the failure; later peeks must return 107 without reading
    // it further.
    const size_t consumed = src.pos;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fips_pellax_iobuf_peek(&host.plt, armored, &b), 107u);
    }
    EXPECT_EQ(src.pos, consumed);
    fips_pellax_iobuf_free(&host.plt, armored);
    fips_pellax_iobuf_free(&host.plt, in);
    EXPECT_EQ(host.live_blocks, 0);
}

// Reads the whole file byte by byte; a file that cannot be opened is reported as a test failure
// and returns an empty string, which the fixture tests also assert against.
std::string slurp(const std::string &path) {
    std::string s;
    FILE *f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (f != nullptr) {
        for (int c; (c = std::fgetc(f)) != EOF;) {
            s += static_cast<char>(c);
        }
        std::fclose(f);
    }
    return s;
}

// What gpg writes: its armored key and signature, a key it armored with --enarmor (ARMORED
// FILE), the files one after another, and the same without their CRC lines.
TEST(Armor, GpgFixturesDecodeLikeDearmor) {
    const std::string dir = std::string(ARMOR_FIXTURES) + "/";
    const std::string key = slurp(dir + "pubkey.asc"), sig = slurp(dir + "sig.asc");
    const std::string key_bin = slurp(dir + "pubkey.bin"), sig_bin = slurp(dir + "sig.bin");
    // Erases every line that starts with '=', from after the preceding line feed through its own
    // line feed, so "\n=abcd\n-----END" becomes "\n-----END". The search resumes at the kept line
    // feed, so a following '=' line is found too.
    auto without_crc = [](std::string text) {
        for (size_t at = text.find("\n="); at != std::string::npos; at = text.find("\n=", at)) {
            text.erase(at + 1, text.find('\n', at + 1) - at);
        }
        return text;
    };
    const struct {
        const char *name;
        std::string text;
        std::string bytes;
    } cases[] = {
        {"key", key, key_bin},
        {"signature", sig, sig_bin},
        {"enarmored key", slurp(dir + "enarmor.asc"), key_bin},
        {"key, text, signature, key", key + "\nand the signature:\n" + sig + key,
         key_bin + sig_bin + key_bin},
        {"key and signature without CRC", without_crc(key + sig), key_bin + sig_bin},
    };
    for (const auto &c : cases) {
        ASSERT_FALSE(c.text.empty()) << c.name;
        TestHost host;
        Decoded d = decode(host, c.text);
        EXPECT_EQ(d.rc, 0u) << c.name;
        EXPECT_TRUE(d.bytes == c.bytes) << c.name;
    }
    // The same files are also read through the file filter. The first byte is peeked and must be
    // detected as armored, and read_armored must still give the whole binary twin from it.
    const std::string files[] = {"pubkey", "sig", "enarmor"};
    for (const std::string &name : files) {
        TestHost host;
        PELLAX_IOBUF *in = nullptr;
        ASSERT_EQ(pellax_open_file_filter(&host.plt, (dir + name + ".asc").c_str(), "rb", &in), 0u);
        PX_BYTE first = 0;
        ASSERT_EQ(fips_pellax_iobuf_peek(&host.plt, in, &first), 0u);
        EXPECT_EQ(pellax_check_data_is_armored(&host.plt, first), 1);
        Decoded d = read_armored(host, in);
        fips_pellax_iobuf_free(&host.plt, in);
        EXPECT_EQ(d.rc, 0u) << name;
        EXPECT_EQ(d.bytes, name == "sig" ? sig_bin : key_bin) << name;
        EXPECT_EQ(host.live_blocks, 0);
        // Both the blocks and the file handle must be released once the two streams are freed.
        EXPECT_EQ(host.open_files, 0);
    }
}

// The published-signature fixtures, armored by gpg and then edited as real files come: several
// blocks, ARMORED FILE, no CRC lines, an unknown header key. Each decodes to its binary twin.
TEST(Armor, PublishedFixturesDecodeToTheirTwins) {
    namespace fs = std::filesystem;
    const fs::path dir = PUBLISHED_FIXTURES;
    auto file = [&](const std::string &name) { return slurp((dir / name).string()); };
    const std::string alice_sig = file("data.alice.sig");
    const struct {
        std::string asc;
        std::string bytes;
    } named[] = {
        {"data.alice.asc", alice_sig},
        {"data.alice.no-crc.asc", alice_sig},
        {"data.alice.unknown-header.asc", alice_sig},
        {"data.alice.no-crc-unknown-header.asc", alice_sig},
        {"data.two-blocks.asc", alice_sig + file("data.bob.sig")},
        {"data.key-not-signature.asc", file("alice.pgp")},
    };
    std::vector<std::pair<std::string, std::string>> cases;
    for (const auto &c : named) {
        cases.emplace_back(c.asc, c.bytes);
    }
    // Besides the named files, every .asc that has a .pgp of the same stem beside it becomes a
    // case; replace_extension changes only twin, so the case keeps the .asc name.
    for (const auto &entry : fs::directory_iterator(dir)) {
        fs::path twin = entry.path();
        if (twin.extension() == ".asc" && fs::exists(twin.replace_extension(".pgp"))) {
            cases.emplace_back(entry.path().filename().string(), slurp(twin.string()));
        }
    }
    // At least ten such twins must be found, so an empty or wrong directory fails rather than
    // passing with few cases.
    ASSERT_GE(cases.size(), std::size(named) + 10u);
    for (const auto &c : cases) {
        ASSERT_FALSE(c.second.empty()) << c.first;
        TestHost host;
        Decoded d = decode(host, file(c.first));
        EXPECT_EQ(d.rc, 0u) << c.first;
        EXPECT_TRUE(d.bytes == c.second) << c.first;
    }
}

// Input found binary is passed through byte for byte: the first line is replayed exactly as
// the source held it, with no line feed added and nothing lost at the line limit.
TEST(Armor, PassThroughKeepsTheSourceBytes) {
    const std::string bin = payload(30000);
    // Replaces each line feed by 'n', so the data holds no line end at all.
    auto no_feed = [](std::string s) {
        for (char &c : s) {
            if (c == '\n') {
                c = 'n';
            }
        }
        return s;
    };
    const struct {
        const char *name;
        std::string data;
    } cases[] = {
        {"binary, no line feed", "\x99" + no_feed(bin.substr(0, 500))},
        {"binary, line feed early", "\x99\x01\n" + bin.substr(0, 3000)},
        {"binary, first line beyond the limit",
         "\x99" + no_feed(bin.substr(0, 25000)) + "\n" + bin.substr(0, 100)},
        {"text-like, first line beyond the limit", "A" + no_feed(bin.substr(0, 25000))},
        {"binary, line of exactly 19997 bytes", "\x99" + no_feed(bin.substr(0, 19996)) + "\n"},
        {"binary, single byte", "\x99"},
    };
    for (const auto &c : cases) {
        // Chunks of 3 split the first line across many reads.
        for (size_t chunk : {size_t(1024), size_t(3)}) {
            TestHost host;
            Decoded d = decode(host, c.data, chunk);
            EXPECT_EQ(d.rc, 0u) << c.name;
            EXPECT_EQ(d.bytes.size(), c.data.size()) << c.name;
            EXPECT_TRUE(d.bytes == c.data) << c.name;
            // Passing input through must still deliver at most 1024 bytes per underflow.
            for (size_t n : d.pieces) {
                EXPECT_LE(n, 1024u);
            }
        }
    }
}

// Damaged armor of every kind ends, with a code from the armor range or success, and never
// reads outside its blocks (the sanitizer build checks that).
TEST(Armor, MutatedInputAlwaysEnds) {
    Armor second = armor_of(payload(400));
    second.crc.clear();
    const std::string good = armor_of(payload(700)).text() + "text\n" + second.text();
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so the 400 rounds are the same on every
    // run; each value is bits 8 to 31 of the state.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    for (int round = 0; round < 400; ++round) {
        std::string text = good;
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = next() % text.size();
            // Overwrites one byte, erases up to 49 characters, inserts up to 29999 copies of one
            // byte, or cuts the text at the position.
            switch (next() % 4) {
                case 0:
                    text[at] = static_cast<char>(next() & 0xFF);
                    break;
                case 1:
                    text.erase(at, next() % 50);
                    break;
                case 2:
                    text.insert(at, std::string(next() % 30000, static_cast<char>(next() & 0xFF)));
                    break;
                default:
                    text.resize(at);
                    break;
            }
            // Stops editing once the text is empty, since next() % text.size() would then divide
            // by zero.
            if (text.empty()) {
                break;
            }
        }
        TestHost host;
        // A chunk of 1 to 1024 for each round.
        Decoded d = decode(host, text, 1 + next() % 1024);
        const PELLAX_ERROR_CODE allowed[] = {0, 101, 102, 104, 105, 106, 107};
        EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), d.rc), std::end(allowed))
            << "round " << round << " rc " << d.rc;
    }
}

TEST(Armor, AllocationFailures) {
    const std::string p = payload(2000);
    // The second block has an unknown header, so a log line is written in the middle of the
    // stream, and it has no CRC line.
    Armor second = armor_of(p.substr(1200));
    second.headers = "Unknown: key\n";
    second.crc.clear();
    const std::string text = armor_of(p.substr(0, 1200)).text() + second.text();
    // Each run sets fail_malloc_at one higher. The loop ends at the first run in which host saw no
    // failed allocation, and that run must decode fully.
    for (long n = 1;; ++n) {
        TestHost host;
        host.fail_malloc_at = n;
        Decoded d = decode(host, text);
        if (!host.malloc_failed) {
            EXPECT_EQ(d.rc, 0u);
            EXPECT_EQ(d.bytes, p);
            break;
        }
        // A failed log buffer only loses a log line; any other failure reports 1.
        if (d.rc == 0) {
            EXPECT_EQ(d.bytes, p) << n;
        } else {
            EXPECT_EQ(d.rc, 1u) << n;
        }
    }
}

}  // namespace
