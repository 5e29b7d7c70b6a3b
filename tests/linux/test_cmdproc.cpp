// The command processor's own logic: options, paths, fingerprint text and file pairing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "NotarixCmdProc.h"
#include "NotarixPath.h"
#include "scratch_dir.h"

namespace {

using Paths = std::vector<std::string>;

// Copies a TextList into a vector of strings, so that whole lists can be compared with EXPECT_EQ
// and sorted.
Paths Texts(const TextList &list) {
    return Paths(list.begin(), list.end());
}

// isOption gives each option text its own index and -1 to anything else; the rejected texts show
// it matches whole texts exactly: no prefix ("-kk", "--signers"), case counts ("--JSON", "-N"), a
// long name takes two dashes and a short one only one ("-version", "--n"), and "--" alone is not
// an option.
TEST(CmdProc, OptionsAndPaths) {
    const struct {
        const char *text;
        int index;
    } options[] = {{"-h", 0},
                   {"-k", 1},
                   {"-f", 2},
                   {"-d", 3},
                   {"-l", 4},
                   {"-c", 5},
                   {"--version", 6},
                   {"--json", 7},
                   {"--signer", 8},
                   {"-n", 9},
                   {"--signatures", 10},
                   {"--no-progress", 11},
                   {"-x", -1},
                   {"-", -1},
                   {"", -1},
                   {"k", -1},
                   {"-kk", -1},
                   {"-ui", -1},
                   {"--", -1},
                   {"-version", -1},
                   {"-json", -1},
                   {"--JSON", -1},
                   {"-N", -1},
                   {"--signers", -1},
                   {"--n", -1},
                   {"-1", -1}};
    for (const auto &o : options) {
        EXPECT_EQ(isOption(o.text), o.index) << o.text;
    }
    // Short paths are paths like any other; only the empty one names nothing.
    EXPECT_TRUE(ValidatePath("a"));
    EXPECT_TRUE(ValidatePath("ab"));
    EXPECT_FALSE(ValidatePath(""));

    // Across these calls, 1023 characters pass and 1024 fail, so the longest path the rule accepts
    // is one character short of 1024.
    char buffer[kPathBufferSize];
    // ApplyPathRule prints its own errors, so stdout is captured to compare them. There are three
    // lines, one for each failing call, in call order.
    testing::internal::CaptureStdout();
    // At 1025 characters the failure is a real-path error that repeats the whole text, unlike the
    // 1024-character case below.
    EXPECT_FALSE(ApplyPathRule(std::string(1025, 'a').c_str(), buffer));
    EXPECT_FALSE(ApplyPathRule(std::string(1024, 'a').c_str(), buffer));
    EXPECT_FALSE(ApplyPathRule("", buffer));
    EXPECT_TRUE(ApplyPathRule("ab", buffer));
    EXPECT_TRUE(ApplyPathRule(std::string(1023, 'a').c_str(), buffer));
    // After the last accepted call, the buffer holds the path exactly as it was given.
    EXPECT_EQ(std::string(buffer), std::string(1023, 'a'));
    const std::string out = testing::internal::GetCapturedStdout();
    // A 1024-character path does not fit the buffer and is reported as the empty text it left.
    EXPECT_EQ(out, "[ERROR]:Get real path error, File position:" + std::string(1025, 'a') +
                       ".\n[ERROR]:Path not valid, File position:.\n"
                       "[ERROR]:Path not valid, File position:.\n");
}

// Every option the program takes has its entry in the manual's OPTIONS and, but -h, a line of
// its own in the help; every long option the manual or the help names is taken.
TEST(CmdProc, EveryOptionIsDocumented) {
    // NOTARIX_MAN_PAGE names the manual's source. The ASSERT stops here because every later check
    // searches its text.
    std::ifstream page(NOTARIX_MAN_PAGE);
    ASSERT_TRUE(page.good());
    const std::string manual((std::istreambuf_iterator<char>(page)),
                             std::istreambuf_iterator<char>());
    // The section runs from the ".SH OPTIONS" heading up to the next "\n.SH " heading, or to the
    // end of the page if none follows.
    const std::string options = manual.substr(manual.find(".SH OPTIONS"));
    const std::string section = options.substr(0, options.find("\n.SH ", 1));
    testing::internal::CaptureStdout();
    // PrintHelp writes to stdout, so its text is captured to be searched.
    CNotarixCmdProc().PrintHelp();
    const std::string help = testing::internal::GetCapturedStdout();

    // Each hyphen is written as the manual's "\-" (a backslash, then a hyphen, in the regex). The
    // option must then start a ".B" or ".BI" line and be followed by a space or a line end; "-k"
    // matches "\n.BI \-k file" or "\n.B \-k\n".
    const auto in_manual = [&](const std::string &option) {
        std::string escaped;
        for (char c : option) {
            escaped += c == '-' ? "\\\\-" : std::string(1, c);
        }
        return std::regex_search(section, std::regex("\n\\.BI? " + escaped + "( |\n)"));
    };
    int short_options = 0;
    // Every printable character from '!' to '~' is tried after a dash. Any short option isOption
    // accepts is found without a list, and each needs a manual entry and, except -h, a help line
    // starting "\n -x:".
    for (char c = '!'; c <= '~'; ++c) {
        const std::string option{'-', c};
        if (isOption(option.c_str()) < 0) {
            continue;
        }
        ++short_options;
        EXPECT_TRUE(in_manual(option)) << option;
        if (option != "-h") {
            EXPECT_NE(help.find("\n " + option + ":"), std::string::npos) << option;
        }
    }
    // Guards against the loop passing because it found no option at all.
    EXPECT_GE(short_options, 6);
    for (const std::string &text : {section, help}) {
        // The manual writes a hyphen as "\-", inside a name too.
        const std::regex long_option(R"((\\-\\-|--)([a-z](?:[a-z]|-|\\-)*))");
        for (std::sregex_iterator it(text.begin(), text.end(), long_option), end; it != end; ++it) {
            const std::string name = std::regex_replace((*it)[2].str(), std::regex(R"(\\)"), "");
            EXPECT_GE(isOption(("--" + name).c_str()), 0) << (*it)[0];
        }
    }
    // Every long option: an entry of its own in the manual (--signatures shares -n's, --jobs
    // -j's) and a line in the help.
    for (const char *option : {"--version", "--json", "--signer", "--no-progress"}) {
        EXPECT_TRUE(in_manual(option)) << option;
    }
    // --signatures and --jobs are checked here only in the help; their manual entries are checked
    // below as the lines they share with -n and -j.
    for (const char *option :
         {"--version", "--json", "--signer", "--signatures", "--jobs", "--no-progress"}) {
        ASSERT_GE(isOption(option), 0) << option;
        EXPECT_NE(help.find("\n " + std::string(option) + ":"), std::string::npos) << option;
    }
    // The exact troff text of the shared entry, which shows as "-n N, --signatures N" with its
    // font switches.
    EXPECT_NE(section.find(".BI \\-n \" N\\fR, \\fP\" \"\\-\\-signatures \" N"), std::string::npos);
    EXPECT_NE(section.find(".BI \\-j \" N\\fR, \\fP\" \"\\-\\-jobs \" N"), std::string::npos);
    // The man page shows where the schema of --json is.
    EXPECT_NE(manual.find("notarix-result.schema.json"), std::string::npos);
}

// PrintMsg formats like printf and ends each message with a newline. A 70000-character text comes
// out in full, and the next message follows it.
TEST(CmdProc, MessagesArePrintedWhole) {
    testing::internal::CaptureStdout();
    PrintMsg("%s", std::string(70000, 'x').c_str());
    PrintMsg("[INFO]:%d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(70000, 'x') + "\n[INFO]:7\n");
}

// ShownName leaves printable text and valid UTF-8 as they are and does not double a backslash.
// Each other byte becomes "\xNN" in lowercase hex, except newline, carriage return and tab, which
// become "\n", "\r" and "\t". Every byte of an invalid sequence is escaped on its own.
TEST(CmdProc, NamesAreShownEscaped) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"plain name.tar.gz", "plain name.tar.gz"},
        {"a\nb", "a\\nb"},
        {"a\r\tb", "a\\r\\tb"},
        {"\x1b[2J\x7f\x01", "\\x1b[2J\\x7f\\x01"},
        {"back\\slash", "back\\slash"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91"},
        // Invalid UTF-8: a lone continuation byte, a cut sequence, an overlong slash, a
        // surrogate, a code point above U+10FFFF and a C1 control (CSI).
        {"\x80", "\\x80"},
        {"\xe2\x82", "\\xe2\\x82"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xc2\x9b", "\\xc2\\x9b"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    // On failure the expected text is printed, because it is already escaped and shows cleanly.
    for (const auto &c : cases) {
        EXPECT_EQ(ShownName(c.name), c.shown) << c.shown;
    }
    // Starting one below the maximum, the first CountOne reaches the top and the second checks
    // that it stays there.
    unsigned int counter = ~0u - 1;
    CountOne(counter);
    CountOne(counter);
    EXPECT_EQ(counter, ~0u);  // stays at the top instead of wrapping to "nothing went wrong"
}

// ConvertHexToString writes uppercase hex in groups of four bytes (eight digits) separated by
// spaces, with a shorter last group, and returns a new[] array that the caller frees with
// delete[].
TEST(CmdProc, FingerprintText) {
    CNotarixCmdProc proc;
    std::vector<PX_BYTE> bytes(20);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The bytes wrap as PX_BYTE: i=7 gives 0xFB, and i=8 gives 0xA0+104=0x108, stored as 0x08.
        bytes[i] = static_cast<PX_BYTE>(i * 13 + 0xA0);
    }
    char *text = proc.ConvertHexToString(bytes.data(), bytes.size());
    EXPECT_STREQ(text, "A0ADBAC7 D4E1EEFB 0815222F 3C495663 707D8A97");
    delete[] text;
    const PX_BYTE five[] = {1, 2, 3, 0xFF, 0x0A};
    text = proc.ConvertHexToString(five, 5);
    EXPECT_STREQ(text, "010203FF 0A");
    delete[] text;
    // A length of zero gives an empty string, not a null pointer.
    text = proc.ConvertHexToString(five, 0);
    EXPECT_STREQ(text, "");
    delete[] text;
}

// IsSignatureFile accepts only a lowercase ".sig" or ".asc" ending that has a name before it, so
// ".sig", "dir/.sig" and "e.SIG" are not signatures. GetSourceFile strips the last suffix, and
// GetSignatureFile appends one.
TEST(CmdProc, SignatureNames) {
    CNotarixCmdProc proc;
    const struct {
        const char *path;
        bool signature;
    } names[] = {{"a.sig", true},     {"a.asc", true},     {".sig", false},
                 {"dir/.sig", false}, {"e.SIG", false},    {"a.sig.txt", false},
                 {"dir/x.asc", true}, {"f.sig.sig", true}, {"a.pgp", false}};
    for (const auto &n : names) {
        EXPECT_EQ(proc.IsSignatureFile(n.path), n.signature) << n.path;
    }
    EXPECT_EQ(proc.GetSourceFile("dir/x.tar.sig"), "dir/x.tar");
    EXPECT_EQ(proc.GetSignatureFile("x.tar", ".asc"), "x.tar.asc");
}

// d.sig is kept because its signed file d exists. e is a signed file, and both of its signatures
// are listed, .asc before .sig. lone.sig and plain each lack a partner, which gives one WARN and
// one problem apiece, printed in the order of m_files.
TEST(CmdProc, FilesGivenOnTheCommandLine) {
    ScratchDir dir;
    for (const char *name : {"d", "d.sig", "e", "e.asc", "e.sig", "lone.sig", "plain"}) {
        dir.write(name, "x");
    }
    CNotarixCmdProc proc;
    proc.m_files = {dir / "d.sig", dir / "e", dir / "lone.sig", dir / "plain"};
    unsigned int problems = 0;
    TextList list;
    testing::internal::CaptureStdout();
    proc.DoWithSingleFile(problems, list);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Texts(list), (Paths{dir / "d.sig", dir / "e.asc", dir / "e.sig"}));
    EXPECT_EQ(problems, 2u);
    EXPECT_EQ(out, "[WARN]:Can't find signed file. signature file path: " + (dir / "lone.sig") +
                       ".\n[WARN]:Can't find Signature file. Signed file path: " + (dir / "plain") +
                       ".\n");
}

// A signature is listed only through its signed file. f.sig counts as a signature of f, so
// f.sig.sig is neither listed nor warned about. e.SIG and .sig are not signature names and count
// as signed files without signatures. The walk goes into subfolders.
TEST(CmdProc, DirectoryWalkPairsFromTheSignedSide) {
    ScratchDir dir;
    for (const char *name : {"a", "a.asc", "a.sig", "b.sig", "c", "f", "f.sig", "f.sig.sig",
                             "e.SIG", ".sig", "sub/g", "sub/g.sig"}) {
        dir.write(name, "x");
    }
    // A linked signature is not accepted as the partner of a regular file.
    dir.write("h", "x");
    std::filesystem::create_symlink(dir / "a.sig", dir / "h.sig");

    CNotarixCmdProc proc;
    proc.m_directories = {dir.str()};  // without the trailing slash
    unsigned int problems = 0;
    TextList list;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(proc.ProcDirectory(problems, list));
    const std::string out = testing::internal::GetCapturedStdout();

    // Listed paths join the folder and the name with one slash, though m_directories had none.
    const std::string root = dir.str() + "/";
    Paths expected = {root + "a.asc", root + "a.sig", root + "f.sig", root + "sub/g.sig"};
    Paths found = Texts(list);
    std::sort(found.begin(), found.end());  // the system's listing order is not ours to fix
    EXPECT_EQ(found, expected);
    for (const std::string &warned :
         {"[WARN]:Can't find signed file, signature file: " + root + "b.sig\n",
          "[WARN]:Can't find signature file, signed file: " + root + "c\n",
          "[WARN]:Can't find signature file, signed file: " + root + "e.SIG\n",
          "[WARN]:Can't find signature file, signed file: " + root + ".sig\n",
          "[WARN]:Can't find signature file, signed file: " + root + "h\n"}) {
        EXPECT_NE(out.find(warned), std::string::npos) << warned << out;
    }
    EXPECT_EQ(problems, 5u);
}

// FilterFiles takes a folder path that ends in a slash. It appends pairs to the list and counts
// problems in its argument.
TEST(CmdProc, WalkFailures) {
    ScratchDir dir;
    dir.write("a", "x");
    std::filesystem::create_symlink(dir / "missing", dir / "dangling");
    CNotarixCmdProc proc;
    unsigned int problems = 0;
    TextList list;
    testing::internal::CaptureStdout();
    // A dangling link is skipped; a folder that cannot be opened fails the walk.
    EXPECT_TRUE(proc.FilterFiles(dir.str() + "/", problems, list));
    EXPECT_EQ(problems, 1u);  // only "a", which has no signature
    EXPECT_FALSE(proc.FilterFiles(dir / "nope/", problems, list));
    // The output is captured only to keep the walk's warnings off the console.
    testing::internal::GetCapturedStdout();

    ScratchDir empty;
    // The list is still empty because the earlier walk found no pair.
    EXPECT_TRUE(proc.FilterFiles(empty.str() + "/", problems, list));
    EXPECT_TRUE(list.empty());
}

// CheckFile accepts only a regular file reached without a link, and never the empty path.
// CheckDirectory accepts only a real folder, never a link to one or a file.
TEST(CmdProc, FileChecksDoNotFollowLinks) {
    ScratchDir dir;
    const std::string file = dir.write("k", "x");
    std::filesystem::create_symlink(file, dir / "link");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "sublink");
    CNotarixCmdProc proc;
    EXPECT_TRUE(proc.CheckFile(file));
    EXPECT_FALSE(proc.CheckFile(dir / "link"));
    EXPECT_FALSE(proc.CheckFile(dir / "sub"));
    EXPECT_FALSE(proc.CheckFile(""));
    EXPECT_TRUE(proc.CheckDirectory(dir / "sub"));
    EXPECT_FALSE(proc.CheckDirectory(dir / "sublink"));
    EXPECT_FALSE(proc.CheckDirectory(file));
}

}  // namespace
