// Signed checksum lists: reading one line, names that must stay in the folder, the clear-signed
// framing, and whole lists through the entry points (signature first, entries only after a good
// one, hostile lists).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "checksum_list.h"
#include "cleartext.h"
#include "keyring_support.h"
#include "pellax_vrf_old.h"
#include "scratch_dir.h"

namespace {

const std::string kData = std::string(NOTARIX_TEST_DATA) + "/checksums";
const std::string kCases = kData + "/cases/";
const std::string kRing = kData + "/keys/ring.asc";
// Expected SHA-256 of alpha.txt in lower case; the parsed digest is checked against the same value
// in upper case, as to_hex prints it.
const std::string kAlphaSha256 = "b6a98d9ce9a2d9149288fa3df42d377c3e42737afdcdaf714e33c0a100b51060";

// Reads the whole file as bytes, so zero bytes and CR LF ends reach the string unchanged.
std::string read_text(const std::string &path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// One parser case: kind is the expected classification; type and name are compared only for
// entries, and non-entries carry 0 and "".
struct LineCase {
    const char *what;
    std::string line;
    int kind;
    int type;
    std::string name;
};

TEST(ChecksumLine, FormsOfOneLine) {
    TestHost host;
    const std::string h256 = kAlphaSha256;
    const std::string h1(40, 'a');
    const std::string h512(128, 'F');
    // The digest type follows from the hex length, as the cases show: 32 digits give 1, 40 give 2,
    // 56 give 11, 64 give 8, 96 give 9 and 128 give 10. A tag that disagrees with the length is
    // bad.
    const LineCase cases[] = {
        {"text mode", h256 + "  alpha.txt", CHECKSUM_LINE_ENTRY, 8, "alpha.txt"},
        {"binary mode", h256 + " *alpha.txt", CHECKSUM_LINE_ENTRY, 8, "alpha.txt"},
        {"one space", h256 + " alpha.txt", CHECKSUM_LINE_ENTRY, 8, "alpha.txt"},
        {"spaces kept in the name", h256 + "  a b  ", CHECKSUM_LINE_ENTRY, 8, "a b  "},
        {"CR LF", h256 + "  alpha.txt\r", CHECKSUM_LINE_ENTRY, 8, "alpha.txt"},
        {"indented", "  " + h1 + "  x", CHECKSUM_LINE_ENTRY, 2, "x"},
        {"upper-case SHA-512", h512 + "  x", CHECKSUM_LINE_ENTRY, 10, "x"},
        {"MD5 by length", std::string(32, '0') + "  x", CHECKSUM_LINE_ENTRY, 1, "x"},
        {"SHA-224 by length", std::string(56, '0') + "  x", CHECKSUM_LINE_ENTRY, 11, "x"},
        {"SHA-384 by length", std::string(96, '0') + "  x", CHECKSUM_LINE_ENTRY, 9, "x"},
        {"escaped name", "\\" + h256 + "  a\\\\b\\nc", CHECKSUM_LINE_ENTRY, 8, "a\\b\nc"},
        {"backslash unescaped", h256 + "  a\\b", CHECKSUM_LINE_ENTRY, 8, "a\\b"},
        {"tag form", "SHA256 (alpha.txt) = " + h256, CHECKSUM_LINE_ENTRY, 8, "alpha.txt"},
        {"tag form, SHA1", "SHA1 (x) = " + h1, CHECKSUM_LINE_ENTRY, 2, "x"},
        {"tag form, name with ') = '", "SHA256 (a) = (b) = " + h256, CHECKSUM_LINE_ENTRY, 8,
         "a) = (b"},
        {"tag form escaped", "\\SHA256 (a\\nb) = " + h256, CHECKSUM_LINE_ENTRY, 8, "a\nb"},
        {"comment", "# SHA256 (x) = " + h256, CHECKSUM_LINE_SKIP, 0, ""},
        {"blank", " \t\r", CHECKSUM_LINE_SKIP, 0, ""},
        {"hex one short", h256.substr(1) + "  x", CHECKSUM_LINE_BAD, 0, ""},
        {"hex not hex", "g" + h256.substr(1) + "  x", CHECKSUM_LINE_BAD, 0, ""},
        {"no name", h256 + "  ", CHECKSUM_LINE_BAD, 0, ""},
        {"no name at all", h256, CHECKSUM_LINE_BAD, 0, ""},
        {"tag with another length", "SHA512 (x) = " + h256, CHECKSUM_LINE_BAD, 0, ""},
        {"unknown tag", "SHA3 (x) = " + h256, CHECKSUM_LINE_BAD, 0, ""},
        {"unknown escape", "\\" + h256 + "  a\\tb", CHECKSUM_LINE_BAD, 0, ""},
        {"zero byte in the name", h256 + std::string("  a\0b", 5), CHECKSUM_LINE_BAD, 0, ""},
        {"words", "not a checksum line", CHECKSUM_LINE_BAD, 0, ""},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.what);
        CHECKSUM_LINE line{};
        // The call succeeds for bad and skipped lines too; the verdict on the line lives in
        // line.kind, not in the return code.
        ASSERT_EQ(checksum_parse_line(&host.plt, c.line.data(), c.line.size(), &line), 0u);
        EXPECT_EQ(line.kind, c.kind);
        if (c.kind == CHECKSUM_LINE_ENTRY) {
            EXPECT_EQ(line.digest_type, c.type);
            EXPECT_EQ(std::string(line.name, line.name_len), c.name);
            // The name is zero-terminated just past name_len, even when it holds an unescaped
            // newline.
            EXPECT_EQ(line.name[line.name_len], '\0');
        } else {
            EXPECT_EQ(line.name, nullptr);
        }
        // Only the SHA-256 alpha.txt cases check the digest bytes themselves; the others check
        // form alone.
        if (c.type == 8 && c.name == "alpha.txt") {
            EXPECT_EQ(to_hex(line.digest, line.digest_len),
                      "B6A98D9CE9A2D9149288FA3DF42D377C3E42737AFDCDAF714E33C0A100B51060");
        }
        // The parser allocates the name and the caller frees it; freeing it in every case is what
        // brings live_blocks back to 0 at the end.
        pellax_free(&host.plt.sys, line.name);
    }
    EXPECT_EQ(host.live_blocks, 0);
}

// 1 marks a name that stays inside the folder and 0 one that leaves it. ".." counts only as a
// whole component, so "..a" and "a.." pass; a backslash separates components just as "/" does; a
// drive prefix such as "c:x" fails while "ab:c" passes; an empty name fails.
TEST(ChecksumLine, NamesThatLeaveTheFolderAreUnsafe) {
    const std::map<std::string, int> names = {
        {"a.iso", 1}, {"sub/a.iso", 1}, {"..a", 1},         {"a..", 1},        {"./a", 1},
        {"ab:c", 1},  {"a:b", 0},       {"../a", 0},        {"..", 0},         {"a/../b", 0},
        {"a/..", 0},  {"a\\..\\b", 0},  {"/etc/passwd", 0}, {"\\share\\x", 0}, {"C:/x", 0},
        {"c:x", 0},   {"", 0},          {"sub\\..", 0},
    };
    for (const auto &[name, safe] : names) {
        EXPECT_EQ(checksum_name_is_safe(name.c_str(), name.size()), safe) << name;
    }
}

// Splits a clear-signed message; "" when it is refused.
std::string signed_text(TestHost &host, const std::string &message, std::string *armor = nullptr) {
    // An accepted text is wrapped in brackets, so an accepted empty text ("[]") cannot be confused
    // with a refusal (""). Only clear.text is freed here.
    PELLAX_CLEARTEXT clear{};
    const auto *data = reinterpret_cast<const PX_BYTE *>(message.data());
    if (cleartext_split(&host.plt, data, message.size(), &clear) != 0) {
        return "";
    }
    std::string text(reinterpret_cast<const char *>(clear.text), clear.text_len);
    if (armor != nullptr) {
        *armor = std::string(reinterpret_cast<const char *>(clear.armor), clear.armor_len);
    }
    pellax_free(&host.plt.sys, clear.text);
    return "[" + text + "]";
}

// Trailing spaces and tabs are dropped from each line, a leading "- " is removed, every line ends
// in CR LF, and the line end just before the signature is not part of the text: "- two\r\n"
// becomes "two\r\n". The armor is returned from its BEGIN line to the end.
TEST(Cleartext, TheTextAsItsSignerHashedIt) {
    TestHost host;
    const std::string tail = "-----BEGIN PGP SIGNATURE-----\n\nAAAA\n-----END PGP SIGNATURE-----\n";
    std::string armor;
    EXPECT_EQ(signed_text(host,
                          "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256, SHA512\n\n"
                          "one  \t\n- -dash\n- two\r\n\nlast\n" +
                              tail,
                          &armor),
              "[one\r\n-dash\r\ntwo\r\n\r\nlast]");
    EXPECT_EQ(armor, tail);
    // No Hash header, an empty text.
    EXPECT_EQ(signed_text(host, "-----BEGIN PGP SIGNED MESSAGE-----\n\n" + tail), "[]");
    EXPECT_EQ(cleartext_begins(reinterpret_cast<const PX_BYTE *>("-----BEGIN PGP SIGNED "
                                                                 "MESSAGE----- \r\n"),
                               38),
              1);
    // The framing line must open the data; a leading space means it is not clear-signed.
    EXPECT_EQ(cleartext_begins(reinterpret_cast<const PX_BYTE *>(" -----BEGIN PGP"), 15), 0);

    const std::string head = "-----BEGIN PGP SIGNED MESSAGE-----\n";
    // Each of these must be refused: a header other than Hash, a hash it does not know, an empty
    // Hash list, headers with no blank line after them, a line starting with an unescaped dash, no
    // BEGIN of the signature, or text before the framing.
    const struct {
        const char *what;
        std::string message;
    } refused[] = {
        {"another header", head + "Hash: SHA256\nNote: hi\n\nx\n" + tail},
        {"unknown hash", head + "Hash: SHA256, ROT13\n\nx\n" + tail},
        {"empty Hash header", head + "Hash:\n\nx\n" + tail},
        {"headers never end", head + "Hash: SHA256\n"},
        {"dash not escaped", head + "\n-x\n" + tail},
        {"no signature", head + "\nx\n-----END PGP SIGNATURE-----\n"},
        {"not clear-signed", "x\n" + head + "\n" + tail},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(signed_text(host, c.message), "") << c.what;
    }
    EXPECT_EQ(host.live_blocks, 0);
}

// One entry as the hooks saw it.
struct Seen {
    // The line number the library reports, counted in the signed text.
    unsigned line;
    std::string name;
    int outcome;
    int cause;
};

// Hooks over a folder: a name is opened there with the host's own fopen unless listed in
// answers, which says what open_entry returns for it instead.
struct Hooks {
    std::string folder;
    std::map<std::string, int> answers;
    std::vector<Seen> seen;
    PELLAX_CHECKSUM_HOOKS table{};

    // The captureless lambdas become plain function pointers and find their Hooks again through
    // user, which holds this; a Hooks that is copied or moved keeps pointing at the original.
    explicit Hooks(std::string in) : folder(std::move(in)) {
        table.size = sizeof table;
        table.user = this;
        table.open_entry = [](void *user, const char *name, void **handle) {
            Hooks *self = static_cast<Hooks *>(user);
            // A name listed in answers gets that answer straight back, with handle untouched and
            // nothing opened on disk.
            const auto answer = self->answers.find(name);
            if (answer != self->answers.end()) {
                return answer->second;
            }
            *handle = pellax_fopen(&s_kitCallbackFuncs.plt.sys, (self->folder + "/" + name).c_str(),
                                   "rb");
            // A failed open is reported as the name not being there, which the library counts as
            // absent.
            return *handle != nullptr ? static_cast<int>(PELLAX_ENTRY_OPENED)
                                      : static_cast<int>(PELLAX_ENTRY_NOT_THERE);
        };
        // The name is copied by name_len, so any byte in it is kept, and entries are recorded in
        // the order they are reported.
        table.report_entry = [](void *user, const PELLAX_CHECKSUM_ENTRY *entry) {
            static_cast<Hooks *>(user)->seen.push_back({entry->line,
                                                        std::string(entry->name, entry->name_len),
                                                        entry->outcome, entry->cause});
        };
    }
};

// SetUp pins the host clock to the fixture's time and loads the keyring before any test runs; the
// size fields tell the library which record layout it was given.
class ChecksumList : public FrontDoorTest {
  protected:
    void SetUp() override {
        lib.host.clock = kFixtureNow;
        ASSERT_EQ(door.t.verify_initialize(door.ctx, kRing.c_str()), 0u);
        verdict.size = sizeof verdict;
        summary.size = sizeof summary;
    }
    // Checks list bytes (and a detached signature, when given) over streams.
    PELLAX_ERROR_CODE check(const std::string &list, const std::string *signature = nullptr) {
        // With no signature stream the list itself must be clear-signed; otherwise it is refused
        // as not signed.
        ByteStream list_stream(&lib.funcs.plt, Bytes(list.begin(), list.end()));
        if (signature == nullptr) {
            return pellax_verify_checksum_list_by_stream(door.ctx, list_stream.stream, nullptr,
                                                         &hooks.table, &verdict, &summary);
        }
        ByteStream sig_stream(&lib.funcs.plt, Bytes(signature->begin(), signature->end()));
        return pellax_verify_checksum_list_by_stream(
            door.ctx, list_stream.stream, sig_stream.stream, &hooks.table, &verdict, &summary);
    }
    PELLAX_VERDICT verdict{};
    PELLAX_CHECKSUM_SUMMARY summary{};
    // Tests that use another fixture folder set hooks.folder before checking a list.
    Hooks hooks{kCases + "mixed-entries"};
};

// The test host opens names in the ANSI code page under Windows, where a backslash also
// separates folders: two of the fixture's names are not there.
#ifdef _WIN32
constexpr int kOnThisSystem = PELLAX_CAUSE_ABSENT;
// The two entries that are passed elsewhere count as absent here, so two move from passed to
// absent.
constexpr PX_UINT32 kElsewhere = 2;
#else
constexpr int kOnThisSystem = PELLAX_CAUSE_NONE;
constexpr PX_UINT32 kElsewhere = 0;
#endif

// Every entry as it stands, the files read through the host's fread and then lent by the host
// in pieces of an odd size.
TEST_F(ChecksumList, EveryEntryOfAGoodListIsReported) {
    // These two names never reach the disk: adir answers as not a regular file, missing.txt as not
    // there.
    hooks.answers = {{"adir", PELLAX_ENTRY_NOT_REGULAR}, {"missing.txt", PELLAX_ENTRY_NOT_THERE}};
    const std::string list = kCases + "mixed-entries/SHA256SUMS";
    const std::vector<std::pair<std::string, int>> expected = {
        {"good.txt", PELLAX_CAUSE_NONE},
        {"changed.txt", PELLAX_CAUSE_DIGEST_MISMATCH},
        {"missing.txt", PELLAX_CAUSE_ABSENT},
        {"../outside.txt", PELLAX_CAUSE_UNSAFE_NAME},
        {"/etc/hostname", PELLAX_CAUSE_UNSAFE_NAME},
        {"C:/notarix/drive.txt", PELLAX_CAUSE_UNSAFE_NAME},
        {"adir/../good.txt", PELLAX_CAUSE_UNSAFE_NAME},
        {"adir/inside.txt", PELLAX_CAUSE_NONE},
        {"my file.txt", PELLAX_CAUSE_NONE},
        {"caf\xC3\xA9.txt", kOnThisSystem},
        {"back\\slash.txt", kOnThisSystem},
        {"", PELLAX_CAUSE_NOT_AN_ENTRY},
        {"adir", PELLAX_CAUSE_NOT_REGULAR},
    };
    // With 0 the files are read through fread; with 7 the host lends their data in 7-byte pieces,
    // and lends must be counted only then.
    for (const PX_ULONG lend : {0ul, 7ul}) {
        SCOPED_TRACE(lend);
        if (lend != 0) {
            ASSERT_EQ(lib.host.lend_in_pieces(lend), 0u);
        }
        hooks.seen.clear();
        // Each pass starts from a zeroed summary, with its size restored, so its counts stand
        // alone.
        summary = {};
        summary.size = sizeof summary;
        ASSERT_EQ(pellax_verify_checksum_list(door.ctx, list.c_str(), (list + ".sig").c_str(),
                                              &hooks.table, &verdict, &summary),
                  0u);
        EXPECT_EQ(lib.host.lends != 0, lend != 0);
        EXPECT_EQ(verdict.result, 1);
        EXPECT_EQ(summary.clear_signed, 0);
        ASSERT_EQ(hooks.seen.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].first);
            EXPECT_EQ(hooks.seen[i].name, expected[i].first);
            EXPECT_EQ(hooks.seen[i].cause, expected[i].second);
            // The outcome follows the cause: 1 when it passed, 3 when absent, 2 for every other
            // cause.
            EXPECT_EQ(hooks.seen[i].outcome, expected[i].second == PELLAX_CAUSE_NONE     ? 1
                                             : expected[i].second == PELLAX_CAUSE_ABSENT ? 3
                                                                                         : 2);
        }
        // Off Windows: five passed (good, adir/inside, my file, the UTF-8 name, the backslash
        // name); seven failed (changed, four unsafe names, the line that is not an entry, adir);
        // one absent (missing.txt).
        EXPECT_EQ(summary.passed, 5u - kElsewhere);
        EXPECT_EQ(summary.failed, 7u);
        EXPECT_EQ(summary.absent, 1u + kElsewhere);
        EXPECT_EQ(summary.cause, PELLAX_CAUSE_NONE);
    }

    char text[256];
    PELLAX_CHECKSUM_ENTRY entry{};
    entry.size = sizeof entry;
    entry.outcome = PELLAX_ENTRY_FAILED;
    entry.cause = PELLAX_CAUSE_DIGEST_MISMATCH;
    entry.digest_type = 8;
    // The cause text takes the digest's name from digest_type, so type 8 prints SHA256.
    ASSERT_EQ(pellax_entry_cause_text(&entry, text, sizeof text), 0u);
    EXPECT_STREQ(text, "Cause: its SHA256 digest does not match the list.");
}

TEST_F(ChecksumList, ClearSignedListsAndTheirEntries) {
    hooks.folder = kCases + "clearsigned-bsd";
    const std::string clear = read_text(kCases + "clearsigned-bsd/CHECKSUM");
    ASSERT_EQ(check(clear), 0u);
    EXPECT_EQ(verdict.result, 1);
    EXPECT_EQ(summary.clear_signed, 1);
    ASSERT_EQ(hooks.seen.size(), 2u);
    EXPECT_EQ(hooks.seen[0].name, "alpha.txt");
    EXPECT_EQ(hooks.seen[0].line, 3u);  // counted in the signed text, after the framing
    EXPECT_EQ(hooks.seen[1].outcome, PELLAX_ENTRY_PASSED);
    // The Hash header may name several hashes, the signature's among them, or be left out.
    const size_t header = clear.find("Hash: SHA512\n");
    ASSERT_NE(header, std::string::npos);
    for (const std::string &instead : {std::string("Hash: SHA256, SHA512\n"), std::string()}) {
        SCOPED_TRACE(instead);
        std::string list = clear;
        // 13 is the length of "Hash: SHA512\n", so the whole header line is swapped for two hashes
        // or for nothing.
        list.replace(header, 13, instead);
        hooks.seen.clear();
        ASSERT_EQ(check(list), 0u);
        EXPECT_EQ(verdict.result, 1);
        EXPECT_EQ(hooks.seen.size(), 2u);
    }
}

// Whatever is wrong with the list's signature, no entry is opened or reported.
TEST_F(ChecksumList, NoEntryWithoutAGoodSignature) {
    const std::string clear = read_text(kCases + "clearsigned-bsd/CHECKSUM");
    const std::string list = read_text(kCases + "gnu-gpg/SHA256SUMS");
    const std::string signature = read_text(kCases + "gnu-gpg/SHA256SUMS.gpg");
    std::string other_text = clear;
    // A 9-octet swap inside the signed text keeps its layout but breaks the signature.
    other_text.replace(other_text.find("alpha.txt"), 9, "omega.txt");
    std::string broken_tail = clear;
    // Everything from that text on is dropped, so the signature armor never closes.
    broken_tail.resize(broken_tail.find("=f0s8"));
    std::string with_nul = list;
    // One zero byte at offset 10 changes the bytes the detached signature covers.
    with_nul.insert(10, 1, '\0');
    // The Hash header is not signed: one naming another hash than the signature's is refused,
    // as gpg refuses it.
    std::string other_hash = clear;
    // 12 octets replace exactly "Hash: SHA512", leaving the line end in place.
    other_hash.replace(other_hash.find("Hash: SHA512"), 12, "Hash: SHA256");
    const struct {
        const char *what;
        std::string list;
        const std::string *signature;
        int cause;
    } cases[] = {
        {"not signed", list, nullptr, PELLAX_CAUSE_NOT_SIGNED},
        {"signature over other text", other_text, nullptr, PELLAX_CAUSE_BAD_SIGNATURE},
        {"list changed after signing", list + "\n", &signature, PELLAX_CAUSE_BAD_SIGNATURE},
        {"zero byte in a signed list", with_nul, &signature, PELLAX_CAUSE_BAD_SIGNATURE},
        {"broken armor tail", broken_tail, nullptr, PELLAX_CAUSE_MALFORMED},
        {"framing broken", "-----BEGIN PGP SIGNED MESSAGE-----\nX: y\n\n" + list, nullptr,
         PELLAX_CAUSE_BAD_CLEARTEXT},
        {"Hash header naming another hash", other_hash, nullptr, PELLAX_CAUSE_BAD_CLEARTEXT},
        {"one line of 5 MiB", std::string(5u << 20, 'a'), &signature, PELLAX_CAUSE_LIST_TOO_LARGE},
        {"signature is the list", list, &list, PELLAX_CAUSE_MALFORMED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        hooks.seen.clear();
        // Every refusal still returns 0: the failure sits in verdict.cause, no hook is called and
        // no entry is counted.
        EXPECT_EQ(check(c.list, c.signature), 0u);
        EXPECT_EQ(verdict.result, 0);
        EXPECT_EQ(verdict.cause, c.cause);
        EXPECT_TRUE(hooks.seen.empty());
        EXPECT_EQ(summary.passed + summary.failed + summary.absent, 0u);
    }
    // Exactly at the limit a list is read (and, unsigned, refused as such).
    EXPECT_EQ(check(std::string(PELLAX_CHECKSUM_LIST_LIMIT, '\n')), 0u);
    EXPECT_EQ(verdict.cause, PELLAX_CAUSE_NOT_SIGNED);
}

TEST_F(ChecksumList, ListsThatProveNothing) {
    hooks.folder = kCases + "nothing-present";
    const std::string base = kCases + "nothing-present/SHA256SUMS";
    ASSERT_EQ(pellax_verify_checksum_list(door.ctx, base.c_str(), (base + ".sig").c_str(),
                                          &hooks.table, &verdict, &summary),
              0u);
    EXPECT_EQ(verdict.result, 1);
    EXPECT_EQ(summary.absent, 2u);
    // The signature is good, yet with every entry absent the summary cause is NOTHING_PRESENT.
    EXPECT_EQ(summary.cause, PELLAX_CAUSE_NOTHING_PRESENT);
}

// An MD5 list verifies: its signature is what carries trust. The log says MD5 is weak.
TEST_F(ChecksumList, Md5ListsVerifyWithANote) {
    hooks.folder = kCases + "md5-only";
    const std::string list = kCases + "md5-only/MD5SUMS";
    ASSERT_EQ(pellax_verify_checksum_list(door.ctx, list.c_str(), (list + ".sig").c_str(),
                                          &hooks.table, &verdict, &summary),
              0u);
    EXPECT_EQ(summary.passed, 2u);
    EXPECT_TRUE(lib.logged(0,
                           "The checksum list uses MD5, which is weak; its signature is what "
                           "makes its entries count."));
}

TEST_F(ChecksumList, RecordsAndHooksAreChecked) {
    const std::string list = kCases + "gnu-gpg/SHA256SUMS";
    // Copies of the good table with one field broken: no report hook gives 201, a size of 0 gives
    // 205, a null list path gives 201 and a list file that is not there gives 3. No hook is called
    // in any of these cases.
    PELLAX_CHECKSUM_HOOKS no_report = hooks.table;
    no_report.report_entry = nullptr;
    PELLAX_CHECKSUM_HOOKS untagged = hooks.table;
    untagged.size = 0;
    EXPECT_EQ(pellax_verify_checksum_list(door.ctx, list.c_str(), nullptr, &no_report, &verdict,
                                          &summary),
              201u);
    EXPECT_EQ(
        pellax_verify_checksum_list(door.ctx, list.c_str(), nullptr, &untagged, &verdict, &summary),
        205u);
    EXPECT_EQ(
        pellax_verify_checksum_list(door.ctx, nullptr, nullptr, &hooks.table, &verdict, &summary),
        201u);
    EXPECT_EQ(pellax_verify_checksum_list(door.ctx, (list + ".missing").c_str(), nullptr,
                                          &hooks.table, &verdict, &summary),
              3u);
    EXPECT_TRUE(hooks.seen.empty());
}

}  // namespace
