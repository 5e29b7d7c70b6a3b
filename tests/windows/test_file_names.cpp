// Names as the console shows them, paths as the job keeps them, and what a path names: a file,
// a folder, a device, nothing; and when two names are one file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "file_kind.h"
#include "pellax_iobuf.h"
#include "scratch_dir.h"
#include "win_host.h"
#include "win_path.h"

namespace {

// Controls are written as escapes, never emitted raw: \n, \r and \t by name, other controls as \x
// and two lowercase hex digits. A backslash already in a name passes unchanged, so
// "plain\\a.bin.sig" shows as it is.
TEST(ConsoleText, ControlCharactersAreEscaped) {
    const struct {
        const wchar_t *name;
        const char *shown;
    } cases[] = {
        {L"plain\\a.bin.sig", "plain\\a.bin.sig"},
        {L"a\nb", "a\\nb"},
        {L"a\r\tb", "a\\r\\tb"},
        {L"x\x1b[2K\x1b[1Ay", "x\\x1b[2K\\x1b[1Ay"},
        {L"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        // The C1 controls, which some terminals take as escape sequences.
        {L"\x85\x9b", "\\x85\\x9b"},
        // A forged result line stays inside the name that carries it.
        {L"r.bin\n[PASS]:Good Signature.\r", "r.bin\\n[PASS]:Good Signature.\\r"},
        {L"", ""},
    };
    for (const auto &c : cases) {
        // Each case goes through the wide overload; the narrow overload and both null pointers are
        // checked after the loop, a null giving an empty string.
        EXPECT_EQ(console_text(c.name), c.shown);
    }
    EXPECT_EQ(console_text(static_cast<const wchar_t *>(nullptr)), "");
    EXPECT_EQ(console_text("a\nb\x1b"), "a\\nb\\x1b");
    EXPECT_EQ(console_text(static_cast<const char *>(nullptr)), "");
}

TEST(ConsoleText, WhatTheCodePageCannotShowIsEscapedNotDropped) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "the cases are written for code page 1252";
    }
    const struct {
        const wchar_t *name;
        const char *shown;
    } cases[] = {
        {L"caf\u00e9", "caf\xe9"},
        // No best fit: an omega is not shown as an "O".
        {L"\u03a9mega", "\\u03a9mega"},
        {L"bad\ufffd.bin", "bad\\ufffd.bin"},
        {L"\U0001F600.bin", "\\U0001f600.bin"},
        {L"\xd800x", "\\ud800x"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(console_text(c.name), c.shown);
    }
}

// The conversion succeeds only when every character maps exactly. On a refusal, out is left as an
// empty string rather than a partial name.
TEST(AnsiPath, OnlyAnExactForm) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "the cases are written for code page 1252";
    }
    char out[JOB_PATH_CHARS];
    EXPECT_TRUE(to_ansi_path(L"dir\\caf\u00e9.bin", out));
    EXPECT_STREQ(out, "dir\\caf\xe9.bin");
    // A best fit would name another file ("Omega.bin"), the default character none.
    EXPECT_FALSE(to_ansi_path(L"\u03a9mega.bin", out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(to_ansi_path(L"\U0001F600.bin", out));
}

TEST(PathKind, WhatAPathNames) {
    ScratchDir dir;
    dir.write(L"a.bin", "a");
    dir.mkdir(L"folder");
    const struct {
        std::wstring path;
        path_kind kind;
    } cases[] = {
        {dir.at(L"a.bin"), PATH_REGULAR},
        {dir.at(L"folder"), PATH_FOLDER},
        {dir.at(L"missing.bin"), PATH_MISSING},
        {dir.at(L"missing\\a.bin"), PATH_MISSING},
        {L"NUL", PATH_SPECIAL},
        {L"CON", PATH_SPECIAL},
        {L"\\\\.\\NUL", PATH_SPECIAL},
        {L"//./NUL", PATH_SPECIAL},
        {L"\\\\?\\C:", PATH_SPECIAL},
        {L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\", PATH_SPECIAL},
        {L"\\\\?\\" + dir.at(L"a.bin"), PATH_REGULAR},
        {L"", PATH_MISSING},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(examine_path(c.path.c_str()), c.kind)
            << std::string(c.path.begin(), c.path.end());
    }
    // The narrow entry point must agree with the wide one for an ANSI-representable path and for a
    // device name.
    EXPECT_EQ(examine_ansi_path((dir.path().string() + "\\a.bin").c_str()), PATH_REGULAR);
    EXPECT_EQ(examine_ansi_path("NUL"), PATH_SPECIAL);
}

// Identity is compared by file, not by spelling: a hard link, a path through "..", and a different
// letter case all match a.bin. The same holds for a folder and its "\." form.
TEST(PathKind, OneFileUnderTwoNamesHasOneIdentity) {
    ScratchDir dir;
    dir.write(L"a.bin", "a");
    dir.write(L"b.bin", "b");
    dir.mkdir(L"sub");
    // Without the hard link the first loop case has nothing to test, so a failure here ends the
    // test.
    ASSERT_TRUE(CreateHardLinkW(dir.at(L"hard.bin").c_str(), dir.at(L"a.bin").c_str(), nullptr));
    file_identity a;
    file_identity other;
    ASSERT_EQ(examine_path(dir.at(L"a.bin").c_str(), &a), PATH_REGULAR);
    for (const wchar_t *name : {L"hard.bin", L"sub\\..\\a.bin", L"A.BIN"}) {
        ASSERT_EQ(examine_path(dir.at(name).c_str(), &other), PATH_REGULAR);
        EXPECT_TRUE(same_file(a, other)) << std::string(name, name + std::wcslen(name));
    }
    ASSERT_EQ(examine_path(dir.at(L"b.bin").c_str(), &other), PATH_REGULAR);
    EXPECT_FALSE(same_file(a, other));
    file_identity folder;
    file_identity again;
    ASSERT_EQ(examine_path(dir.at(L"sub").c_str(), &folder), PATH_FOLDER);
    ASSERT_EQ(examine_path(dir.at(L"sub\\.").c_str(), &again), PATH_FOLDER);
    EXPECT_TRUE(same_file(folder, again));
}

TEST(DeviceStream, NothingIsReadFromADeviceOrAFolder) {
    // Host services must be set up before open_file_stream is called; both devices and folders
    // must come back as null.
    ASSERT_EQ(init_host_services(), 0);
    ScratchDir dir;
    dir.mkdir(L"folder");
    for (const char *path : {"NUL", "CON", "\\\\.\\NUL"}) {
        EXPECT_EQ(open_file_stream(path), nullptr) << path;
    }
    EXPECT_EQ(open_file_stream((dir.path().string() + "\\folder").c_str()), nullptr);
}

}  // namespace
