// notarix.exe on the command line, end to end: each case lays out gpg-made files in a fresh
// directory, runs the program there and compares its standard output byte for byte.
#include <windows.h>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <regex>
#include <string>
#include <vector>

#include "cli_run.h"
#include "notarix_version.h"
#include "scratch_dir.h"

namespace {

// Matched byte for byte, CRLF line ends included; the version text and the report address come
// from macros, so the expected text follows the build. Cases expect it alone for -h, after an
// error line and a blank line for refused arguments, or alone with exit code -1 when -h, --version
// or -ui stand beside a run.
const std::string kUsage =
    "Notarix version " NOTARIX_VERSION_TEXT
    "\r\n"
    "Copyright (C) 2026 Notarix. Licensed under the Apache License, Version 2.0.\r\n\r\n"
    "Usage: notarix -k KEYFILE [-k KEYFILE ...] [-f FILE ...] [-d DIRECTORY ...] [-c LIST "
    "...]\r\n"
    "               [-l LOGFILE] [--signer FINGERPRINT ...] [-n N] [--json] [--no-progress]\r\n"
    "               [-- FILE ...]\r\n"
    "       notarix --version\r\n"
    "Command:\r\n"
    " -k: public key.\r\n"
    "     Binary or armored; every key of every block counts, signing subkeys too.\r\n"
    "     Also a keybox (pubring.kbx). Give -k again for more key files: their keys join one\r\n"
    "     key ring. A key file that does not open stops the run.\r\n"
    " -d: The directory which to be verified.\r\n"
    "     Walked with its subfolders.\r\n"
    " -f: The file which to be verified.\r\n"
    "     Signed files, each checked against the .sig, .asc and .pgp beside it, or signature\r\n"
    "     files, checked against their file.\r\n"
    " -l: Set log file.\r\n"
    "     The log lines are appended to it (it is made when missing). A link, a device or\r\n"
    "     one of the files being checked is refused before anything is checked.\r\n"
    " -c: A signed checksum list (SHA256SUMS ...): its signature, then every file it names that "
    "is present.\r\n"
    " --signer: Only signatures by this key (the full fingerprint of its primary key, 40 or 64\r\n"
    "     hex digits, spaces allowed) or its signing subkeys count; give it again for more\r\n"
    "     signers. A good signature by another key fails: it is not a pinned signer.\r\n"
    " -n, --signatures: A file or list passes only with good signatures by N different keys (1 "
    "to\r\n"
    "     32, 1 by default) and no signature by a key of the key files that is not good.\r\n"
    " --json: JSON Lines on standard output instead of these lines: one result per line,\r\n"
    "     a summary with the exit code last. The exit code is the same.\r\n"
    " --no-progress: No progress line (it is shown only in a console, after a second).\r\n"
    " --: End of options; every argument after it is a file to be verified.\r\n"
    " --version: The versions of Notarix and of the OpenSSL it runs with; the licence.\r\n\r\n"
    "Exit code:\r\n"
    " 0: every check passed.\r\n"
    " 1: some checks passed, others failed or had no partner file.\r\n"
    " 2: no check passed.\r\n"
    " -1: nothing could be checked: a command-line error, a refused log file, no file or a\r\n"
    "     key file without a usable key.\r\n\r\n"
    "Example:\r\n"
    " Notarix -k KEYS -d file-directory\r\n"
    " Notarix -k KEYS -f signed-file\r\n"
    " Notarix -k KEYS -d file-directory -l notarix.log\r\n"
    " Notarix -k KEYS -c SHA256SUMS   (signed by SHA256SUMS.gpg, .sig, .asc or .sign, or "
    "clear-signed)\r\n"
    " Notarix -k KEYS -f -- *\r\n"
    " Notarix --json --signer \"A6DC D7BD ... E62A\" -k KEYS -f app-1.0.tar.gz\r\n"
    " Notarix -n 3 -k builders-a.asc -k builders-b.asc -c SHA256SUMS\r\n"
    " Notarix -k %APPDATA%\\gnupg\\pubring.kbx -f signed-file\r\n"
    "In scripts, name files after -- (or as .\\*), so that no file name is taken for an "
    "option.\r\n"
    "Report problems to " NOTARIX_BUG_REPORT
    " with the command, its output and the -l log "
    "file.\r\n";
// --version: the project's version, the libcrypto linked in (this test links the same one) and
// the licence.
const std::string kVersion = "Notarix " NOTARIX_VERSION_TEXT "\r\n" +
                             std::string(OpenSSL_version(OPENSSL_VERSION)) +
                             "\r\n"
                             "Copyright (C) 2026 Notarix. Licensed under the Apache License, "
                             "Version 2.0.\r\n";
// The line a run prints when no file was left to check. Every case that expects it between kStart
// and kComplete also expects exit code -1.
const std::string kNothing = "[ERR]No files to be verify.\r\n";

// Made absolute so the copies taken from it do not depend on the working directory the test or the
// program runs in.
std::filesystem::path fixture(const std::string &name) {
    return std::filesystem::absolute(std::filesystem::path(NOTARIX_TEST_DATA) / "windows" / name);
}

// The fixture key's fingerprint, 40 hex digits.
std::string fingerprint_hex() {
    // Only the first 40 characters are kept, so a line end or anything else after the fingerprint
    // in the file is dropped.
    return read_file(fixture("fingerprint.txt")).substr(0, 40);
}

// The PASS line names the signature file, not the signed file, and shows the fingerprint as
// fingerprint_groups lays it out.
std::string pass_line(const std::string &signature) {
    return "[PASS]:Good Signature. File path: " + signature +
           ", public key fingerprint: " + fingerprint_groups(fingerprint_hex()) + "\r\n";
}

// A signature of the fixture key over data it does not match: the line and the cause it ends
// with. The cause names the key by its id, the fingerprint's last 16 digits.
std::string mismatch_cause() {
    // The key id is the tail of the 40-digit fingerprint: substr(24) leaves 40 - 24 = 16 hex
    // digits.
    return " Cause: bad signature by key 0x" + fingerprint_hex().substr(24) +
           ": it does not match the file.";
}

std::string mismatch_line(const std::string &source) {
    return "[FAIL]: Invalid signature.. Source file " + source + mismatch_cause() + "\r\n";
}

// Each wide character is cut to one char, so the result keeps the text only for characters below
// 256; the names passed here are ASCII.
std::string narrow(const std::wstring &text) {
    return std::string(text.begin(), text.end());
}

// The search resumes after the inserted text, so a replacement that itself holds the searched text
// is not scanned again and the loop ends.
void replace_all(std::wstring &text, const std::wstring &from, const std::wstring &to) {
    for (size_t at = text.find(from); at != std::wstring::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

struct placed_file {
    std::wstring path;    // in the run's directory
    std::string fixture;  // copied from tests/data/windows; empty: a small unsigned file
};

// signed.bin under the name a.bin with its detached .sig beside it: the baseline pair that passes
// with key.asc.
const std::vector<placed_file> kGoodPair = {{L"a.bin", "signed.bin"},
                                            {L"a.bin.sig", "signed.bin.sig"}};

// One command-line run: the files laid out before it, its arguments, the whole expected standard
// output and the exit code.
struct cli_case {
    const char *name;
    std::vector<placed_file> files;
    std::vector<std::wstring> args;
    // Compared with the program's standard output as a whole, so every line, its order and its
    // CRLF must match.
    std::string out;
    int exit_code;
};

// {LONG} stands for a directory path of exactly 200 characters inside the run's directory.
const std::wstring kName55 = std::wstring(51, L'n') + L".txt";
// Under the 200-character {LONG} folder, a backslash and this 56-character name join to 200 + 1 +
// 56 = 257 characters, one past the 256 a walk gives; kName55 gives exactly 256.
const std::wstring kName56 = std::wstring(52, L'n') + L".txt";
// With ".sig" after it, 55 characters.
const std::wstring kSigned51 = std::wstring(47, L's') + L".bin";

// The table is built anew on each call: the instantiation calls it for the count and each name,
// and each test takes its own copy, so the edits run() makes to one case never reach another.
std::vector<cli_case> cli_cases() {
    // The error, a blank line, then the whole usage text.
    const std::string no_key = "[ERR]:Please specify public key with -k.\r\n\r\n" + kUsage;
    const std::string no_files =
        "[ERR]:Please specify either source file with -f or directory with -d.\r\n\r\n" + kUsage;
    // In the expected outputs, lines about names refused or left unpaired come between kFilter and
    // kStart, and verdict lines between kStart and kComplete in the order the files are taken; a
    // refused log file ends the output right after its error, with no kStart.
    return {
        {"no arguments", {}, {}, no_key, -1},
        {"help alone", {}, {L"-h"}, kUsage, 0},
        // Nothing was verified: the exit code must not say it went well.
        {"help anywhere", kGoodPair, {L"-k", L"key.asc", L"-f", L"a.bin", L"-h"}, kUsage, -1},
        {"help before dialog", {}, {L"-h", L"-ui"}, kUsage, -1},
        {"version alone", {}, {L"--version"}, kVersion, 0},
        {"version beside a run",
         kGoodPair,
         {L"-k", L"key.asc", L"-f", L"a.bin", L"--version"},
         kUsage,
         -1},
        {"dialog beside a run",
         kGoodPair,
         {L"-k", L"key.asc", L"-f", L"a.bin", L"-ui"},
         kUsage,
         -1},
        {"a file named -h after --",
         {{L"a.bin", "signed.bin"}, {L"a.bin.sig", "signed.bin.sig"}, {L"-h", ""}},
         {L"-k", L"key.asc", L"-f", L"--", L"-h", L"a.bin"},
         kFilter + "[WARN]:Can't find signature file for -h.\r\n" + kStart +
             pass_line("a.bin.sig") + kComplete,
         1},
        {"unknown option refused",
         kGoodPair,
         {L"-x", L"-k", L"key.asc", L"-f", L"a.bin"},
         "[ERR]:Wrong argument: \"-x\".\r\n\r\n" + kUsage,
         -1},
        // A file named like an option cuts the -f list: the names after it are refused, never
        // silently left unverified.
        {"argument after a text value refused",
         {{L"a.bin", "signed.bin"},
          {L"a.bin.sig", "signed.bin.sig"},
          {L"bad.bin", "tampered.bin"},
          {L"bad.bin.sig", "signed.bin.sig"}},
         {L"-k", L"key.asc", L"-f", L"a.bin", L"-l", L"run.log", L"bad.bin"},
         "[ERR]:Wrong argument: \"bad.bin\".\r\n\r\n" + kUsage,
         -1},
        // Every -k counts: a second key file that holds no key stops the run, named.
        {"-k given twice",
         kGoodPair,
         {L"-k", L"key.asc", L"-f", L"a.bin", L"-k", L"a.bin.sig"},
         kFilter + kStart + "Initialize public key error. Key file: a.bin.sig.\r\n" + kComplete,
         -1},
        {"-f values add up",
         {{L"a.bin", "signed.bin"},
          {L"a.bin.sig", "signed.bin.sig"},
          {L"b.bin", "signed.bin"},
          {L"b.bin.asc", "signed.bin.asc"},
          {L"bad.bin", "tampered.bin"},
          {L"bad.bin.sig", "signed.bin.sig"}},
         {L"-k", L"key.asc", L"-f", L"a.bin", L"b.bin", L"-f", L"bad.bin"},
         kFilter + kStart + pass_line("a.bin.sig") + pass_line("b.bin.asc") +
             mismatch_line("bad.bin") + kComplete,
         1},
        // Devices are refused by kind and never read (reading CON would wait for the keyboard).
        {"devices named with -f",
         kGoodPair,
         {L"-k", L"key.asc", L"-f", L"NUL", L"CON", L"\\\\.\\NUL", L"a.bin"},
         kFilter + "[FAIL]Source file NUL it is not a regular file\r\n" +
             "[FAIL]Source file CON it is not a regular file\r\n" +
             "[FAIL]Source file \\\\.\\NUL it is not a regular file\r\n" + kStart +
             pass_line("a.bin.sig") + kComplete,
         1},
        {"a device alone",
         {},
         {L"-k", L"key.asc", L"-f", L"NUL"},
         kFilter + "[FAIL]Source file NUL it is not a regular file\r\n" + kStart + kNothing +
             kComplete,
         -1},
        // Windows takes no such name for a file: it is named as given, escaped.
        {"a name with control characters",
         {},
         {L"-k", L"key.asc", L"-f", L"a\n[PASS]:Good Signature.\x1b[1A"},
         kFilter + "[ERR]:Can't open file a\\n[PASS]:Good Signature.\\x1b[1A.\r\n" + kStart +
             kNothing + kComplete,
         -1},
        {"log file that is a folder",
         {{L"a.bin", "signed.bin"}, {L"a.bin.sig", "signed.bin.sig"}, {L"logdir\\x", ""}},
         {L"-k", L"key.asc", L"-f", L"a.bin", L"-l", L"logdir"},
         kFilter + "[ERR]:Open log file error(DE). it is not a regular file",
         -1},
        {"log file that is a device",
         kGoodPair,
         {L"-k", L"key.asc", L"-f", L"a.bin", L"-l", L"NUL"},
         kFilter + "[ERR]:Open log file error(DE). it is not a regular file",
         -1},
        {"log file that is the signature",
         kGoodPair,
         {L"-k", L"key.asc", L"-f", L"a.bin", L"-l", L"a.bin.sig"},
         kFilter + "[ERR]:Open log file error(20). it is one of the files being verified",
         -1},
        {"log file that is the key, by another name",
         kGoodPair,
         {L"-k", L"key.asc", L"-f", L"a.bin", L"-l", L"logdir\\..\\KEY.ASC"},
         kFilter + "[ERR]:Open log file error(20). it is one of the files being verified",
         -1},
        {"log file that is a signed file found by the walk",
         {{L"dir\\a.bin", "signed.bin"}, {L"dir\\a.bin.sig", "signed.bin.sig"}},
         {L"-k", L"key.asc", L"-d", L"dir", L"-l", L"dir\\a.bin"},
         kFilter + "[ERR]:Open log file error(20). it is one of the files being verified",
         -1},
        {"folder named twice, and inside itself",
         {{L"dir\\a.bin", "signed.bin"},
          {L"dir\\a.bin.sig", "signed.bin.sig"},
          {L"dir\\sub\\b.bin", "signed.bin"},
          {L"dir\\sub\\b.bin.asc", "signed.bin.asc"}},
         {L"-k", L"key.asc", L"-d", L"dir\\sub", L"dir", L"-d", L"dir\\."},
         kFilter + kStart + pass_line("dir\\sub\\b.bin.asc") + pass_line("dir\\a.bin.sig") +
             kComplete,
         0},
        // The longest path a walk gives (256 characters) keeps its fingerprint.
        {"PASS line of the longest path",
         {{L"{LONG}\\" + kSigned51, "signed.bin"},
          {L"{LONG}\\" + kSigned51 + L".sig", "signed.bin.sig"}},
         {L"-k", L"key.asc", L"-d", L"{LONG}"},
         kFilter + kStart + pass_line("{LONG}\\" + narrow(kSigned51) + ".sig") + kComplete,
         0},
        {"value starting with -", kGoodPair, {L"-k", L"-f", L"a.bin"}, kUsage, -1},
        {"no -k", kGoodPair, {L"-f", L"a.bin"}, no_key, -1},
        {"no -f or -d", {}, {L"-k", L"key.asc", L"-d"}, no_files, -1},
        {"text value too long",
         {},
         {L"-k", std::wstring(259, L'k')},
         "[WARN]: Input params is too long.\r\n" + kUsage,
         -1},
        {"three suffixes in order",
         {{L"a.bin", "signed.bin"},
          {L"a.bin.pgp", "signed.bin.pgp"},
          {L"a.bin.sig", "signed.bin.sig"},
          {L"a.bin.asc", "signed.bin.asc"}},
         {L"-k", L"key.asc", L"-f", L"a.bin"},
         kFilter + kStart + pass_line("a.bin.sig") + pass_line("a.bin.asc") +
             pass_line("a.bin.pgp") + kComplete,
         0},
        {"a .pgp named directly",
         {{L"x", "signed.bin"}, {L"x.pgp", "signed.bin.pgp"}},
         {L"-k", L"key.asc", L"-f", L"x.pgp"},
         kFilter + kStart + pass_line("x.pgp") + kComplete,
         0},
        {"signature without its signed file",
         {{L"lone.bin.sig", "signed.bin.sig"}},
         {L"-k", L"key.asc", L"-f", L"lone.bin.sig"},
         kFilter + "[WARN]:Can't find source file for lone.bin.sig.\r\n" + kStart + kNothing +
             kComplete,
         -1},
        {"folder with a good pair",
         {{L"dir\\a.bin", "signed.bin"}, {L"dir\\a.bin.sig", "signed.bin.sig"}},
         {L"-k", L"key.asc", L"-d", L"dir"},
         kFilter + kStart + pass_line("dir\\a.bin.sig") + kComplete,
         0},
        {"folder with an unsigned readme",
         {{L"dir\\a.bin", "signed.bin"},
          {L"dir\\a.bin.sig", "signed.bin.sig"},
          {L"dir\\readme.txt", ""}},
         {L"-k", L"key.asc", L"-d", L"dir"},
         kFilter + "[WARN]:Can't find signature file for dir\\readme.txt.\r\n" + kStart +
             pass_line("dir\\a.bin.sig") + kComplete,
         1},
        {"one invalid signature",
         {{L"bad.bin", "tampered.bin"}, {L"bad.bin.sig", "signed.bin.sig"}},
         {L"-k", L"key.asc", L"-f", L"bad.bin"},
         kFilter + kStart + mismatch_line("bad.bin") + kComplete,
         2},
        {"one good, one invalid",
         {{L"a.bin", "signed.bin"},
          {L"a.bin.sig", "signed.bin.sig"},
          {L"bad.bin", "tampered.bin"},
          {L"bad.bin.asc", "signed.bin.asc"}},
         {L"-k", L"key.asc", L"-f", L"a.bin", L"bad.bin"},
         kFilter + kStart + pass_line("a.bin.sig") + mismatch_line("bad.bin") + kComplete,
         1},
        {"missing key file",
         kGoodPair,
         {L"-k", L"nokey.asc", L"-f", L"a.bin"},
         kFilter + kStart + "Open public key file error. Key file: nokey.asc.\r\n" + kComplete,
         -1},
        {"key file without a key",
         {{L"a.bin", "signed.bin"}, {L"a.bin.sig", "signed.bin.sig"}, {L"nokey.asc", "signed.bin"}},
         {L"-k", L"nokey.asc", L"-f", L"a.bin"},
         kFilter + kStart + "Initialize public key error. Key file: nokey.asc.\r\n" + kComplete,
         -1},
        {"missing -f file",
         {},
         {L"-k", L"key.asc", L"-f", L"missing.bin"},
         kFilter + "[ERR]:File not exist missing.bin.\r\n" + kStart + kNothing + kComplete,
         -1},
        {"missing -f file beside a good one",
         kGoodPair,
         {L"-k", L"key.asc", L"-f", L"a.bin", L"missing.bin"},
         kFilter + "[ERR]:File not exist missing.bin.\r\n" + kStart + pass_line("a.bin.sig") +
             kComplete,
         1},
        {"over-long -f element, then a good one",
         kGoodPair,
         {L"-k", L"key.asc", L"-f", std::wstring(260, L'f'), L"a.bin"},
         kFilter + kStart + pass_line("a.bin.sig") + kComplete,
         1},
        {"over-long -d element",
         {},
         {L"-k", L"key.asc", L"-d", std::wstring(257, L'd')},
         kFilter + "[ERR]path too long: " + std::string(257, 'd') + ".\r\n" + kStart + kNothing +
             kComplete,
         -1},
        {"forward slashes keep the folder",
         {{L"sub\\a.bin", "signed.bin"},
          {L"sub\\a.bin.sig", "signed.bin.sig"},
          {L"a.bin.sig", "signed.bin.pgp"}},
         {L"-k", L"key.asc", L"-f", L"sub/a.bin"},
         kFilter + kStart + pass_line("sub/a.bin.sig") + kComplete,
         0},
        {"joined path of 256 characters",
         {{L"{LONG}\\" + kName55, ""}},
         {L"-k", L"key.asc", L"-d", L"{LONG}"},
         kFilter + "[WARN]:Can't find signature file for {LONG}\\" + narrow(kName55) + ".\r\n" +
             kStart + kNothing + kComplete,
         -1},
        {"joined path of 257 characters",
         {{L"{LONG}\\" + kName56, ""}},
         {L"-k", L"key.asc", L"-d", L"{LONG}"},
         kFilter + "[WARN]:Folder's depth is overloaded.\r\n" + kStart + kNothing + kComplete,
         -1},
        {"folder path of 257 characters",
         {{L"{LONG}\\" + kName56 + L"\\x", ""}},
         {L"-k", L"key.asc", L"-d", L"{LONG}"},
         kFilter +
             "[WARN]:May be not all signature added, because the folder's depth is overloaded\r\n" +
             kStart + kNothing + kComplete,
         -1},
    };
}

// Each test gets its own ScratchDir, so each case runs in a fresh, empty directory.
class CommandLine : public ::testing::Test {
  protected:
    // Lays out the case's files (and key.asc) and runs it; {LONG} is replaced everywhere.
    run_result run(cli_case &c) {
        // The scratch directory is also the working directory handed to run_notarix, so the
        // relative names in the cases resolve inside it.
        std::wstring base = dir.path().wstring();
        // Pads the folder to exactly 200 characters: base, one backslash, and 200 - base.size() -
        // 1 letters. With a base of 60 characters that is 60 + 1 + 139 = 200. The parameterised
        // test skips before this when base is longer than 190.
        std::wstring long_dir = base + L"\\" + std::wstring(200 - base.size() - 1, L'l');
        // key.asc is laid out for every case, so "-k key.asc" always finds a key; cases about key
        // files name another file instead.
        std::filesystem::copy_file(fixture("key.asc"), dir.path() / "key.asc");
        for (placed_file &file : c.files) {
            // long_dir is absolute, so a path that held {LONG} becomes absolute, hence the check
            // below.
            replace_all(file.path, L"{LONG}", long_dir);
            std::filesystem::path target = std::filesystem::path(file.path).is_absolute()
                                               ? std::filesystem::path(file.path)
                                               : dir.path() / file.path;
            // Makes the folders above the file, such as dir\sub, the 200-character folder, or
            // logdir for "logdir\x", which turns logdir into a folder.
            std::filesystem::create_directories(target.parent_path());
            if (file.fixture.empty()) {
                // An empty fixture name stands for a small file with no signature, such as
                // readme.txt or the file named -h.
                std::ofstream(target, std::ios::binary) << "unsigned\n";
            } else {
                // copy_file with default options refuses a target that already exists, so no case
                // may place one path twice.
                std::filesystem::copy_file(fixture(file.fixture), target);
            }
        }
        for (std::wstring &arg : c.args) {
            replace_all(arg, L"{LONG}", long_dir);
        }
        // The expected text is widened to replace {LONG} and narrowed back; each byte widened and
        // then cut to one char comes back as it was.
        std::wstring out(c.out.begin(), c.out.end());
        replace_all(out, L"{LONG}", long_dir);
        c.out = narrow(out);
        // c is taken by reference: the caller's copy now holds the rewritten arguments and the
        // expected output it must compare with.
        return run_notarix(base, c.args);
    }
    ScratchDir dir;
};

// The parameter is an index into cli_cases().
class CommandLineCase : public CommandLine, public ::testing::WithParamInterface<size_t> {};

TEST_P(CommandLineCase, OutputAndExitCode) {
    // Taken by value, since run() rewrites its paths, arguments and expected output.
    cli_case c = cli_cases()[GetParam()];
    SCOPED_TRACE(c.name);
    // A base over 190 characters leaves fewer than 9 letters for the 200-character folder; the
    // check comes before run(), which would otherwise compute a negative pad.
    if (dir.path().wstring().size() > 190) {
        GTEST_SKIP() << "the build folder's path leaves no room for a 200-character folder";
    }
    run_result result = run(c);
    EXPECT_EQ(result.out, c.out);
    // Exit codes follow the usage text: 0 all passed, 1 some passed, 2 none passed, -1 nothing
    // could be checked.
    EXPECT_EQ(result.exit_code, c.exit_code);
}

// Each case becomes one test named after its case; gtest accepts only letters, digits and
// underscores in these names and rejects duplicates, so names must stay distinct after mapping, as
// "help alone" becomes help_alone.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineCase, ::testing::Range<size_t>(0, cli_cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &param) {
                             std::string name = cli_cases()[param.param].name;
                             for (char &ch : name) {
                                 // The cast keeps bytes above 127 from reaching isalnum as
                                 // negative values, which it does not accept.
                                 if (!isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST_F(CommandLine, SignatureThatCannotBeOpened) {
    // Held open without sharing, the signature exists but cannot be read.
    cli_case c = {"", kGoodPair, {L"-k", L"key.asc", L"-f", L"a.bin"}, "", 0};
    // The signature has to exist before run() so that it can be held open first; it is then
    // removed from the case's files so that run() does not copy it again onto an existing target.
    std::filesystem::copy_file(fixture("signed.bin.sig"), dir.path() / "a.bin.sig");
    c.files.pop_back();
    // A share mode of 0 makes every other open of the file fail with a sharing violation while
    // this handle lives, though the file still exists.
    HANDLE held = CreateFileW(dir.at(L"a.bin.sig").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without the handle the signature would be readable and the case would test nothing.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    run_result result = run(c);
    // Closed only after the run returns, so the signature stayed locked for the whole run.
    CloseHandle(held);
    EXPECT_EQ(result.out, kFilter + kStart + "[ERR]Open signature file error.\r\n" + kComplete);
    // Nothing was verified: the run does not end as a success.
    EXPECT_EQ(result.exit_code, 2);
}

// The fixture signature with its hash algorithm changed to RIPEMD-160 (3), which the crypto
// provider does not compute: no verdict can be reached, only its cause told.
std::string with_unsupported_hash(std::string signature) {
    // An old-format packet header (a tag octet, then 1, 2 or 4 length octets), then the version,
    // class, key algorithm and hash algorithm.
    const unsigned tag = static_cast<unsigned char>(signature.at(0));
    // An old-format packet has bit 7 set and bit 6 clear; bits 1 and 0 choose the length field: 0,
    // 1 and 2 give 1, 2 and 4 octets, so a header of 2, 3 or 5 octets.
    EXPECT_EQ(tag & 0xC0u, 0x80u);
    // For a tag octet of 0x89, 0x89 & 3 = 1, so the header is 1 + (1 << 1) = 3 octets and the
    // version octet sits at offset 3.
    const size_t header = 1 + (size_t{1} << (tag & 3u));
    // EXPECT lets the test go on; at() throws if the signature is shorter than the header read
    // from it.
    EXPECT_EQ(signature.at(header), 4);
    // After the header: version at +0, class at +1, key algorithm at +2, hash algorithm at +3.
    signature.at(header + 3) = 3;
    return signature;
}

// The cause is told twice: on the verify error line and again on the FAIL line of the source file.
TEST_F(CommandLine, VerifyErrorCarriesItsCause) {
    cli_case c = {"", {{L"r.bin", "signed.bin"}}, {L"-k", L"key.asc", L"-f", L"r.bin"}, "", 0};
    // The altered bytes are written directly, so the case places only the signed file.
    dir.write(L"r.bin.sig", with_unsupported_hash(read_file(fixture("signed.bin.sig"))));
    run_result result = run(c);
    const std::string cause = " Cause: the hash RIPEMD160 is not supported.";
    // Both lines end with the same cause text, checked whole.
    EXPECT_EQ(result.out, kFilter + kStart + "[ERR]Invalid signature." + cause + "\r\n" +
                              "[FAIL]: Invalid signature.. Source file r.bin" + cause + "\r\n" +
                              kComplete);
    EXPECT_EQ(result.exit_code, 2);
}

// Appending means what the log file held before the run stays first, untouched.
TEST_F(CommandLine, LogFileIsAppendedTo) {
    cli_case c = {"",
                  {{L"bad.bin", "tampered.bin"}, {L"bad.bin.sig", "signed.bin.sig"}},
                  {L"-k", L"key.asc", L"-f", L"bad.bin", L"-l", L"run.log"},
                  "",
                  0};
    // "previous run\r\n" is 12 + 2 = 14 bytes, the length compared and cut below.
    dir.write(L"run.log", "previous run\r\n");
    run_result result = run(c);
    EXPECT_EQ(result.out, kFilter + kStart + mismatch_line("bad.bin") + kComplete);
    EXPECT_EQ(result.exit_code, 2);
    std::string log = read_file(dir.path() / "run.log");
    ASSERT_EQ(log.compare(0, 14, "previous run\r\n"), 0) << log;
    // Only what this run appended.
    std::string lines = log.substr(14);
    // One entry: a CRLF, then in brackets a timestamp of the form "Mon Jan  2 15:04:05 2006" with
    // its own newline before the closing bracket, a level, a signed number, a source name and line
    // with no bracket, backslash or colon in the name, an uppercase hex value, and a message
    // running to the end of the line.
    const std::regex line(
        "\r\n\\[[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n\\]:"
        "\\[(ERROR|WARNING|INFO|DEBUG)\\]:\\[-?[0-9]+\\]:\\[[^\\]\\\\:]+:[0-9]+\\]:"
        "\\[0x[0-9A-F]+\\]:[^\r]*");
    // The appended text must be one or more pieces that each start with CRLF and a bracket, so
    // entries begin with their line break rather than end with it.
    EXPECT_TRUE(std::regex_match(lines, std::regex("(" + std::string("\r\n\\[[^\r]*") + ")+")));
    size_t count = 0;
    for (size_t at = 0; at < lines.size(); ++count) {
        // Searching from at + 2 skips the current entry's own CRLF and finds where the next entry
        // starts.
        size_t next = lines.find("\r\n[", at + 2);
        std::string one =
            lines.substr(at, next == std::string::npos ? std::string::npos : next - at);
        EXPECT_TRUE(std::regex_match(one, line)) << one;
        // The last entry runs to the end of the text, which ends the loop.
        at = next == std::string::npos ? lines.size() : next;
    }
    // The run wrote at least one entry to the log.
    EXPECT_GT(count, 0u);
}

}  // namespace
