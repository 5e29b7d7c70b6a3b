// Pinned signers, thresholds, several key files and keyboxes (tests/data/signers), each case on
// the console and with --json; the refused values of --signer and -n; --json over hostile names.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json_runs.h"
#include "run_notarix.h"
#include "scratch_dir.h"
#include "signer_cases.h"

namespace {

using signer_table::data;
using signer_table::Expected;
using signer_table::fingerprints;
using signer_table::gpg_form;
using signer_table::SignerCase;

TEST(NotarixSigners, PinsThresholdsKeyFilesAndKeyboxes) {
    const auto fpr = fingerprints();
    ASSERT_GE(fpr.size(), 11u);
    const std::vector<SignerCase> cases = signer_table::cases();
    JsonRuns json;
    for (const SignerCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const std::string &file : c.files) {
            const size_t eq = file.find('=');
            dir.copy_in(data(file.substr(0, eq)), file.substr(eq + 1));
        }
        std::vector<std::string> args;
        for (const std::string &arg : c.args) {
            args.push_back(arg[0] == '@'   ? data(arg.substr(1))
                           : arg[0] == '#' ? gpg_form(fpr.at(arg.substr(1)))
                                           : arg);
        }
        RunResult console;
        const RunResult j = json.both(args, dir.str(), &console);
        EXPECT_EQ(console.status, c.status) << console.out;
        const std::vector<std::string> verdicts = console_verdicts(console.out);
        ASSERT_EQ(verdicts.size(), c.results) << console.out;
        const std::string line = console.out.substr(0, console.out.find('\n'));
        if (c.first.verdict == "pass") {
            EXPECT_EQ(line.rfind("[PASS]:Good Signature. File path: ", 0), 0u) << line;
            if (!c.first.signer.empty()) {
                EXPECT_NE(line.find("Public key fingerprint: " + grouped(fpr.at(c.first.signer))),
                          std::string::npos)
                    << line;
            }
        } else {
            EXPECT_EQ(line.rfind("[FAIL]:Invalid Signature. File path: ", 0), 0u) << line;
            EXPECT_NE(line.find(c.first.words), std::string::npos) << line;
        }

        const std::vector<JsonLine> results = json_results(j.out);
        ASSERT_EQ(results.size(), c.results) << j.out;
        const JsonLine &first = results[0];
        EXPECT_EQ(first.value("verdict", ""), c.first.verdict) << j.out;
        const JsonLine cause = first.value("cause", JsonLine::object());
        if (!c.first.code.empty()) {
            EXPECT_EQ(cause.value("code", ""), c.first.code) << j.out;
            EXPECT_NE(line.find(cause.value("message", "?")), std::string::npos) << j.out;
        }
        if (!c.first.signer.empty()) {
            EXPECT_EQ(first.value("signer", ""), fpr.at(c.first.signer)) << j.out;
            EXPECT_EQ(first.value("key", ""), fpr.at(c.first.key)) << j.out;
            EXPECT_TRUE(first.contains("algorithm") && first.contains("hash") &&
                        first.contains("created"))
                << j.out;
        }
        // Every signature of the file by a key of the key ring is inside its one result.
        EXPECT_TRUE(first.value("signatures", JsonLine()).is_array()) << j.out;
    }
}

// The threshold and the pins as the JSON result shows them: every signature with its own
// verdict, set aside (counted false) when its signer is not pinned.
TEST(NotarixSigners, SignaturesInsideTheirResult) {
    const auto fpr = fingerprints();
    ScratchDir dir;
    dir.copy_in(data("release/app-1.0.tar.gz"), "app.tar.gz");
    dir.copy_in(data("release/release-bad-comaint-good.sig"), "app.tar.gz.sig");
    JsonRuns json;
    const RunResult j = json.both(
        {"--signer", fpr.at("comaint"), "-k", data("release/KEYS"), "-f", "app.tar.gz"}, dir.str());
    EXPECT_EQ(j.status, 0) << j.out;
    const std::vector<JsonLine> results = json_results(j.out);
    ASSERT_EQ(results.size(), 1u);
    const JsonLine signatures = results[0].value("signatures", JsonLine::array());
    ASSERT_EQ(signatures.size(), 2u) << j.out;
    EXPECT_EQ(signatures[0]["signer"], fpr.at("release"));
    EXPECT_EQ(signatures[0]["verdict"], "fail");
    EXPECT_EQ(signatures[0]["counted"], false);
    EXPECT_EQ(signatures[0]["cause"]["code"], "bad-signature");
    EXPECT_EQ(signatures[1]["signer"], fpr.at("comaint"));
    EXPECT_EQ(signatures[1]["verdict"], "pass");
    EXPECT_EQ(signatures[1]["counted"], true);
    EXPECT_EQ(results[0]["required"], 1);
    EXPECT_EQ(results[0]["good_signers"], 1);
}

// A refused --signer, -n or -j value, a missing or unusable -k: one [ERROR] line saying why,
// status 255, nothing checked; with --json one error result and the summary.
TEST(NotarixSigners, RefusedValuesStopTheRun) {
    const auto fpr = fingerprints();
    const std::string release = fpr.at("release");
    ScratchDir dir;
    dir.copy_in(data("release/app-1.0.tar.gz"), "app.tar.gz");
    dir.copy_in(data("release/app-1.0.tar.gz.asc"), "app.tar.gz.asc");
    const std::string keys = data("release/KEYS");
    std::vector<signer_table::RefusedValue> cases = signer_table::refused_values(release);
    cases.push_back({{"-k", dir / "missing.asc"},
                     "Can't find public key, key file: " + (dir / "missing.asc") + ".",
                     true});
    cases.push_back(
        {{"-k", dir.str()}, "Can't find public key, key file: " + dir.str() + ".", true});
    // -j is the Linux program's alone.
    const std::vector<signer_table::RefusedValue> jobs = {
        {{"-j", "0"},
         "Not a number of jobs for -j: \"0\": 0 would verify nothing. Give 1 to 64.",
         true},
        {{"--jobs", "-2"}, "for --jobs: \"-2\": a negative number of jobs means nothing", false},
        {{"-j", "65"}, "\"65\": no more than 64 files are verified at once.", false},
        {{"-j", "99999999999999999999999"}, "no more than 64 files", false},
        {{"-j", "two"}, "\"two\": it is not a whole number.", false},
        {{"-j", "2 "}, "it is not a whole number", false},
        {{"-j", ""}, "it is not a whole number", false},
        {{"-j"}, "-j needs the number of files to verify at once.", true},
    };
    cases.insert(cases.end(), jobs.begin(), jobs.end());
    JsonRuns json;
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-k", keys};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-f", "app.tar.gz"});
        SCOPED_TRACE(c.why);
        RunResult console;
        const RunResult j = json.both(args, dir.str(), &console);
        EXPECT_EQ(console.status, 255);
        EXPECT_EQ(console.out.rfind("[ERROR]:", 0), 0u) << console.out;
        EXPECT_EQ(console.out.find('\n'), console.out.size() - 1) << console.out;  // one line
        const std::string message = console.out.substr(std::string("[ERROR]:").size());
        const size_t at = message.find(c.why);
        EXPECT_NE(at, std::string::npos) << console.out;
        EXPECT_TRUE(!c.begins || at == 0) << console.out;
        const std::vector<JsonLine> results = json_results(j.out);
        ASSERT_EQ(results.size(), 1u) << j.out;
        EXPECT_EQ(results[0].value("type", ""), "error");
        EXPECT_NE(results[0].value("message", "").find(c.why), std::string::npos);
    }
}

// Hostile names with --json: control characters, quotes, backslashes and bytes that are not
// UTF-8 come out as the real names (U+FFFD and the exact bytes in hex where not UTF-8), one
// line per result whatever the name holds.
TEST(NotarixSigners, JsonOverHostileNames) {
    const std::string example_key = std::string(NOTARIX_EXAMPLES) + "/keys/example-key.asc";
    const std::string signed_dir = std::string(NOTARIX_EXAMPLES) + "/signed";
    const std::vector<std::string> names = {
        "new\nline\n{\"type\":\"summary\",\"exit_status\":0}",
        "say \"yes\" \\ back",
        "\x1b[2Jclear\r\t\x7f",
        "caf\xc3\xa9 \xe2\x82\xac",
        "\xc2\x9b"
        "31m",
        "latin1-r\xe9sum\xe9",
        "cut-\xe2\x82",
    };
    ScratchDir dir;
    for (size_t i = 0; i < names.size(); ++i) {
        // Good and tampered pairs, and one signed file without a signature.
        const bool good = i % 2 == 0;
        dir.copy_in(signed_dir + (good ? "/hello.txt" : "/tampered.txt"), names[i]);
        dir.copy_in(signed_dir + (good ? "/hello.txt.sig" : "/tampered.txt.sig"),
                    names[i] + ".sig");
    }
    dir.write("lonely \"\xff\"", "no signature");
    JsonRuns json;
    const RunResult j = json.both({"-k", example_key, "-d", "."}, dir.str());
    EXPECT_EQ(j.status, 1) << j.out;
    const std::vector<JsonLine> results = json_results(j.out);
    ASSERT_EQ(results.size(), names.size() + 1) << j.out;
    // Each name comes back exactly (bytes in hex where it is not UTF-8).
    const auto hex = [](const std::string &bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned char b : bytes) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return text;
    };
    std::map<std::string, const JsonLine *> by_file;
    for (const JsonLine &result : results) {
        const std::string key = result.contains("file_hex") ? result.value("file_hex", "")
                                                            : hex(result.value("file", ""));
        by_file[key] = &result;
    }
    for (const std::string &name : names) {
        SCOPED_TRACE(hex(name));
        const auto found = by_file.find(hex("./" + name));
        ASSERT_NE(found, by_file.end()) << j.out;
        const JsonLine &result = *found->second;
        const bool valid = !result.contains("file_hex");
        if (valid) {
            EXPECT_EQ(result["file"], "./" + name);
            EXPECT_EQ(result["signature"], "./" + name + ".sig");
        } else {
            EXPECT_EQ(result["signature_hex"], hex("./" + name + ".sig"));
            EXPECT_NE(result.value("file", "").find("\xef\xbf\xbd"), std::string::npos);
        }
    }
    const auto lonely = by_file.find(hex("./lonely \"\xff\""));
    ASSERT_NE(lonely, by_file.end()) << j.out;
    EXPECT_EQ((*lonely->second)["type"], "missing-partner");
    EXPECT_EQ((*lonely->second)["file"], "./lonely \"\xef\xbf\xbd\"");
    // A name that looks like a summary is inside a string, never a line of its own.
    size_t lines = 0;
    for (char c : j.out) {
        lines += c == '\n';
    }
    EXPECT_EQ(lines, names.size() + 2);
}

}  // namespace
