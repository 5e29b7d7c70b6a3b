// The job and the pairing of signed and signature files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_pairing.h"
#include "result_texts.h"
#include "scratch_dir.h"
#include "verify_job.h"

namespace {

// Lets job_ptr free a job through release_verify_job when it leaves scope, including after a
// failed ASSERT.
struct job_deleter {
    void operator()(verify_job *job) const { release_verify_job(job); }
};
using job_ptr = std::unique_ptr<verify_job, job_deleter>;

// Only ".sig", ".asc" and ".pgp" after the last dot count, matched case-sensitively. A dot in a
// folder name does not count, and a name that is only ".asc" does.
TEST(SignatureName, SuffixAfterTheLastDotOnly) {
    const struct {
        const wchar_t *path;
        bool signature;
    } cases[] = {
        {L"a.bin.sig", true},    {L"a.bin.asc", true},      {L"x.pgp", true},
        {L"a.bin.SIG", false},   {L"a.bin.sigx", false},    {L"a.bin", false},
        {L"noextension", false}, {L"dir.sig\\file", false}, {L"C:\\d\\.asc", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(is_signature_file_w(c.path), c.signature) << std::wstring(c.path).size();
    }
}

// Signatures are found in the fixed order .sig, .asc, .pgp, however the files were created. The
// slots are packed from the front, so b.bin's lone .pgp is in slot 0 and the return value is
// whether slot 0 is filled.
TEST(Pairing, SignaturesInSuffixOrder) {
    ScratchDir dir;
    for (const wchar_t *name : {L"a.bin", L"a.bin.pgp", L"a.bin.sig", L"a.bin.asc", L"b.bin",
                                L"b.bin.pgp", L"c.bin", L"lone.sig"}) {
        dir.write(name, "x");
    }
    // A folder named c.bin.sig is not taken as a signature, so c.bin has all three slots empty.
    dir.mkdir(L"c.bin.sig");  // a directory is no signature
    const struct {
        const wchar_t *source;
        std::vector<std::wstring> names;
    } cases[] = {
        {L"a.bin", {L"a.bin.sig", L"a.bin.asc", L"a.bin.pgp"}},
        {L"b.bin", {L"b.bin.pgp", L"", L""}},
        {L"c.bin", {L"", L"", L""}},
        {L"missing.bin", {L"", L"", L""}},
    };
    for (const auto &c : cases) {
        wchar_t names[SIGNATURE_SUFFIX_COUNT][JOB_PATH_CHARS];
        EXPECT_EQ(find_signature_files(dir.at(c.source).c_str(), names), !c.names[0].empty());
        for (int i = 0; i < SIGNATURE_SUFFIX_COUNT; ++i) {
            EXPECT_EQ(names[i], c.names[static_cast<size_t>(i)]);
        }
    }
}

TEST(Pairing, SourceOfASignature) {
    ScratchDir dir;
    dir.write(L"a.bin", "x");
    dir.write(L"a.bin.sig", "x");
    dir.mkdir(L"folder");
    dir.write(L"folder.sig", "x");
    const struct {
        const wchar_t *signature;
        const wchar_t *source;  // null: none
    } cases[] = {
        {L"a.bin.sig", L"a.bin"},
        {L"a.bin.pgp", L"a.bin"},  // only the signed file must exist
        {L"folder.sig", nullptr},  // its "signed file" is a directory
        {L"missing.bin.sig", nullptr},
    };
    for (const auto &c : cases) {
        wchar_t name[JOB_PATH_CHARS];
        // The signature file itself need not exist; a.bin.pgp was never written. A source that is
        // a folder, or that is missing, gives false with name set to empty.
        bool found = find_source_file(dir.at(c.signature).c_str(), name);
        EXPECT_EQ(found, c.source != nullptr);
        EXPECT_EQ(std::wstring(name), c.source ? c.source : L"");
    }
}

TEST(Pairing, SignedPathMustLeaveRoomForASuffix) {
    // A signed file's path of 254 characters takes ".sig" and a terminator; 255 do not.
    const struct {
        size_t length;
        bool found;
    } cases[] = {{254, true}, {255, false}};
    for (const auto &c : cases) {
        ScratchDir dir;
        // Padding is computed so the full path is exactly the case length. It is the length minus
        // the scratch prefix, which already ends with a separator, minus the 6 characters of
        // "\\a.bin".
        size_t padding = c.length - dir.at(L"").size() - std::wstring(L"\\a.bin").size();
        std::wstring source = std::wstring(padding, L'p') + L"\\a.bin";
        dir.write(source, "x");
        dir.write(source + L".sig", "x");
        ASSERT_EQ(dir.at(source).size(), c.length);
        wchar_t names[SIGNATURE_SUFFIX_COUNT][JOB_PATH_CHARS];
        EXPECT_EQ(find_signature_files(dir.at(source).c_str(), names), c.found) << c.length;
    }
}

// Directory, separator and name together may be at most 256 characters: 200 + 1 + 55 = 256 is
// accepted and 200 + 1 + 56 = 257 is refused. An empty directory still gets the separator, so 0
// and 255 give 256, and a refusal leaves out empty.
TEST(JoinPath, AtMost256Characters) {
    const struct {
        size_t directory;
        size_t name;
        int rc;
    } cases[] = {{200, 55, 0}, {200, 56, -1}, {1, 1, 0}, {0, 255, 0}, {0, 256, -1}};
    for (const auto &c : cases) {
        std::wstring directory(c.directory, L'd');
        std::wstring name(c.name, L'n');
        wchar_t out[JOB_PATH_CHARS];
        EXPECT_EQ(join_path(directory.c_str(), name.c_str(), out), c.rc) << c.name;
        EXPECT_EQ(std::wstring(out), c.rc == 0 ? directory + L"\\" + name : L"");
    }
}

// A null or empty key path creates no job. A created job keeps the key path as narrow text and
// starts with no entries and no storage.
TEST(Job, NeedsAKeyPath) {
    EXPECT_EQ(create_verify_job(nullptr), nullptr);
    EXPECT_EQ(create_verify_job(L""), nullptr);
    job_ptr job(create_verify_job(L"C:\\keys\\key.asc"));
    ASSERT_NE(job, nullptr);
    EXPECT_STREQ(job->key_path, "C:\\keys\\key.asc");
    EXPECT_EQ(job->count, 0);
    EXPECT_EQ(job->capacity, 0);
}

TEST(Job, The33rdEntryDoublesTheCapacityAndKeepsTheOrder) {
    job_ptr job(create_verify_job(L"key.asc"));
    for (int i = 1; i <= 33; ++i) {
        std::wstring source = L"file" + std::to_wstring(i);
        // Each add is made while the job's lock is held through job_lock_guard; the guard is
        // released at the end of every iteration.
        job_lock_guard hold(job.get());
        ASSERT_EQ(add_verify_entry(job.get(), i, source.c_str(), (source + L".sig").c_str()), 0);
        // The first add allocates room for 32 entries, and the 33rd doubles that to 64. Entries
        // keep their order and their ids, and each new entry starts ENTRY_NOT_DECIDED.
        EXPECT_EQ(job->capacity, i <= 32 ? 32 : 64);
    }
    ASSERT_EQ(job->count, 33);
    for (int i = 0; i < 33; ++i) {
        const verify_entry &entry = job->entries[i];
        std::string source = "file" + std::to_string(i + 1);
        EXPECT_EQ(entry.id, i + 1);
        EXPECT_EQ(entry.source_path, source);
        EXPECT_EQ(entry.signature_path, source + ".sig");
        EXPECT_EQ(entry.result, ENTRY_NOT_DECIDED);
    }
}

// Limits are in ANSI bytes: a 258-character source fits and 259 does not. A signature of 259
// characters or more, and an empty source or signature, are refused as well.
TEST(Job, PathLimitsOfAnEntry) {
    const struct {
        std::wstring source;
        std::wstring signature;
        int rc;
    } cases[] = {
        {std::wstring(258, L's'), L"a.sig", 0},   // 258 ANSI bytes fit
        {std::wstring(259, L's'), L"a.sig", -1},  // 259 do not
        {L"a", std::wstring(259, L's'), -1},
        {L"a", std::wstring(260, L's'), -1},
        {L"", L"a.sig", -1},
        {L"a", L"", -1},
    };
    job_ptr job(create_verify_job(L"key.asc"));
    job_lock_guard hold(job.get());
    for (const auto &c : cases) {
        int before = job->count;
        EXPECT_EQ(add_verify_entry(job.get(), 7, c.source.c_str(), c.signature.c_str()), c.rc);
        // The count rises only when an add returns 0.
        EXPECT_EQ(job->count, before + (c.rc == 0 ? 1 : 0));
    }
    // A refused add leaves nothing behind: the next add takes the same slot.
    ASSERT_EQ(add_verify_entry(job.get(), 8, L"b", L"b.sig"), 0);
    // Only the 258-character source was accepted, so b takes entries[1]. A refused add therefore
    // left no partial entry behind.
    EXPECT_STREQ(job->entries[1].source_path, "b");
    EXPECT_EQ(job->entries[1].id, 8);
}

TEST(EntryMessage, GoodSignatureWithFingerprintGroups) {
    std::vector<PX_BYTE> fingerprint;
    for (int i = 0; i < 20; ++i) {
        // The bytes are i*13+1, so the first four are 01 0E 1B 28 and print as the group
        // "010E1B28".
        fingerprint.push_back(static_cast<PX_BYTE>(i * 13 + 1));
    }
    wchar_t message[ENTRY_MESSAGE_CHARS];
    // The message puts a space after every four-byte group, so it ends with a space.
    good_signature_message(fingerprint.data(), 20, message);
    EXPECT_EQ(std::wstring(message),
              L"Good signature, public key fingerprint: "
              L"010E1B28 35424F5C 69768390 9DAAB7C4 D1DEEBF8 ");
    EXPECT_EQ(fingerprint_text(fingerprint.data(), 20, false),
              "010E1B28 35424F5C 69768390 9DAAB7C4 D1DEEBF8");
    // fingerprint_text separates groups but adds no trailing space. Five bytes give one full group
    // and then "35", and zero bytes give an empty string.
    EXPECT_EQ(fingerprint_text(fingerprint.data(), 5, false), "010E1B28 35");
    EXPECT_EQ(fingerprint_text(fingerprint.data(), 0, true), "");
}

// The cause follows a failure's text, one space between, in the row and on both console lines;
// without a cause the texts end as they always did.
TEST(ResultTexts, CauseEndsEveryFailureText) {
    // Zero-initialised, so cause starts empty and the texts end with the message alone.
    verify_entry entry = {};
    entry.result = ENTRY_FAILED;
    std::strcpy(entry.source_path, "bad.bin");
    wcscpy_s(entry.message, L"Invalid signature.");
    wchar_t row[RESULT_TEXT_CHARS];
    entry_result_text(&entry, row);
    EXPECT_EQ(std::wstring(row), L"[FAIL]: Invalid signature.");
    // fail_line appends ". Source file " and the source name after the message. A message that
    // already ends in a dot therefore shows two dots before "Source".
    EXPECT_EQ(fail_line(entry), "[FAIL]: Invalid signature.. Source file bad.bin");
    EXPECT_EQ(error_line(entry), "[ERR]Invalid signature.");

    // Once a cause is set, it follows the message after one space in all three texts.
    std::strcpy(entry.cause, "Cause: no key 0x1B2C3D4E5F607182 in the key file.");
    entry_result_text(&entry, row);
    EXPECT_EQ(std::wstring(row),
              L"[FAIL]: Invalid signature. Cause: no key 0x1B2C3D4E5F607182 in the key file.");
    EXPECT_EQ(fail_line(entry),
              "[FAIL]: Invalid signature.. Source file bad.bin Cause: no key "
              "0x1B2C3D4E5F607182 in the key file.");
    EXPECT_EQ(error_line(entry),
              "[ERR]Invalid signature. Cause: no key 0x1B2C3D4E5F607182 in the key file.");
}

// The longest message and the longest cause fit the row whole; a cause that lost its
// terminator is read no further than its field.
TEST(ResultTexts, LongestMessageAndCauseFitTheRow) {
    verify_entry entry = {};
    entry.result = ENTRY_FAILED;
    const std::wstring message(ENTRY_MESSAGE_CHARS - 1, L'm');
    wcscpy_s(entry.message, message.c_str());
    const std::string cause(ENTRY_CAUSE_CHARS - 1, 'c');
    std::strcpy(entry.cause, cause.c_str());
    wchar_t row[RESULT_TEXT_CHARS];
    entry_result_text(&entry, row);
    EXPECT_EQ(std::wstring(row),
              L"[FAIL]: " + message + L" " + std::wstring(cause.begin(), cause.end()));

    // The cause now fills its whole field with no terminator. cause_suffix stops at
    // ENTRY_CAUSE_CHARS, and the row, one character longer than in the first half, is cut to
    // RESULT_TEXT_CHARS - 1.
    std::memset(entry.cause, 'c', ENTRY_CAUSE_CHARS);
    EXPECT_EQ(cause_suffix(entry), " " + std::string(ENTRY_CAUSE_CHARS, 'c'));
    entry_result_text(&entry, row);
    EXPECT_EQ(std::wcslen(row), static_cast<size_t>(RESULT_TEXT_CHARS - 1));
}

}  // namespace
