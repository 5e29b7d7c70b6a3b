// -j: several signed files verified at once give the lines, JSON results and exit status of a
// run on one thread, byte for byte, and a log whose lines are whole, with the key files' load
// logged once.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "json_runs.h"
#include "run_notarix.h"
#include "scratch_dir.h"
#include "signer_cases.h"

namespace {

using signer_table::data;

// More signed files than a run keeps waiting for their turn (256), in a tree with the others a
// run meets: passes, failures by the pin and by a bad signature, files without a signature, a
// signature without its file, and a path too long for the library, whose [ERROR] line is
// printed by the thread that checks it. Before the tree a file named with -f, after it a
// checksum list, checked with the first context once the tree is done. The arguments of the run.
std::vector<std::string> mixed_tree(const ScratchDir &dir) {
    const struct {
        const char *file, *signature, *suffix;
    } kinds[] = {
        {"release/app-1.0.tar.gz", "release/app-1.0.tar.gz.asc", ".asc"},
        {"release/app-1.0.tar.gz", "release/release-good-comaint-bad.sig", ".sig"},
        {"release/app-1.1.tar.gz", "release/app-1.1.tar.gz.asc", ".asc"},            // not pinned
        {"release/app-1.0.tar.gz", "release/release-bad-comaint-good.sig", ".sig"},  // bad
    };
    for (int i = 0; i < 300; ++i) {
        const auto &kind = kinds[i % 4];
        const std::string name = "tree/d" + std::to_string(i % 3) + "/f" + std::to_string(i);
        dir.copy_in(data(kind.file), name);
        dir.copy_in(data(kind.signature), name + kind.suffix);
        if (i % 37 == 0) {
            dir.write(name + "-unsigned", "no signature");
        }
    }
    dir.copy_in(data("release/app-1.0.tar.gz.asc"), "tree/orphan.tar.gz.asc");
    std::string deep = "tree/";
    while (deep.size() < 1100) {
        deep += std::string(60, 'd') + "/";
    }
    dir.copy_in(data("release/app-1.0.tar.gz"), deep + "app.tar.gz");
    dir.copy_in(data("release/app-1.0.tar.gz.asc"), deep + "app.tar.gz.asc");
    dir.copy_in(data("release/app-1.0.tar.gz"), "first.tar.gz");
    dir.copy_in(data("release/app-1.0.tar.gz.asc"), "first.tar.gz.asc");
    for (const char *file : {"SHA256SUMS", "SHA256SUMS.asc", "image-a.img", "image-b.img"}) {
        dir.copy_in(data(std::string("builders/") + file), file);
    }
    return {"--signer", signer_table::gpg_form(signer_table::fingerprints().at("release")),
            "-k",       data("release/KEYS"),
            "-k",       data("builders/keys-a.asc"),
            "-f",       "first.tar.gz",
            "-d",       "tree",
            "-c",       "SHA256SUMS"};
}

std::vector<std::string> with_jobs(const char *jobs, std::vector<std::string> args) {
    args.insert(args.begin(), {"-j", jobs});
    return args;
}

TEST(NotarixJobs, SameLinesResultsAndStatusAsOneThread) {
    ScratchDir dir;
    const std::vector<std::string> args = mixed_tree(dir);
    JsonRuns json;
    RunResult console;
    const RunResult one = json.both(with_jobs("1", args), dir.str(), &console);
    // The run meets every kind of line.
    EXPECT_EQ(console.status, 1) << console.out;
    EXPECT_GE(console_verdicts(console.out).size(), 310u);
    for (const char *line : {"[PASS]:Good Signature. File path: first.tar.gz.asc",
                             "[ERROR]:Get real path error, File position:tree/ddd",
                             "[FAIL]:Verify signature error. File path: tree/ddd",
                             "[WARN]:Can't find signed file, signature file: tree/orphan",
                             "[WARN]:Can't find signature file, signed file: tree/d0/f0-unsigned",
                             "which is not a pinned signer", "does not match",
                             "[FAIL]:Invalid Signature. File path: SHA256SUMS.asc"}) {
        EXPECT_NE(console.out.find(line), std::string::npos) << line << "\n" << console.out;
    }
    for (const char *jobs : {"2", "3"}) {
        SCOPED_TRACE(jobs);
        const RunResult lines = notarix(with_jobs(jobs, args), dir.str());
        EXPECT_EQ(lines.status, console.status);
        EXPECT_EQ(lines.out, console.out);
        std::vector<std::string> json_args = with_jobs(jobs, args);
        json_args.insert(json_args.begin(), "--json");
        const RunResult results = notarix(json_args, dir.str());
        EXPECT_EQ(results.status, one.status);
        EXPECT_EQ(results.out, one.out);
    }
    // The default is the cores of this machine, one thread or more.
    const RunResult defaults = notarix(args, dir.str());
    EXPECT_EQ(defaults.status, console.status);
    EXPECT_EQ(defaults.out, console.out);
}

// Every entry of a log file: its text after the line break that starts it.
std::vector<std::string> log_entries(const std::string &log) {
    std::vector<std::string> entries;
    for (size_t at = log.find("\r\n"); at != std::string::npos;) {
        const size_t next = log.find("\r\n", at + 2);
        entries.push_back(log.substr(at + 2, next == std::string::npos ? next : next - at - 2));
        at = next;
    }
    return entries;
}

TEST(NotarixJobs, LogLinesStayWholeAndTheLoadIsLoggedOnce) {
    ScratchDir dir;
    const std::vector<std::string> args = mixed_tree(dir);
    // The time, the level, the thread, the module and line, the message.
    const std::regex entry(
        R"(\[\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n\]:\[(INFO|WARNING|ERROR)\]:\[\d+\]:)"
        R"((\[[\w.]+:\d+\]:[^\r\n]*))");
    // What an entry says, pointers left out: a run logs the same whatever its threads.
    const auto messages = [&](const std::string &log) {
        std::vector<std::string> said;
        for (const std::string &text : log_entries(log)) {
            std::smatch parts;
            if (!std::regex_match(text, parts, entry)) {
                ADD_FAILURE() << "not a whole line: " << text;
                continue;
            }
            said.push_back(std::regex_replace(parts[2].str(), std::regex("0x[0-9a-f]+"), "0x"));
        }
        std::sort(said.begin(), said.end());
        return said;
    };
    std::vector<std::string> one_thread;
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const std::string log = dir / (std::string("run-") + jobs + ".log");
        std::vector<std::string> run = with_jobs(jobs, args);
        run.insert(run.end(), {"-l", log});
        const RunResult r = notarix(run, dir.str());
        EXPECT_EQ(r.status, 1) << r.out;
        const std::vector<std::string> said = messages(read_file(log));
        for (const char *key : {"release/KEYS", "builders/keys-a.asc"}) {
            const std::string load = "Load key file: " + data(key) + ".";
            EXPECT_EQ(std::count_if(
                          said.begin(), said.end(),
                          [&](const std::string &m) { return m.find(load) != std::string::npos; }),
                      1)
                << load;
        }
        if (one_thread.empty()) {
            one_thread = said;
        } else {
            EXPECT_EQ(said, one_thread);
        }
    }
}

}  // namespace
