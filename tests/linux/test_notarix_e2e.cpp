// The real notarix program, run in temporary folders: console lines and exit statuses.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json_runs.h"
#include "notarix_version.h"
#include "run_notarix.h"
#include "scratch_dir.h"

namespace {

const std::string kExamples = NOTARIX_EXAMPLES;
const std::string kKey = kExamples + "/keys/example-key.asc";
const std::string kSigned = kExamples + "/signed";

std::string help_text() {
    return "Notarix " NOTARIX_VERSION_TEXT
           "\n"
           "Copyright (C) 2026 Notarix. Licensed under the Apache License, Version 2.0.\n"
           "This product includes software developed by the OpenSSL Project for use in the "
           "OpenSSL Toolkit (http://www.openssl.org/)\n"
           "\n"
           "Usage: notarix -k KEYFILE [-k KEYFILE ...] [-f FILE ...] [-d DIRECTORY] ...\n"
           "               [-c LIST ...] [--signer FINGERPRINT ...] [-n N] [-j N] [--json]\n"
           "               [--no-progress] [-l LOGFILE] [-- FILE ...]\n"
           "       notarix --version\n"
           "Commond:\n"
           " -k: public key.\n"
           "     Binary, armored or a gpg keybox; every key of every block counts, signing\n"
           "     subkeys too. Several -k: the keys of all the files join one key ring.\n"
           " -d: The directory which to be verified.\n"
           "     Walked with its subfolders; may be given several times.\n"
           " -f: The file which to be verified.\n"
           "     Every argument up to the next option: signed files, each checked against the\n"
           "     .asc and .sig beside it, or signature files, checked against their file.\n"
           " -l: Set log file.\n"
           "     The library's log lines are appended to it (it is made when missing). A link,\n"
           "     a device or one of the files being checked is refused before anything is\n"
           "     checked.\n"
           " -c: A signed checksum list (SHA256SUMS ...): its signature, then every file it\n"
           "     names that is present.\n"
           " -n: How many distinct signers every file and list needs: 1 to 32 (default 1).\n"
           " --signatures: The same as -n.\n"
           " -j: How many signed files are verified at once: 1 to 64 (default: the cores the\n"
           "     program may use; 1 verifies one after the other). The lines are the same.\n"
           " --jobs: The same as -j.\n"
           " --signer: Only signatures by this primary key (or its signing subkeys) count: its\n"
           "     full fingerprint, spaces allowed. May be given several times. A good signature\n"
           "     by another key of the key files fails.\n"
           " --json: JSON Lines on standard output instead of these lines: one result per line,\n"
           "     then a summary with the exit status (schema: man notarix).\n"
           " --no-progress: No progress line on a terminal while large files are hashed.\n"
           " --: The end of options: every argument after it is a file to be verified.\n"
           " --version: The versions of Notarix and of the OpenSSL it runs with; the licence.\n"
           "Exit status:\n"
           " 0: every check passed.\n"
           " 1: some checks passed, others failed or had no partner file.\n"
           " 2: no check passed.\n"
           " 255: nothing could be checked: a command-line error, a refused log file, no file,\n"
           "      a key file without a usable key, or a log line that could not be written.\n"
           "Example:\n"
           " Notarix -k KEYS -d filedirectory\n"
           " Notarix -k KEYS -f signedfile\n"
           " Notarix -k KEYS -d filedirectory -l notarix.log\n"
           " Notarix -k KEYS -c SHA256SUMS   (signed by SHA256SUMS.gpg, .sig, .asc or .sign, or\n"
           "                                  clear-signed)\n"
           " Notarix -k KEYS -f -- *   (in scripts: no file name is taken for an option)\n"
           " Notarix --json --signer FINGERPRINT -k KEYS -f release.tar.gz   (a CI step)\n"
           " Notarix -k builders.asc -n 3 -c SHA256SUMS   (three builders must have signed)\n"
           " Notarix -k ~/.gnupg/pubring.kbx -k KEYS -f signedfile\n"
           "More in the manual: man notarix. Report problems to " NOTARIX_BUG_REPORT
           " with the command,\n"
           "its output and the -l log file.\n";
}

// gpg's fingerprint of the example key in notarix's form: five groups of eight digits.
std::string example_fingerprint() {
    return grouped(read_file(kExamples + "/keys/example-key.fingerprint").substr(0, 40));
}

// What a FAIL line over the example's tampered file adds: the example key's own signature
// does not match.
std::string tampered_cause() {
    const std::string hex = read_file(kExamples + "/keys/example-key.fingerprint").substr(24, 16);
    return " Cause: bad signature by key 0x" + hex + ": it does not match the file.";
}

TEST(Notarix, CommandLineFailures) {
    ScratchDir dir;
    const std::string file = dir.write("file.txt", "x");
    const std::string missing = dir / "missing";
    std::filesystem::create_symlink(kKey, dir / "key-link");
    const std::string long_name = std::string(600, 'n');
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"bogus"}, "[ERROR]:Wrong argument: \"bogus\".\n"},
        {{"-k"}, "[ERROR]:Command line error.\n"},
        {{"-k", "-f", file}, "[ERROR]:Command line error.\n"},
        {{"-k", kKey, "-l"}, "[ERROR]:Command line error.\n"},
        {{"-k", missing, "-f", file},
         "[ERROR]:Can't find public key, key file: " + missing + ".\n"},
        {{"-k", dir / "key-link", "-f", file},
         "[ERROR]:Can't find public key, key file: " + (dir / "key-link") + ".\n"},
        {{"-k", kKey, "-f", file, missing}, "[ERROR]:Can't find file, file: " + missing + ".\n"},
        {{"-k", kKey}, "[ERROR]:There is no file to be verified.\n"},
        {{"-k", kKey, "-d"}, "[ERROR]:There is no file to be verified.\n"},
        {{"-k", kKey, "-d", missing},
         "[ERROR]:Can't find directory, directory: " + missing + ".\n"},
        {{"-k", kKey, "-d", file}, "[ERROR]:Can't find directory, directory: " + file + ".\n"},
        {{"-k", kKey, "-f", file, "-l", ""}, "[ERROR]:Path not valid, File position:.\n"},
        // The log is opened after the files are collected; its refusal is the only line.
        {{"-k", kKey, "-f", file, "-l", dir / "no/such/dir.log"},
         "[ERROR]:Open log file error, File position:" + (dir / "no/such/dir.log") + ".\n"},
        {{"-k", kKey, "-f", long_name}, "[ERROR]:Can't find file, file: " + long_name + ".\n"},
        {{"-k", kKey, "-f", "--", "-f"}, "[ERROR]:Can't find file, file: -f.\n"},
    };
    for (const auto &c : cases) {
        const RunResult r = notarix(c.args, dir.str());
        EXPECT_EQ(r.status, 255) << c.args[0];
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(Notarix, HelpAndNoArguments) {
    ScratchDir dir;
    RunResult r = notarix({});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, help_text() +
                         "[FAIL]:There is no files to be verified.\n"
                         "[INFO]: Verify Complete.\n");

    r = notarix({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help_text());

    // -h beside anything else: the help, and a status that does not say everything passed;
    // nothing named on the line is touched.
    r = notarix({"-l", dir / "early.log", "-h", "-k", dir / "missing"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, help_text());
    EXPECT_FALSE(std::filesystem::exists(dir / "early.log"));
}

// The version of the project, of the libcrypto the program runs with (the one this test loads
// too) and the licence; like -h, beside anything else it checks nothing and says so.
TEST(Notarix, Version) {
    ScratchDir dir;
    const std::string version = "Notarix " NOTARIX_VERSION_TEXT "\n" +
                                std::string(OpenSSL_version(OPENSSL_VERSION)) +
                                "\n"
                                "Copyright (C) 2026 Notarix. Licensed under the Apache License, "
                                "Version 2.0.\n";
    RunResult r = notarix({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, version);

    r = notarix({"-k", kKey, "-f", kSigned + "/hello.txt", "-l", dir / "run.log", "--version"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, version);
    EXPECT_FALSE(std::filesystem::exists(dir / "run.log"));

    // After "--" it is a file name like any other.
    r = notarix({"-k", kKey, "-f", "--", "--version"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "[ERROR]:Can't find file, file: --version.\n");
}

TEST(Notarix, ExampleFolderShowsPassFailAndWarn) {
    const RunResult r = notarix({"-k", kKey, "-d", kSigned});
    EXPECT_EQ(r.status, 1);
    const std::string fpr = example_fingerprint();
    EXPECT_TRUE(has(r, "[INFO]:Filter file in directory, please wait..."));
    for (const char *name : {"hello.txt.sig", "notes.md.asc", "nested/deep/data.bin.sig"}) {
        EXPECT_TRUE(has(r, "[PASS]:Good Signature. File path: " + kSigned + "/" + name +
                               ", Public key fingerprint: " + fpr + "."))
            << name << r.out;
    }
    EXPECT_TRUE(has(r, "[FAIL]:Invalid Signature. File path: " + kSigned + "/tampered.txt.sig." +
                           tampered_cause()));
    EXPECT_TRUE(
        has(r, "[WARN]:Can't find signature file, signed file: " + kSigned + "/unsigned.txt"));
    const std::string last = "[INFO]: Verify Complete.\n";
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
}

TEST(Notarix, ExitStatusSummarizesTheRun) {
    ScratchDir dir;
    dir.copy_in(kSigned + "/hello.txt", "good");
    dir.copy_in(kSigned + "/hello.txt.sig", "good.sig");
    dir.copy_in(kSigned + "/tampered.txt", "bad");
    dir.copy_in(kSigned + "/tampered.txt.sig", "bad.sig");
    dir.write("lonely", "no signature");

    EXPECT_EQ(notarix({"-k", kKey, "-f", dir / "good"}).status, 0);
    EXPECT_EQ(notarix({"-k", kKey, "-f", dir / "good", dir / "bad"}).status, 1);
    EXPECT_EQ(notarix({"-k", kKey, "-f", dir / "bad"}).status, 2);
    EXPECT_EQ(notarix({"-k", kKey, "-f", dir / "good", dir / "lonely"}).status, 1);
    // The signature named directly, key given after the files.
    const RunResult r = notarix({"-f", dir / "good.sig", "-k", kKey});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r, "[PASS]:Good Signature. File path: " + (dir / "good.sig") +
                           ", Public key fingerprint: " + example_fingerprint() + "."));
}

// Every -k counts: the keys of all key files join one key ring.
TEST(Notarix, FilesComeBeforeDirectoriesAndEveryKeyFileCounts) {
    ScratchDir dir;
    dir.copy_in(kSigned + "/hello.txt", "a");
    dir.copy_in(kSigned + "/hello.txt.sig", "a.sig");
    dir.copy_in(kSigned + "/hello.txt", "tree/b");
    dir.copy_in(kSigned + "/hello.txt.sig", "tree/b.sig");
    const std::string other_key = std::string(NOTARIX_TEST_DATA) + "/signers/release/KEYS";
    const RunResult r = notarix({"-k", other_key, "-f", dir / "a", "-d", dir / "tree", "-k", kKey});
    EXPECT_EQ(r.status, 0) << r.out;
    const size_t file_line = r.out.find("File path: " + (dir / "a.sig"));
    const size_t dir_line = r.out.find("File path: " + (dir / "tree/b.sig"));
    ASSERT_NE(file_line, std::string::npos);
    ASSERT_NE(dir_line, std::string::npos);
    EXPECT_LT(file_line, dir_line);
}

TEST(Notarix, LibraryAndWalkFailures) {
    ScratchDir dir;
    dir.copy_in(kSigned + "/hello.txt", "ab");
    dir.copy_in(kSigned + "/hello.txt.sig", "ab.sig");
    dir.copy_in(kSigned + "/hello.txt", "c");
    dir.copy_in(kSigned + "/hello.txt.sig", "c.sig");
    // Short names are names like any other.
    RunResult r = notarix({"-k", kKey, "-f", "ab.sig", "c"}, dir.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "[PASS]:Good Signature. File path: ab.sig, Public key fingerprint: " +
                           example_fingerprint() + "."));
    EXPECT_TRUE(has(r, "[PASS]:Good Signature. File path: c.sig, Public key fingerprint: " +
                           example_fingerprint() + "."));

    ScratchDir keys;
    const std::string not_a_key = keys.write("empty.asc", "");
    r = notarix({"-k", not_a_key, "-f", "ab.sig"}, dir.str());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "[FAIL]:Initialize verify context error.\n[INFO]: Verify Complete.\n");

    // A dangling link is skipped and the walk goes on.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    r = notarix({"-k", kKey, "-d", dir.str()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "[PASS]:Good Signature. File path: " + (dir / "ab.sig") +
                           ", Public key fingerprint: " + example_fingerprint() + "."));
}

TEST(Notarix, LogFileReceivesTheLibraryLines) {
    ScratchDir dir;
    const std::string log = dir / "run.log";
    std::filesystem::create_directory(dir / "empty");
    const RunResult r = notarix({"-k", kKey, "-f", kSigned + "/hello.txt", "-l", log});
    EXPECT_EQ(r.status, 0);
    const std::string text = read_file(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(0, 3), "\r\n[");
    EXPECT_NE(text.find("]:[INFO]:["), std::string::npos);
    EXPECT_NE(text.find("Load key file: " + kKey + "."), std::string::npos);
    EXPECT_NE(text.back(), '\n');  // the file ends without a line break

    // A second run adds to the file instead of emptying it.
    EXPECT_EQ(notarix({"-k", kKey, "-f", kSigned + "/hello.txt", "-l", log}).status, 0);
    const std::string both = read_file(log);
    EXPECT_EQ(both.substr(0, text.size()), text);
    EXPECT_GT(both.size(), text.size());
}

// Every file below a folder with its content, to show that a run changed none of them.
std::map<std::string, std::string> snapshot(const std::string &root) {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files[entry.path().string()] = read_file(entry.path().string());
        }
    }
    return files;
}

// The arguments a shell's "*" gives in this folder (sorted byte by byte, hidden names left out).
std::vector<std::string> glob_all(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] != '.') {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Names planted in a folder that a script checks with "-f *" cannot turn the check around.
TEST(Notarix, PlantedOptionNamesCannotTurnTheCheck) {
    ScratchDir dir;
    dir.copy_in(kSigned + "/tampered.txt", "release.tar.gz");
    dir.copy_in(kSigned + "/tampered.txt.sig", "release.tar.gz.sig");
    dir.write("-h", "planted");
    const std::vector<std::string> key = {"-k", kKey};
    RunResult r = notarix(key + std::vector<std::string>{"-f"} + glob_all(dir.str()), dir.str());
    EXPECT_NE(r.status, 0) << r.out;

    // "--" makes every name a file.
    r = notarix(key + std::vector<std::string>{"-f", "--"} + glob_all(dir.str()), dir.str());
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(
        has(r, "[FAIL]:Invalid Signature. File path: release.tar.gz.sig." + tampered_cause()));
    EXPECT_TRUE(has(r, "[WARN]:Can't find Signature file. Signed file path: -h."));

    // A planted "-l" takes the next name for the log file: nothing may change.
    ScratchDir second;
    second.copy_in(kSigned + "/hello.txt", "important.tar.gz");
    second.copy_in(kSigned + "/hello.txt.sig", "important.tar.gz.sig");
    second.write("-l", "planted");
    const auto before = snapshot(second.path());
    for (const auto &args :
         {key + std::vector<std::string>{"-f"} + glob_all(second.path()),
          key + std::vector<std::string>{"-d", ".", "-f"} + glob_all(second.path())}) {
        r = notarix(args, second.path());
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_EQ(snapshot(second.path()), before) << r.out;
    }
}

TEST(Notarix, LogFileIsNeverAWeapon) {
    ScratchDir dir;
    const std::string good = dir.copy_in(kSigned + "/hello.txt", "tree/good");
    const std::string good_sig = dir.copy_in(kSigned + "/hello.txt.sig", "tree/good.sig");
    const std::string key = dir.copy_in(kKey, "key.asc");
    const std::string precious = dir.write("precious.txt", "keep me");
    std::filesystem::create_symlink(precious, dir / "notarix.log");
    ASSERT_EQ(mkfifo((dir / "fifo.log").c_str(), 0600), 0);
    const std::string refused = "[ERROR]:Open log file error, File position:";
    const struct {
        std::vector<std::string> args;
        std::string log, cause;
    } cases[] = {
        {{"-f", good}, dir / "notarix.log", "it is a symbolic link"},
        {{"-f", good}, dir / "tree", "it is not a regular file"},
        {{"-f", good}, dir / "fifo.log", "it is not a regular file"},
        {{"-f", good}, "/dev/full", "it is not a regular file"},
        {{"-f", good}, good_sig, "it is one of the files being verified"},
        {{"-f", good}, good, "it is one of the files being verified"},
        {{"-f", good}, key, "it is one of the files being verified"},
        {{"-d", dir / "tree"}, good_sig, "it is one of the files being verified"},
    };
    const auto before = snapshot(dir.str());
    for (const auto &c : cases) {
        const RunResult r =
            notarix(std::vector<std::string>{"-k", key, "-l", c.log} + c.args, dir.str());
        EXPECT_EQ(r.status, 255) << c.log;
        EXPECT_EQ(r.out, refused + c.log + ". " + c.cause + "\n");
        EXPECT_EQ(snapshot(dir.str()), before) << c.log;
    }

    // A log that cannot be written ends the run with an error after the console lines.
    const std::string log = dir / "small.log";
    const RunResult r = notarix({"-k", key, "-f", good, "-l", log}, dir.str(), 64);
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_TRUE(has(r, "[PASS]:Good Signature. File path: " + good_sig +
                           ", Public key fingerprint: " + example_fingerprint() + "."));
    const std::string tail =
        "[INFO]: Verify Complete.\n[ERROR]:Write log file error, "
        "File position:" +
        log + ".\n";
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail);
}

TEST(Notarix, WalkVisitsEachFolderOnceAndStaysInTheTree) {
    ScratchDir dir;
    // A ladder: 31 folders, each with a signed file and two links to the next one. Followed
    // blindly it doubles at every rung (2^30 visits).
    const int rungs = 31;
    for (int i = 0; i < rungs; ++i) {
        const std::string rung = "tree/d" + std::to_string(i);
        dir.copy_in(kSigned + "/hello.txt", rung + "/f");
        dir.copy_in(kSigned + "/hello.txt.sig", rung + "/f.sig");
        if (i + 1 < rungs) {
            for (const char *link : {"/l1", "/l2"}) {
                std::filesystem::create_directory_symlink("../d" + std::to_string(i + 1),
                                                          dir / (rung + link));
            }
        }
    }
    // Outside the tree: a signed folder and a signed file reached through links.
    dir.copy_in(kSigned + "/hello.txt", "outside/o");
    dir.copy_in(kSigned + "/hello.txt.sig", "outside/o.sig");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "tree/d0/out");
    std::filesystem::create_symlink(dir / "outside/o", dir / "tree/d0/x");
    dir.copy_in(kSigned + "/hello.txt.sig", "tree/d0/x.sig");
    // Special files met by the walk are never opened; a link to one neither.
    ASSERT_EQ(mkfifo((dir / "tree/d1/p").c_str(), 0600), 0);
    dir.copy_in(kSigned + "/hello.txt.sig", "tree/d1/p.sig");
    ASSERT_EQ(mkfifo((dir / "tree/d1/q.sig").c_str(), 0600), 0);
    dir.copy_in(kSigned + "/hello.txt", "tree/d1/q");
    std::filesystem::create_symlink(dir / "tree/d1/p", dir / "tree/d2/r");
    // The same tree named twice.
    const RunResult r = notarix({"-k", kKey, "-d", dir / "tree", "-d", dir / "tree/d3"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(count_of(r.out, "[PASS]:"), static_cast<size_t>(rungs)) << r.out;
    EXPECT_EQ(count_of(r.out, "/f.sig, Public key"), static_cast<size_t>(rungs));
    EXPECT_EQ(r.out.find("outside"), std::string::npos) << r.out;
    EXPECT_TRUE(
        has(r, "[WARN]:Can't find signed file, signature file: " + (dir / "tree/d0/x.sig")));
    // d1 may be reached through a link first: its path is whichever way the walk came.
    EXPECT_EQ(count_of(r.out, "/p.sig\n"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "/q\n"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "[WARN]:"), 3u) << r.out;
}

TEST(Notarix, SpecialFilesAreRefusedNotOpened) {
    ScratchDir dir;
    dir.copy_in(kSigned + "/hello.txt", "good");
    dir.copy_in(kSigned + "/hello.txt.sig", "good.sig");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    dir.copy_in(kSigned + "/hello.txt.sig", "fifo.sig");
    const RunResult r = notarix({"-k", kKey, "-f", "good", "fifo", "/dev/null"}, dir.str());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r, "[FAIL]:Not a regular file. File path: fifo. a FIFO is never opened"));
    EXPECT_TRUE(has(r,
                    "[FAIL]:Not a regular file. File path: /dev/null. a character device is "
                    "never opened"));
    EXPECT_TRUE(has(r, "[PASS]:Good Signature. File path: good.sig, Public key fingerprint: " +
                           example_fingerprint() + "."));
}

// Names are shown as they are, never as lines of their own, and never cut.
TEST(Notarix, NamesCannotForgeOrLoseLines) {
    ScratchDir dir;
    const std::string forged =
        "x\n[PASS]:Good Signature. File path: y, Public key fingerprint: " + example_fingerprint() +
        ".\nz";
    dir.copy_in(kSigned + "/tampered.txt", forged);
    dir.copy_in(kSigned + "/tampered.txt.sig", forged + ".sig");
    dir.copy_in(kSigned + "/tampered.txt", "\x1b[2Jclear");
    dir.copy_in(kSigned + "/tampered.txt.sig", "\x1b[2Jclear.sig");
    RunResult r = notarix({"-k", kKey, "-d", "."}, dir.str());
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(count_of(r.out, "[PASS]"), 1u);  // only inside the escaped name
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_TRUE(has(r,
                    "[FAIL]:Invalid Signature. File path: ./x\\n[PASS]:Good Signature. File "
                    "path: y, Public key fingerprint: " +
                        example_fingerprint() + ".\\nz.sig." + tampered_cause()));
    EXPECT_TRUE(
        has(r, "[FAIL]:Invalid Signature. File path: ./\\x1b[2Jclear.sig." + tampered_cause()));

    // A path of about 1,000 characters keeps its whole PASS line.
    std::string deep;
    while (deep.size() < 960) {
        deep += std::string(60, 'd') + "/";
    }
    dir.copy_in(kSigned + "/hello.txt", deep + "signed-file");
    dir.copy_in(kSigned + "/hello.txt.sig", deep + "signed-file.sig");
    const std::string sig = dir / (deep + "signed-file.sig");
    ASSERT_GT(sig.size(), 1000u);
    ASSERT_LT(sig.size(), 1024u);
    r = notarix({"-k", kKey, "-f", sig});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "[PASS]:Good Signature. File path: " + sig +
                           ", Public key fingerprint: " + example_fingerprint() + "."));
}

// Every case of a cases.txt (tests/data/<folder>): each signed file laid out beside its
// signature and checked with -f; a PASS shows the primary key's fingerprint, a FAIL its cause on
// the same line. The same with --json: one result with the signer, or the console's cause text
// as the cause's message. The number of cases read.
size_t every_case(const std::string &folder) {
    const std::string data_dir = std::string(NOTARIX_TEST_DATA) + "/" + folder;
    const std::map<std::string, std::string> kinds = {
        {"mismatch", "does not match"},
        {"nokey", "Cause: no key 0x"},
        {"expired", "had expired on"},
        {"revoked", "was revoked on"},
        {"key-newer", "was made on"},
        {"future", "in the future"},
        {"sig-expired", "expired on"},
        {"md5", "MD5"},
        {"weakhash", "which is refused as too weak."},
        {"nosig", "no signature"},
        {"unsupported", "which is not supported."},
        {"critical", "holds a critical subpacket"},
        {"weak", "too weak to be trusted"},
    };
    std::ifstream in(data_dir + "/cases.txt");
    JsonRuns json;
    size_t seen = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name, sig, data, keys, gpgv, gpgv_exit, expected, cause, fpr;
        if (!(fields >> name >> sig >> data >> keys >> gpgv >> gpgv_exit >> expected >> cause >>
              fpr)) {
            continue;
        }
        SCOPED_TRACE(name);
        ++seen;
        ScratchDir dir;
        const std::string ext = sig.substr(sig.size() - 4);
        dir.copy_in(data_dir + "/" + data, name);
        dir.copy_in(data_dir + "/" + sig, name + ext);
        RunResult r;
        const RunResult j =
            json.both({"-k", data_dir + "/" + keys, "-f", "--", name}, dir.str(), &r);
        const std::vector<JsonLine> results = json_results(j.out);
        if (results.size() != 1) {
            ADD_FAILURE() << j.out;
            continue;
        }
        const JsonLine &result = results[0];
        EXPECT_EQ(result.value("type", ""), "signature");
        EXPECT_EQ(result.value("file", ""), name);
        EXPECT_EQ(result.value("signature", ""), name + ext);
        if (expected == "PASS") {
            EXPECT_EQ(result.value("signer", ""), fpr) << j.out;
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(has(r, "[PASS]:Good Signature. File path: " + name + ext +
                                   ", Public key fingerprint: " + grouped(fpr) + "."))
                << r.out;
        } else {
            EXPECT_EQ(r.status, 2) << r.out;
            const std::string head = "[FAIL]:Invalid Signature. File path: " + name + ext + ". ";
            const size_t at = r.out.find(head);
            if (at == std::string::npos) {
                ADD_FAILURE() << r.out;
                continue;
            }
            const std::string rest =
                r.out.substr(at + head.size(), r.out.find('\n', at) - at - head.size());
            EXPECT_EQ(rest.rfind("Cause: ", 0), 0u) << rest;
            EXPECT_EQ(result.value("cause", JsonLine::object()).value("message", ""), rest)
                << j.out;
            EXPECT_NE(rest.find(kinds.at(cause)), std::string::npos) << rest;
            // Refusals by our own rules are verdicts, never verify errors.
            EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
        }
    }
    return seen;
}

// Signatures as projects publish them (tests/data/published/cases.txt).
TEST(Notarix, PublishedSignatures) {
    EXPECT_GE(every_case("published"), 38u);
}

// Every signing algorithm (tests/data/algorithms/cases.txt): EdDSA, ECDSA on seven curves and
// DSA on primary keys and subkeys, tampered files and signatures, and keys and values refused.
TEST(Notarix, AlgorithmSignatures) {
    EXPECT_GE(every_case("algorithms"), 100u);
}

// What signers and key strength forbid (tests/data/policy/cases.txt): critical notations and
// subpackets, a self-signature that does not count, RSA keys too weak to be trusted.
TEST(Notarix, PolicySignatures) {
    EXPECT_GE(every_case("policy"), 10u);
}

// Version 6 keys and signatures beside version 4 ones (tests/data/v6/cases.txt): fingerprints in
// eight groups, Ed25519 and Ed448, SHA-3, wrong salts and mixed versions refused.
TEST(Notarix, Version6Signatures) {
    EXPECT_GE(every_case("v6"), 37u);
}

// Without a log file a key block is judged when a signature first needs it, with one every block
// is judged at load: the console says the same either way, and the log tells of every key before
// the first signature. Per fixture folder: each key file checking the cases that name it, laid
// out in one folder (-d); every key file of the folder at once (several -k) checking them all; a
// key file without a usable key.
TEST(Notarix, ConsoleAlikeWithAndWithoutALogFile) {
    const auto both = [](std::vector<std::string> args, const std::string &cwd) {
        ScratchDir logs;
        const std::string log = logs / "run.log";
        const RunResult quiet = notarix(args, cwd);
        args.insert(args.end(), {"-l", log});
        const RunResult logged = notarix(args, cwd);
        EXPECT_EQ(logged.status, quiet.status);
        EXPECT_EQ(logged.out, quiet.out);
        const std::string text = read_file(log);
        // What judging a key block logs: kept, left out, or kept only to name it.
        size_t last_key = 0;
        bool judged = false;
        for (const char *says :
             {"Check public key", "left out of the key ring", "kept only to name it"}) {
            const size_t at = text.rfind(says);
            if (at != std::string::npos) {
                last_key = std::max(last_key, at);
                judged = true;
            }
        }
        EXPECT_TRUE(judged);
        const size_t first_check = text.find("Verify detached signature file.");
        if (first_check != std::string::npos) {
            EXPECT_LT(last_key, first_check);
        }
        return quiet;
    };
    size_t runs = 0;
    for (const std::string folder : {"keyring", "published", "algorithms", "policy", "v6"}) {
        SCOPED_TRACE(folder);
        const std::string data_dir = std::string(NOTARIX_TEST_DATA) + "/" + folder;
        std::ifstream in(data_dir + "/cases.txt");
        std::map<std::string, std::vector<std::vector<std::string>>> by_keys;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string name, sig, data, keys;
            if (fields >> name >> sig >> data >> keys) {
                by_keys[keys].push_back({name, sig, data});
            }
        }
        ScratchDir all;
        std::vector<std::string> every_key;
        for (const auto &group : by_keys) {
            SCOPED_TRACE(group.first);
            ScratchDir dir;
            for (const std::vector<std::string> &c : group.second) {
                const std::string ext = c[1].substr(c[1].size() - 4);
                for (const ScratchDir *to : {&dir, &all}) {
                    to->copy_in(data_dir + "/" + c[2], c[0]);
                    to->copy_in(data_dir + "/" + c[1], c[0] + ext);
                }
            }
            both({"-k", data_dir + "/" + group.first, "-d", dir.str()}, dir.str());
            every_key.insert(every_key.end(), {"-k", data_dir + "/" + group.first});
            ++runs;
        }
        if (!by_keys.empty()) {
            both(every_key + std::vector<std::string>{"-d", all.str()}, all.str());
        }
    }
    EXPECT_GE(runs, 40u);
    // The last octet of the key file's only self-signature changed: no usable key.
    ScratchDir dir;
    const std::string keys = std::string(NOTARIX_TEST_DATA) + "/keyring/rsa2048.pgp";
    std::string broken = read_file(keys);
    broken.back() = static_cast<char>(broken.back() ^ 1);
    std::ofstream(dir / "broken.pgp", std::ios::binary) << broken;
    const RunResult r = both({"-k", dir / "broken.pgp", "-f", kSigned + "/hello.txt"}, dir.str());
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has(r, "[FAIL]:Initialize verify context error.")) << r.out;
    EXPECT_EQ(both({"-k", keys, "-k", dir / "broken.pgp", "-f", kSigned + "/hello.txt"}, dir.str())
                  .status,
              255);
}

}  // namespace
