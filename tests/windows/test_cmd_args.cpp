// Command-line parsing: left to right, every argument an option or its value, "--" before files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd_line.h"

namespace {

// One row of the parse table. The expected fields are checked even when the parse fails, so a
// CMD_ERROR row records what was stored before the refusal. Key files are joined with ";" to fit
// one string. lists defaults to empty, so rows without -c can leave it out.
struct parse_case {
    std::vector<std::wstring> args;  // after the program name
    int answer;
    std::wstring key, files, dirs, log;
    std::wstring lists = L"";
};

// Two lengths on either side of the limit the table shows: a 258-character -k value runs, and a
// 259-character one is refused.
const std::wstring k258(258, L'k');
const std::wstring k259(259, L'k');

// Parsing stops at the first bad argument but keeps what came before it. For example, "-k K -l
// run.log stray" fails yet still holds K and run.log. A trailing "-k" or "-d" with nothing after
// it still runs with no value added.
const parse_case kCases[] = {
    {{}, CMD_RUN, L"", L"", L"", L""},
    // Help and the dialog alone; beside anything else nothing runs.
    {{L"-h"}, CMD_HELP, L"", L"", L"", L""},
    {{L"-ui"}, CMD_DIALOG, L"", L"", L"", L""},
    {{L"-k", L"K", L"-f", L"a", L"-h"}, CMD_ERROR, L"", L"", L"", L""},
    {{L"-k", L"K", L"-ui"}, CMD_ERROR, L"", L"", L"", L""},
    {{L"-h", L"-ui"}, CMD_ERROR, L"", L"", L"", L""},
    {{L"-ui", L"-h"}, CMD_ERROR, L"", L"", L"", L""},
    {{L"-h", L"--"}, CMD_ERROR, L"", L"", L"", L""},
    // The version alone, like help; beside anything else nothing runs.
    {{L"--version"}, CMD_VERSION, L"", L"", L"", L""},
    {{L"-k", L"K", L"-f", L"a", L"--version"}, CMD_ERROR, L"", L"", L"", L""},
    {{L"--version", L"-h"}, CMD_ERROR, L"", L"", L"", L""},
    {{L"-k", L"K", L"-f", L"--", L"--version"}, CMD_RUN, L"K", L"--version", L"", L""},
    // After "--" every argument is a file, whatever it looks like.
    {{L"-k", L"K", L"-f", L"--", L"-h", L"-l", L"x", L"--", L"-ui"},
     CMD_RUN,
     L"K",
     L"-h;-l;x;--;-ui",
     L"",
     L""},
    {{L"-k", L"K", L"-f", L"a", L"--", L"-d", L"b"}, CMD_RUN, L"K", L"a;-d;b", L"", L""},
    {{L"-k", L"K", L"--", L"a"}, CMD_RUN, L"K", L"a", L"", L""},
    {{L"-k", L"K", L"-d", L"dir", L"--"}, CMD_RUN, L"K", L"", L"dir", L""},
    // "--" where a text value is due is no value.
    {{L"-k", L"--", L"a"}, CMD_ERROR, L"", L"", L"", L""},
    // Every argument is an option or a value: anything else is refused, not ignored.
    {{L"-x", L"-k", L"K", L"-f", L"a.bin"}, CMD_ERROR, L"", L"", L"", L""},
    {{L"-k", L"K", L"-l", L"run.log", L"stray"}, CMD_ERROR, L"K", L"", L"", L"run.log"},
    {{L"-K", L"K"}, CMD_ERROR, L"", L"", L"", L""},
    {{L"--k", L"K"}, CMD_ERROR, L"", L"", L"", L""},
    {{L"-"}, CMD_ERROR, L"", L"", L"", L""},
    // -f, -d and -k add up; -l is given once.
    {{L"-k", L"K", L"-f", L"a.bin", L"b.bin", L"-f", L"c.bin"},
     CMD_RUN,
     L"K",
     L"a.bin;b.bin;c.bin",
     L"",
     L""},
    {{L"-d", L"d1", L"-f", L"a", L"-d", L"d2", L"d3"}, CMD_RUN, L"", L"a", L"d1;d2;d3", L""},
    {{L"-k", L"K", L"-k", L"K2", L"-f", L"a", L"-k", L"K3"}, CMD_RUN, L"K;K2;K3", L"a", L"", L""},
    {{L"-k", L"K", L"-k", L"-f", L"a"}, CMD_ERROR, L"K", L"", L"", L""},
    {{L"-k", L"K", L"-k", k259}, CMD_ERROR, L"K", L"", L"", L""},
    {{L"-l", L"a.log", L"-f", L"x", L"-l", L"x"}, CMD_ERROR, L"", L"", L"", L"a.log"},
    {{L"-k", L"-f", L"a.bin"}, CMD_ERROR, L"", L"", L"", L""},
    {{L"-k", L"K", L"-d"}, CMD_RUN, L"K", L"", L"", L""},
    {{L"-k"}, CMD_RUN, L"", L"", L"", L""},
    {{L"-k", k258}, CMD_RUN, k258, L"", L"", L""},
    {{L"-k", k259}, CMD_ERROR, L"", L"", L"", L""},
    {{L"-k", L"K", L"-l", k259}, CMD_ERROR, L"K", L"", L"", L""},
    {{L"-d", L"d1", L"d2", L"-k", L"K", L"-l", L"run.log", L"-f", L"x"},
     CMD_RUN,
     L"K",
     L"x",
     L"d1;d2",
     L"run.log"},
    {{L"-f", L"", L"a"}, CMD_RUN, L"", L";a", L"", L""},
    // -c values add up too, beside -f and -d; after "--" a name is a file, never a list.
    {{L"-k", L"K", L"-c", L"SHA256SUMS", L"b\\MD5SUMS", L"-f", L"a", L"-c", L"CHECKSUM"},
     CMD_RUN,
     L"K",
     L"a",
     L"",
     L"",
     L"SHA256SUMS;b\\MD5SUMS;CHECKSUM"},
    {{L"-k", L"K", L"-c", L"--", L"-c", L"x"}, CMD_RUN, L"K", L"-c;x", L"", L""},
    {{L"-c", L"S", L"-x"}, CMD_ERROR, L"", L"", L"", L""},
};

// parse_cmd_args takes a full argc/argv, so each row gets "notarix.exe" in front. argv points into
// storage's buffers, so storage must not change while argv is in use.
TEST(ParseCmdArgs, Table) {
    for (const parse_case &c : kCases) {
        std::vector<std::wstring> storage = {L"notarix.exe"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<wchar_t *> argv;
        for (std::wstring &arg : storage) {
            argv.push_back(&arg[0]);
        }
        // A fresh cmd_args for each row, so nothing left from the previous row can match by
        // chance.
        cmd_args args;
        std::wstring joined;
        for (const std::wstring &arg : c.args) {
            // Each argument is cut to 12 characters, so the 258- and 259-character rows stay
            // readable in the trace. The narrowing copies each wchar_t into a char, which keeps
            // only ASCII text intact.
            joined += arg.substr(0, 12) + L" ";
        }
        SCOPED_TRACE(std::string(joined.begin(), joined.end()));
        EXPECT_EQ(parse_cmd_args(static_cast<int>(argv.size()), argv.data(), &args), c.answer);
        // Only key_files is a list and is joined here, e.g. "K;K2;K3". The other fields come back
        // already ";"-joined. An empty -f value is kept as an empty name: "-f", "", "a" gives
        // ";a".
        std::wstring keys;
        for (const std::wstring &key : args.key_files) {
            keys += (keys.empty() ? L"" : L";") + key;
        }
        EXPECT_EQ(keys, c.key);
        EXPECT_EQ(args.file_list, c.files);
        EXPECT_EQ(args.dir_list, c.dirs);
        EXPECT_EQ(std::wstring(args.log_file), c.log);
        EXPECT_EQ(args.checksum_lists, c.lists);
    }
}

// The pointers point into storage's strings. Anything that resizes storage or its strings
// afterwards leaves them dangling.
std::vector<wchar_t *> argv_of(std::vector<std::wstring> &storage) {
    std::vector<wchar_t *> argv;
    for (std::wstring &arg : storage) {
        argv.push_back(&arg[0]);
    }
    return argv;
}

// --signer and -n are read as they come; --json and --no-progress are flags anywhere before
// "--". Every --signer counts; the last -n does.
TEST(ParseCmdArgs, SignersCountsAndFlags) {
    // 40 hex digits give a 20-byte fingerprint, checked at its first byte 0xA6 and last byte 0x2A.
    // v6 is 64 lowercase 'c' behind "0x", read as 32 bytes of 0xCC. This shows the prefix and
    // lower case are accepted.
    const std::wstring fpr = L"A6DCD7BDD50D11CA8B17CFE728D699C8C1F0E62A";
    const std::wstring v6(64, L'c');
    std::vector<std::wstring> storage = {
        L"notarix.exe", L"--json",  L"-k",           L"K", L"--signer",      fpr,   L"-n", L"3",
        L"--signer",    L"0x" + v6, L"--signatures", L"2", L"--no-progress", L"-f", L"a",  L"--",
        L"--json"};
    std::vector<wchar_t *> argv = argv_of(storage);
    cmd_args args;
    // --signatures sets the same count as -n, and the last one wins: 3, then 2, gives required 2.
    // The --json after "--" is a file name, so file_list ends in ";--json".
    ASSERT_EQ(parse_cmd_args(static_cast<int>(argv.size()), argv.data(), &args), CMD_RUN);
    ASSERT_EQ(args.signers.size(), 2u);
    EXPECT_EQ(args.signers[0].size(), 20u);
    EXPECT_EQ(args.signers[0][0], 0xA6);
    EXPECT_EQ(args.signers[0][19], 0x2A);
    EXPECT_EQ(args.signers[1], std::vector<PX_BYTE>(32, 0xCC));
    EXPECT_EQ(args.required, 2u);
    EXPECT_TRUE(args.json);
    EXPECT_FALSE(args.progress);
    EXPECT_EQ(args.file_list, L"a;--json");

    // args is reused from the first parse. Empty signers, required 1, json off and progress on
    // show that the parse resets these fields instead of keeping the earlier values.
    std::vector<std::wstring> plain = {L"notarix.exe", L"-k", L"K", L"-f", L"a"};
    argv = argv_of(plain);
    ASSERT_EQ(parse_cmd_args(static_cast<int>(argv.size()), argv.data(), &args), CMD_RUN);
    EXPECT_TRUE(args.signers.empty());
    EXPECT_EQ(args.required, 1u);
    EXPECT_FALSE(args.json);
    EXPECT_TRUE(args.progress);
}

// A refused or missing --signer or -n value stops the parse, whatever the value begins with.
TEST(ParseCmdArgs, RefusedValues) {
    // Refused values: a fingerprint of only 14 hex digits, a sign, a non-ASCII letter, a non-ASCII
    // digit, a value that is an option or "--", and a count of 0, -2 or 33. The bare option at the
    // end checks that a missing value is refused too.
    const std::vector<std::vector<std::wstring>> cases = {
        {L"--signer", L"D699C8C1F0E62A"},
        {L"--signer", L"-1"},
        {L"--signer", L"\u0391" + std::wstring(39, L'A')},
        {L"--signer"},
        {L"--signer", L"-k", L"K"},
        {L"--signer", L"--", L"a"},
        {L"-n", L"0"},
        {L"-n", L"-2"},
        {L"-n", L"33"},
        {L"-n", L"\u0662"},
        {L"--signatures", L"x"},
        {L"-n"},
        {L"-n", L"-f", L"a"},
    };
    for (const auto &values : cases) {
        // "-k K" comes first, so the only thing that can be refused is the value under test. That
        // refusal must give CMD_REFUSED, not the CMD_ERROR of other bad arguments.
        std::vector<std::wstring> storage = {L"notarix.exe", L"-k", L"K"};
        storage.insert(storage.end(), values.begin(), values.end());
        std::vector<wchar_t *> argv = argv_of(storage);
        cmd_args args;
        EXPECT_EQ(parse_cmd_args(static_cast<int>(argv.size()), argv.data(), &args), CMD_REFUSED)
            << std::string(values[0].begin(), values[0].end());
    }
}

// The exit code is 0 with no flags or only GOOD. It is 1 when a good result sits beside any
// left-out or invalid one, e.g. GOOD|LEFT_OUT gives 1. Without GOOD, any left-out or invalid flag
// gives 2.
TEST(ExitCode, FromTheRunFlags) {
    const struct {
        uint32_t flags;
        int code;
    } cases[] = {{0, 0},
                 {JOB_FLAG_GOOD, 0},
                 {JOB_FLAG_GOOD | JOB_FLAG_LEFT_OUT, 1},
                 {JOB_FLAG_GOOD | JOB_FLAG_INVALID, 1},
                 {JOB_FLAG_LEFT_OUT, 2},
                 {JOB_FLAG_INVALID, 2},
                 {JOB_FLAG_LEFT_OUT | JOB_FLAG_INVALID, 2}};
    for (const auto &c : cases) {
        EXPECT_EQ(exit_code_from_flags(c.flags), c.code) << c.flags;
    }
}

}  // namespace
