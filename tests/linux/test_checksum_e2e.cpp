// notarix -c over signed checksum lists (tests/data/checksums): the list's line, one line per
// entry, exit statuses; links, FIFOs and missing files in the list's folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json_runs.h"
#include "run_notarix.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kData = std::string(NOTARIX_TEST_DATA) + "/checksums";
const std::string kCases = kData + "/cases";
const std::string kRing = kData + "/keys/ring.asc";

struct Entry {
    std::string verdict, name, cause;
};

struct ListCase {
    std::string name, list, sig, cause, fingerprint;
    int status = 0;
    std::vector<Entry> entries;
};

// expected.txt: a case line, then its entry lines (indented; the name is everything between the
// first and the last word).
std::vector<ListCase> read_cases() {
    std::ifstream in(kData + "/expected.txt");
    std::vector<ListCase> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] != ' ') {
            ListCase c;
            std::istringstream(line) >> c.name >> c.list >> c.status >> c.sig >> c.cause >>
                c.fingerprint;
            cases.push_back(c);
            continue;
        }
        const size_t first = line.find_first_not_of(' ');
        const size_t after_verdict = line.find(' ', first);
        const size_t last = line.rfind(' ');
        cases.back().entries.push_back({line.substr(first, after_verdict - first),
                                        line.substr(after_verdict + 1, last - after_verdict - 1),
                                        line.substr(last + 1)});
    }
    return cases;
}

std::vector<std::string> lines_of(const std::string &out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line != "[INFO]: Verify Complete.") {
            lines.push_back(line);
        }
    }
    return lines;
}

// The line must begin with head and hold every word of kinds.
void expect_line(const std::string &line, const std::string &head, const std::string &kind) {
    EXPECT_EQ(line.rfind(head, 0), 0u) << line << "\nexpected to begin with: " << head;
    EXPECT_NE(line.find(kind), std::string::npos) << line << "\nexpected to hold: " << kind;
}

// The words of each kind of failure in the cause text.
const std::map<std::string, std::string> kKinds = {
    {"mismatch", "does not match"},
    {"nokey", "Cause: no key 0x"},
    {"unsigned", "is not signed"},
    {"unsafe", "it was not opened."},
    {"not-an-entry", "is neither a checksum entry nor a comment."},
    {"unreadable", "it was not read."},
    {"nothing-present", "nothing was proven."},
};

void check_case(const ListCase &c, const std::string &root, JsonRuns &json) {
    const std::string folder = c.name + "/";
    RunResult r;
    const RunResult j = json.both({"-k", kRing, "-c", folder + c.list}, root, &r);
    const std::vector<JsonLine> results = json_results(j.out);
    ASSERT_FALSE(results.empty()) << j.out;
    EXPECT_EQ(results[0].value("type", ""), "checksum-list");
    EXPECT_EQ(results[0].value("file", ""), folder + c.list);
    EXPECT_EQ(r.status, c.status) << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1 + c.entries.size()) << r.out;
    // The signature's line names the detached signature found first, else the list itself.
    std::string shown = folder + c.list;
    for (const char *suffix : {".sig", ".asc", ".gpg", ".sign"}) {
        if (fs::exists(root + "/" + shown + suffix)) {
            shown += suffix;
            break;
        }
    }
    if (c.sig == "PASS") {
        EXPECT_EQ(lines[0], "[PASS]:Good Signature. File path: " + shown +
                                ", Public key fingerprint: " + grouped(c.fingerprint) + ".");
    } else {
        expect_line(lines[0], "[FAIL]:Invalid Signature. File path: " + shown + ". Cause: ",
                    kKinds.at(c.cause));
        EXPECT_NE(lines[0].find(". No entry of the list was checked."), std::string::npos);
    }
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const Entry &e = c.entries[i];
        const std::string &line = lines[i + 1];
        SCOPED_TRACE(e.name);
        if (e.verdict == "PASS") {
            EXPECT_EQ(line, "[PASS]:Good Checksum. File path: " + folder + e.name + ".");
        } else if (e.verdict == "INFO") {
            EXPECT_EQ(line, "[INFO]:Listed file not present, skipped. File path: " + folder +
                                e.name + ".");
        } else {
            // A refused name is shown as listed; a line naming nothing, and the list as a
            // whole, by the list's path.
            const std::string path = e.cause == "unsafe" ? e.name
                                     : e.cause == "not-an-entry" || e.cause == "nothing-present"
                                         ? folder + c.list
                                         : folder + e.name;
            expect_line(line, "[FAIL]:Invalid Checksum. File path: " + path + ". Cause: ",
                        kKinds.at(e.cause));
        }
    }
}

TEST(NotarixChecksums, EveryListOfTheFixtures) {
    const std::vector<ListCase> cases = read_cases();
    ASSERT_GE(cases.size(), 16u);
    JsonRuns json;
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name != "big") {
            check_case(c, kCases, json);
            continue;
        }
        // 2,000 files are made, not kept: the list and its signature are copied beside them.
        ScratchDir dir;
        for (const std::string name : {"SHA256SUMS", "SHA256SUMS.sig", "SHA256SUMS.asc"}) {
            if (fs::exists(kCases + "/big/" + name)) {
                dir.copy_in(kCases + "/big/" + name, "big/" + name);
            }
        }
        ASSERT_EQ(
            std::system(("bash '" + kCases + "/big/make-files.sh' '" + dir / "big" + "'").c_str()),
            0);
        check_case(c, dir.str(), json);
    }
}

// What the list's folder holds in place of a listed file: a link out of the folder is not
// read, a FIFO is not opened (the run does not wait on it), a dangling link is absent.
TEST(NotarixChecksums, LinksAndSpecialFilesInTheFolder) {
    ScratchDir dir;
    for (const std::string name : {"SHA256SUMS", "SHA256SUMS.sig", "adir/inside.txt"}) {
        dir.copy_in(kCases + "/mixed-entries/" + name, "rel/" + name);
    }
    dir.copy_in(kCases + "/mixed-entries/good.txt", "elsewhere/good.txt");
    fs::create_symlink("../elsewhere/good.txt", dir / "rel/good.txt");
    ASSERT_EQ(mkfifo((dir / "rel/changed.txt").c_str(), 0600), 0);
    fs::create_symlink("nowhere", dir / "rel/missing.txt");
    fs::create_symlink("adir", dir / "rel/my file.txt");
    JsonRuns json;
    RunResult r;
    json.both({"-k", kRing, "-c", "rel/SHA256SUMS"}, dir.str(), &r);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r,
                    "[FAIL]:Invalid Checksum. File path: rel/good.txt. Cause: it is a link "
                    "that leads out of the list's folder; it was not read."))
        << r.out;
    EXPECT_TRUE(has(r,
                    "[FAIL]:Invalid Checksum. File path: rel/changed.txt. Cause: it is not a "
                    "regular file (a folder, a device or a FIFO); it was not read."))
        << r.out;
    EXPECT_TRUE(has(r, "[INFO]:Listed file not present, skipped. File path: rel/missing.txt."));
    EXPECT_TRUE(has(r,
                    "[FAIL]:Invalid Checksum. File path: rel/my file.txt. Cause: it is not a "
                    "regular file (a folder, a device or a FIFO); it was not read."))
        << r.out;
    EXPECT_TRUE(has(r, "[PASS]:Good Checksum. File path: rel/adir/inside.txt.")) << r.out;
}

TEST(NotarixChecksums, ListsBesideSignedFilesAndTheLog) {
    ScratchDir dir;
    const std::string good = kCases + "/gnu-gpg/SHA256SUMS";
    const std::string unsigned_list = kCases + "/unsigned/SHA256SUMS";
    // A good list and an unsigned one: one passed, one failed.
    RunResult r = notarix({"-k", kRing, "-c", good, unsigned_list, "-l", dir / "log"});
    EXPECT_EQ(r.status, 1) << r.out;
    std::ifstream log(dir / "log");
    const std::string logged((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(logged.find("Checksum list: 2 passed, 0 failed, 0 absent."), std::string::npos);
    EXPECT_NE(logged.find("The checksum list is not signed."), std::string::npos);
    // Beside -f: a signed file without its signature is a problem of the same run.
    dir.write("lonely.txt", "x");
    r = notarix({"-k", kRing, "-f", dir / "lonely.txt", "-c", good});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r, "[PASS]:Good Checksum. File path: " + kCases + "/gnu-gpg/beta.bin."));
    // Only unsigned lists: nothing passed.
    EXPECT_EQ(notarix({"-k", kRing, "-c", unsigned_list}).status, 2);
    // A list that is not there ends the run before anything is checked.
    r = notarix({"-k", kRing, "-c", dir / "SHA256SUMS"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has(r, "[ERROR]:Can't find checksum file, file: " + dir / "SHA256SUMS" + "."));
    EXPECT_EQ(notarix({"-k", kRing, "-c"}).status, 255);
    // The log may not be a list the run reads.
    r = notarix({"-k", kRing, "-c", good, "-l", good + ".gpg"});
    EXPECT_EQ(r.status, 255) << r.out;
}

}  // namespace
