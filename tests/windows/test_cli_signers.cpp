// Pinned signers, thresholds, several key files and keyboxes (tests/data/signers) through
// notarix.exe, each case on the console and with --json: the same exit code and the same
// verdicts in the same order. Every --json output is kept in NOTARIX_JSON_RUNS, where the test
// win_json_schema holds each line to docs/notarix-result.schema.json once these tests are done.
// Also the refused --signer and -n values and a missing -k.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "scratch_dir.h"
#include "signer_cases.h"

namespace {

using json_line = nlohmann::ordered_json;

std::filesystem::path signers_data(const std::string &relative) {
    return std::filesystem::absolute(signer_table::data(relative));
}

std::wstring wide(const std::string &text) {
    return std::wstring(text.begin(), text.end());
}

using signer_table::fingerprints;

// The lines a context that did not open leaves (without a tag of their own).
const char *const kContextErrors[] = {"Open public key file error.", "Initialize public key error.",
                                      "Create pellax context error."};

// The verdicts of a console run in order: pass, fail, warn (a missing partner), skipped (an
// absent checksum entry) and error ([ERR] lines, other [WARN] lines, a context that did not
// open).
std::vector<std::string> console_verdicts(const std::string &out) {
    std::vector<std::string> verdicts;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto starts = [&](const char *head) { return line.rfind(head, 0) == 0; };
        if (starts("[PASS]")) {
            verdicts.push_back("pass");
        } else if (starts("[FAIL]")) {
            verdicts.push_back("fail");
        } else if (starts("[WARN]:Can't find")) {
            verdicts.push_back("warn");
        } else if (starts("[INFO]:Listed file not present")) {
            verdicts.push_back("skipped");
        } else if (starts("[ERR]") || starts("[WARN]")) {
            verdicts.push_back("error");
        } else {
            for (const char *error : kContextErrors) {
                if (starts(error)) {
                    verdicts.push_back("error");
                }
            }
        }
    }
    return verdicts;
}

// The results of a --json run (the summary apart), every line parsed.
std::vector<json_line> json_results(const std::string &out, json_line *summary) {
    std::vector<json_line> results;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        json_line result = json_line::parse(line, nullptr, false);
        if (result.is_discarded()) {
            ADD_FAILURE() << "not JSON: " << line;
        } else if (result.value("type", "") == "summary") {
            *summary = result;
        } else {
            results.push_back(result);
        }
    }
    return results;
}

// A run on the console and the same with --json, which must agree; the JSON output is kept for
// the schema.
struct both_runs {
    run_result console;
    run_result json;
    std::vector<json_line> results;
};

both_runs run_both(const std::string &name, const ScratchDir &dir,
                   const std::vector<std::wstring> &args) {
    both_runs runs;
    runs.console = run_notarix(dir.path().wstring(), args);
    std::vector<std::wstring> with_json = {L"--json"};
    with_json.insert(with_json.end(), args.begin(), args.end());
    runs.json = run_notarix(dir.path().wstring(), with_json);
    std::filesystem::create_directories(NOTARIX_JSON_RUNS);
    std::ofstream(std::filesystem::path(NOTARIX_JSON_RUNS) / (name + ".jsonl"), std::ios::binary)
        << runs.json.out;
    EXPECT_EQ(runs.json.exit_code, runs.console.exit_code) << runs.console.out << runs.json.out;
    json_line summary;
    runs.results = json_results(runs.json.out, &summary);
    std::vector<std::string> verdicts;
    for (const json_line &result : runs.results) {
        verdicts.push_back(result.value("verdict", "error"));
    }
    EXPECT_EQ(verdicts, console_verdicts(runs.console.out)) << runs.console.out << runs.json.out;
    EXPECT_EQ(summary.value("exit_status", -1), runs.console.exit_code & 0xFF) << runs.json.out;
    // Standard output holds JSON Lines only, the summary last.
    EXPECT_EQ(runs.json.out.rfind("{\"type\":\"summary\"", runs.json.out.size() - 1),
              runs.json.out.rfind('{'))
        << runs.json.out;
    return runs;
}

std::string file_name(const std::string &case_name) {
    std::string name = case_name;
    for (char &ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) {
            ch = '-';
        }
    }
    return name;
}

TEST(CliSigners, PinsThresholdsKeyFilesAndKeyboxes) {
    const auto fpr = fingerprints();
    ASSERT_GE(fpr.size(), 11u);
    for (const signer_table::SignerCase &c : signer_table::cases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const std::string &file : c.files) {
            const size_t eq = file.find('=');
            dir.copy_in(signers_data(file.substr(0, eq)), file.substr(eq + 1));
        }
        std::vector<std::wstring> args;
        for (const std::string &arg : c.args) {
            if (arg[0] == '@') {
                const std::string name = std::filesystem::path(arg.substr(1)).filename().string();
                dir.copy_in(signers_data(arg.substr(1)), name);
                args.push_back(wide(name));
            } else {
                args.push_back(
                    wide(arg[0] == '#' ? signer_table::gpg_form(fpr.at(arg.substr(1))) : arg));
            }
        }
        const both_runs runs = run_both("signers-" + file_name(c.name), dir, args);
        EXPECT_EQ(runs.console.exit_code & 0xFF, c.status) << runs.console.out;
        ASSERT_EQ(console_verdicts(runs.console.out).size(), c.results) << runs.console.out;
        const size_t at = runs.console.out.find(c.first.verdict == "pass" ? "[PASS]" : "[FAIL]");
        ASSERT_NE(at, std::string::npos) << runs.console.out;
        const std::string line = runs.console.out.substr(at, runs.console.out.find('\r', at) - at);
        if (c.first.verdict == "pass") {
            EXPECT_EQ(line.rfind("[PASS]:Good Signature. File path: ", 0), 0u) << line;
            if (!c.first.signer.empty()) {
                EXPECT_NE(line.find("public key fingerprint: " +
                                    fingerprint_groups(fpr.at(c.first.signer))),
                          std::string::npos)
                    << line;
            }
        } else {
            EXPECT_EQ(line.rfind("[FAIL]: Invalid signature.. Source file ", 0), 0u) << line;
            EXPECT_NE(line.find(c.first.words), std::string::npos) << line;
        }

        ASSERT_EQ(runs.results.size(), c.results) << runs.json.out;
        const json_line &first = runs.results[0];
        EXPECT_EQ(first.value("verdict", ""), c.first.verdict) << runs.json.out;
        if (!c.first.code.empty()) {
            const json_line cause = first.value("cause", json_line::object());
            EXPECT_EQ(cause.value("code", ""), c.first.code) << runs.json.out;
            EXPECT_NE(line.find(cause.value("message", "?")), std::string::npos) << runs.json.out;
        }
        if (!c.first.signer.empty()) {
            EXPECT_EQ(first.value("signer", ""), fpr.at(c.first.signer)) << runs.json.out;
            EXPECT_EQ(first.value("key", ""), fpr.at(c.first.key)) << runs.json.out;
            EXPECT_TRUE(first.contains("algorithm") && first.contains("hash") &&
                        first.contains("created"))
                << runs.json.out;
        }
        // Every signature of the file by a key of the key ring is inside its one result.
        EXPECT_TRUE(first.value("signatures", json_line()).is_array()) << runs.json.out;
    }
}

// A refused --signer or -n value stops the run before anything is looked at: one [ERR] line
// saying why (no usage after it), exit code -1; with --json one error result and the summary.
// A -k naming a missing file stops on the key-file error, before any signature is checked.
TEST(CliSigners, RefusedValuesStopTheRun) {
    const std::string release = fingerprints().at("release");
    ScratchDir dir;
    dir.copy_in(signers_data("release/app-1.0.tar.gz"), "app.tar.gz");
    dir.copy_in(signers_data("release/app-1.0.tar.gz.asc"), "app.tar.gz.asc");
    dir.copy_in(signers_data("release/KEYS"), "KEYS");
    const std::vector<signer_table::RefusedValue> cases = signer_table::refused_values(release);
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::wstring> args = {L"-k", L"KEYS"};
        for (const std::string &arg : c.args) {
            args.push_back(wide(arg));
        }
        args.insert(args.end(), {L"-f", L"app.tar.gz"});
        const both_runs runs = run_both("refused-" + std::to_string(++number), dir, args);
        EXPECT_EQ(runs.console.exit_code, -1);
        EXPECT_EQ(runs.console.out.find("[ERR]:"), 0u) << runs.console.out;
        // One line: nothing was looked at, and no usage follows.
        EXPECT_EQ(runs.console.out.find("\r\n"), runs.console.out.size() - 2) << runs.console.out;
        const std::string message = runs.console.out.substr(std::string("[ERR]:").size());
        const size_t at = message.find(c.why);
        EXPECT_NE(at, std::string::npos) << runs.console.out;
        EXPECT_TRUE(!c.begins || at == 0) << runs.console.out;
        ASSERT_EQ(runs.results.size(), 1u) << runs.json.out;
        EXPECT_EQ(runs.results[0].value("type", ""), "error");
        EXPECT_NE(runs.results[0].value("message", "").find(c.why), std::string::npos)
            << runs.json.out;
    }

    // Each -k counts: a missing one among them stops the run before any signature is checked.
    for (const auto &keys : {std::vector<std::wstring>{L"-k", L"missing.asc", L"-k", L"KEYS"},
                             std::vector<std::wstring>{L"-k", L"KEYS", L"-k", L"missing.asc"}}) {
        std::vector<std::wstring> args = keys;
        args.insert(args.end(), {L"-f", L"app.tar.gz"});
        const both_runs runs = run_both("missing-key-" + std::to_string(++number), dir, args);
        EXPECT_EQ(runs.console.exit_code, -1);
        EXPECT_EQ(runs.console.out, kFilter + kStart +
                                        "Open public key file error. Key file: missing.asc.\r\n" +
                                        kComplete);
        ASSERT_EQ(runs.results.size(), 1u) << runs.json.out;
        EXPECT_EQ(runs.results[0].value("file", ""), "missing.asc") << runs.json.out;
    }
}

}  // namespace
