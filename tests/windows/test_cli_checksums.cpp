// The checksum-list table (tests/data/checksums/expected.txt) through notarix.exe -c: every
// case's list checked in place from the cases folder, so that each line names the case's folder
// as the user gave it. Lines are compared whole where the table fixes them, by the kind of their
// cause where it gives only that. On Windows "\" parts a name: "back\slash.txt" is the file
// slash.txt in a folder "back", which is not there.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checksum_run.h"
#include "cli_run.h"
#include "console.h"

namespace {

const std::filesystem::path kCases =
    std::filesystem::absolute(std::filesystem::path(NOTARIX_TEST_DATA) / "checksums" / "cases");
const std::filesystem::path kRing = std::filesystem::absolute(
    std::filesystem::path(NOTARIX_TEST_DATA) / "checksums" / "keys" / "ring.asc");

struct expected_line {
    std::string verdict;  // PASS, FAIL or INFO
    std::string name;
    std::string cause;
};

struct list_case {
    std::string header;
    std::string name;
    std::string list;
    int exit_code;
    std::string verdict;
    std::string cause;
    std::string fingerprint;
    std::vector<expected_line> entries;
};

std::vector<list_case> table() {
    std::vector<list_case> cases;
    std::ifstream in(std::filesystem::path(NOTARIX_TEST_DATA) / "checksums" / "expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.compare(0, 2, "  ") == 0) {
            // "  VERDICT name cause": the name is everything between the first and last word.
            size_t first = line.find(' ', 2);
            size_t last = line.rfind(' ');
            if (cases.empty() || first == std::string::npos || last <= first) {
                continue;
            }
            cases.back().entries.push_back({line.substr(2, first - 2),
                                            line.substr(first + 1, last - first - 1),
                                            line.substr(last + 1)});
            continue;
        }
        list_case c;
        c.header = line;
        std::istringstream fields(line);
        fields >> c.name >> c.list >> c.exit_code >> c.verdict >> c.cause >> c.fingerprint;
        cases.push_back(c);
    }
    return cases;
}

void PrintTo(const list_case &c, std::ostream *out) {
    *out << c.header;
}

// What a cause of each kind says, whatever its wording around it; a folder named by a list is
// no regular file on either system.
const std::map<std::string, std::vector<std::string>> kCauseWords = {
    {"mismatch", {"does not match"}},
    {"nokey", {"no key"}},
    {"unsigned", {"not signed"}},
    {"unreadable", {"not a regular file", "could not be read"}},
    {"unsafe", {"absolute, holds a drive letter"}},
    {"not-an-entry", {"neither a checksum entry"}},
    {"nothing-present", {"nothing was proven"}},
};

// One line of output as expected: its exact start, and the kind of cause that must follow.
struct line_check {
    std::string start;
    std::string cause;  // "" when the line is exact
};

std::string console_name(const std::string &utf8) {
    return console_text(listed_name(utf8.data(), utf8.size()).c_str());
}

// The detached signature the program must name: the first of these beside the list.
std::string signature_shown(const std::string &folder, const std::string &list) {
    for (const char *suffix : {".sig", ".asc", ".gpg", ".sign"}) {
        if (std::filesystem::is_regular_file(kCases / folder / (list + suffix))) {
            return folder + "\\" + list + suffix;
        }
    }
    return folder + "\\" + list;
}

std::vector<line_check> expected_lines(const list_case &c) {
    const std::string list = c.name + "\\" + c.list;
    std::vector<line_check> lines;
    if (c.verdict == "PASS") {
        lines.push_back({"[PASS]:Good Signature. File path: " + signature_shown(c.name, c.list) +
                             ", public key fingerprint: " + fingerprint_groups(c.fingerprint),
                         ""});
    } else {
        lines.push_back({"[FAIL]: Invalid signature.. Source file " + list + " Cause: ", c.cause});
    }
    for (const expected_line &entry : c.entries) {
        std::string verdict = entry.verdict;
        if (entry.name == "back\\slash.txt") {
            verdict = "INFO";
        }
        const std::string shown =
            entry.cause == "unsafe" ? console_name(entry.name)
            : entry.cause == "not-an-entry" || entry.cause == "nothing-present"
                ? list
                : c.name + "\\" + console_name(entry.name);
        if (verdict == "PASS") {
            lines.push_back({"[PASS]:Good Checksum. File path: " + shown, ""});
        } else if (verdict == "INFO") {
            lines.push_back({"[INFO]:Listed file not present, skipped. File path: " + shown, ""});
        } else {
            lines.push_back(
                {"[FAIL]: Invalid checksum. Source file " + shown + " Cause: ", entry.cause});
        }
    }
    return lines;
}

std::vector<std::string> lines_of(const std::string &out) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = out.find("\r\n"); end != std::string::npos;
         start = end + 2, end = out.find("\r\n", start)) {
        lines.push_back(out.substr(start, end - start));
    }
    if (start < out.size()) {
        lines.push_back(out.substr(start));
    }
    return lines;
}

class ChecksumList : public ::testing::TestWithParam<list_case> {};

TEST_P(ChecksumList, LinesAndExitStatus) {
    const list_case &c = GetParam();
    // The big case's 2,000 files are made when the tests run, beside a copy of its list.
    const std::filesystem::path root =
        c.name == "big" ? std::filesystem::absolute(NOTARIX_CHECKSUMS_BIG) : kCases;
    const run_result result =
        run_notarix(root.wstring(), {L"-k", kRing.wstring(), L"-c",
                                     std::filesystem::path(c.name).wstring() + L"\\" +
                                         std::filesystem::path(c.list).wstring()});
    const std::vector<line_check> expected = expected_lines(c);
    const std::vector<std::string> got = lines_of(result.out);
    // "", the filtering line and the start line come first; the completion line last.
    ASSERT_EQ(got.size(), expected.size() + 4) << result.out;
    EXPECT_EQ(result.out.substr(0, kFilter.size() + kStart.size()), kFilter + kStart);
    EXPECT_EQ(got.back() + "\r\n", kComplete);
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string &line = got[i + 3];
        const line_check &want = expected[i];
        if (want.cause.empty()) {
            EXPECT_EQ(line, want.start);
            continue;
        }
        EXPECT_EQ(line.substr(0, want.start.size()), want.start) << line;
        ASSERT_EQ(kCauseWords.count(want.cause), 1u) << want.cause;
        bool said = false;
        for (const std::string &words : kCauseWords.at(want.cause)) {
            said = said || line.find(words) != std::string::npos;
        }
        EXPECT_TRUE(said) << want.cause << ": " << line;
        // A list that failed its signature says that none of its entries was checked.
        if (i == 0) {
            const std::string end = " No entry of the list was checked.";
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), end.size())), end) << line;
        }
    }
    EXPECT_EQ(result.exit_code, c.exit_code == 255 ? -1 : c.exit_code);
}

std::string case_name(const ::testing::TestParamInfo<list_case> &param) {
    std::string name = param.param.name;
    for (char &ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Checksums, ChecksumList, ::testing::ValuesIn(table()), case_name);

TEST(ChecksumTable, CasesAreListed) {
    EXPECT_GE(table().size(), 10u);
}

// Lists beside -f in one run: each list's lines in order, and the exit status counts every
// check (a file without a signature is left out, an unsigned list fails).
TEST(ChecksumRun, ListsBesideFiles) {
    const run_result result =
        run_notarix(kCases.wstring(), {L"-k", kRing.wstring(), L"-c", L"gnu-gpg\\SHA256SUMS",
                                       L"unsigned\\SHA256SUMS", L"-f", L"gnu-gpg\\alpha.txt"});
    const std::vector<std::string> got = lines_of(result.out);
    ASSERT_EQ(got.size(), 9u) << result.out;
    EXPECT_EQ(got[2], "[WARN]:Can't find signature file for gnu-gpg\\alpha.txt.");
    EXPECT_EQ(got[4],
              "[PASS]:Good Signature. File path: gnu-gpg\\SHA256SUMS.gpg, public key "
              "fingerprint: F1EA4934 703ED06D 1079B593 E73129DB 73FE488D");
    EXPECT_EQ(got[5], "[PASS]:Good Checksum. File path: gnu-gpg\\alpha.txt");
    EXPECT_EQ(got[6], "[PASS]:Good Checksum. File path: gnu-gpg\\beta.bin");
    const std::string unsigned_list =
        "[FAIL]: Invalid signature.. Source file unsigned\\SHA256SUMS";
    EXPECT_EQ(got[7].substr(0, unsigned_list.size()), unsigned_list);
    EXPECT_EQ(result.exit_code, 1);
}

}  // namespace
