// Checksum lists on Windows apart from the library's verdicts: which names open_entry refuses
// and how, links that lead out of the list's folder, and which files the dialog takes for lists.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "checksum_run.h"
#include "file_pairing.h"
#include "scratch_dir.h"

namespace {

class OpenEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write(L"good.txt", "good");
        dir.write(L"adir/inside.txt", "inside");
        dir.write(L"caf\u00e9.txt", "accented");
        ASSERT_TRUE(open_entry_folder((dir.str() + "\\SHA256SUMS").c_str(), &folder));
    }
    // The answer for a name; an opened file is read once and closed.
    int open(const std::string &name) {
        void *handle = nullptr;
        int answer = open_list_entry(folder, name.c_str(), &handle);
        if (answer == PELLAX_ENTRY_OPENED) {
            EXPECT_NE(handle, nullptr) << name;
            char byte = 0;
            EXPECT_EQ(std::fread(&byte, 1, 1, static_cast<FILE *>(handle)), 1u) << name;
            std::fclose(static_cast<FILE *>(handle));
        } else {
            EXPECT_EQ(handle, nullptr) << name;
        }
        return answer;
    }

    ScratchDir dir;
    entry_folder folder;
};

TEST_F(OpenEntry, NamesAndWhatTheyGet) {
    const struct {
        const char *name;
        int answer;
    } cases[] = {
        {"good.txt", PELLAX_ENTRY_OPENED},
        {"adir/inside.txt", PELLAX_ENTRY_OPENED},
        {"adir\\inside.txt", PELLAX_ENTRY_OPENED},
        {"caf\xc3\xa9.txt", PELLAX_ENTRY_OPENED},  // UTF-8, as lists are written
        {"missing.txt", PELLAX_ENTRY_NOT_THERE},
        {"nodir/good.txt", PELLAX_ENTRY_NOT_THERE},
        {"good.txt/more", PELLAX_ENTRY_NOT_THERE},
        // Never read: a folder, devices by their reserved names, an alternate data stream.
        {"adir", PELLAX_ENTRY_NOT_REGULAR},
        {"NUL", PELLAX_ENTRY_NOT_REGULAR},
        {"con", PELLAX_ENTRY_NOT_REGULAR},
        {"adir/COM1", PELLAX_ENTRY_NOT_REGULAR},
        {"good.txt:hidden", PELLAX_ENTRY_NOT_REGULAR},
        {"good.txt::$DATA", PELLAX_ENTRY_NOT_REGULAR},
        // Characters no Windows name holds: wildcards and the rest are never passed on.
        {"good.tx?", PELLAX_ENTRY_UNREADABLE},
        {"*.txt", PELLAX_ENTRY_UNREADABLE},
        {"a|b", PELLAX_ENTRY_UNREADABLE},
        {"a<b>", PELLAX_ENTRY_UNREADABLE},
        {"a\"b", PELLAX_ENTRY_UNREADABLE},
        {"tab\there", PELLAX_ENTRY_UNREADABLE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(open(c.name), c.answer) << c.name;
    }
}

// Bytes that are no valid UTF-8 are read in the ANSI code page.
TEST_F(OpenEntry, NamesThatAreNoUtf8AreAnsi) {
    char e_acute[8] = "";
    BOOL lossy = FALSE;
    if (WideCharToMultiByte(CP_ACP, 0, L"\u00e9", 1, e_acute, sizeof e_acute - 1, nullptr,
                            &lossy) != 1 ||
        lossy) {
        GTEST_SKIP() << "the ANSI code page has no one-byte form of e acute";
    }
    EXPECT_EQ(open(std::string("caf") + e_acute + ".txt"), PELLAX_ENTRY_OPENED);
}

// A link in the list's folder to a file outside it is never read; one to a file inside is.
TEST_F(OpenEntry, LinksOutOfTheFolderLeaveIt) {
    ScratchDir outside;
    outside.write(L"secret.txt", "secret");
    const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    CreateSymbolicLinkW(dir.at(L"out.txt").c_str(), outside.at(L"secret.txt").c_str(),
                        unprivileged);
    CreateSymbolicLinkW(dir.at(L"in.txt").c_str(), dir.at(L"good.txt").c_str(), unprivileged);
    // Wine answers success and makes nothing; hostile-names.sh makes links from the Linux shell
    // and checks them end to end.
    if (GetFileAttributesW(dir.at(L"out.txt").c_str()) == INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesW(dir.at(L"in.txt").c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no symbolic link could be made here";
    }
    EXPECT_EQ(open("out.txt"), PELLAX_ENTRY_LEAVES);
    EXPECT_EQ(open("in.txt"), PELLAX_ENTRY_OPENED);
}

TEST(ChecksumListRule, NamesAndFirstLines) {
    ScratchDir dir;
    const std::string hex64(64, 'a');
    const struct {
        const wchar_t *name;
        std::string content;
        bool list;
    } cases[] = {
        // By name, whatever they hold.
        {L"SHA256SUMS", "x", true},
        {L"sha512sums", "x", true},
        {L"MD5SUMS", "x", true},
        {L"B2SUMS", "x", true},
        {L"CHECKSUM", "x", true},
        {L"CHECKSUMS.txt", "x", true},
        {L"sha256sum.txt", "x", true},
        {L"SHA1SUM", "x", true},
        {L"image.iso.sha256", "x", true},
        {L"image.iso.md5", "x", true},
        // By their first line.
        {L"release.txt", "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n", true},
        {L"hashes", hex64 + "  image.iso\n", true},
        {L"hashes.lst", hex64 + " *image.iso\n", true},
        {L"bsd", "SHA256 (image.iso) = " + hex64 + "\n", true},
        // Neither.
        {L"ipsum.txt", "Lorem ipsum\n", false},
        {L"notes.txt", hex64 + "\n", false},
        {L"short", std::string(63, 'a') + "  image.iso\n", false},
        {L"bsd-bad", "SHA256 (image.iso) = xyz\n", false},
        {L"data.bin", std::string("\0\x01\x02", 3), false},
        // Signature files keep their meaning, whatever their stem.
        {L"SHA256SUMS.sig", "x", false},
        {L"SHA256SUMS.asc", "-----BEGIN PGP SIGNED MESSAGE-----\n", false},
    };
    for (const auto &c : cases) {
        dir.write(c.name, c.content);
        EXPECT_EQ(is_checksum_list(dir.at(c.name).c_str()), c.list) << dir.at(c.name).c_str();
    }
    // A folder named like a list is none.
    std::filesystem::create_directory(dir.path() / L"MD5SUMS.d.sha1");
    EXPECT_FALSE(is_checksum_list(dir.at(L"MD5SUMS.d.sha1").c_str()));
}

TEST(ListSignature, FirstRegularFileInOrder) {
    ScratchDir dir;
    dir.write(L"SUMS", "x");
    wchar_t name[JOB_PATH_CHARS];
    EXPECT_FALSE(find_list_signature(dir.at(L"SUMS").c_str(), name));
    EXPECT_STREQ(name, L"");
    std::filesystem::create_directory(dir.path() / L"SUMS.sig");  // a folder is no signature
    dir.write(L"SUMS.sign", "x");
    dir.write(L"SUMS.gpg", "x");
    ASSERT_TRUE(find_list_signature(dir.at(L"SUMS").c_str(), name));
    EXPECT_STREQ(name, L"SUMS.gpg");
    dir.write(L"SUMS.asc", "x");
    ASSERT_TRUE(find_list_signature(dir.at(L"SUMS").c_str(), name));
    EXPECT_STREQ(name, L"SUMS.asc");
}

}  // namespace
