// notarix run twice, on the console and with --json: the same exit status, the same verdicts in
// the same order, and every JSON line kept to be held to the schema (validate_json_lines.py).
#ifndef NOTARIX_TESTS_JSON_RUNS_H
#define NOTARIX_TESTS_JSON_RUNS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_notarix.h"
#include "scratch_dir.h"

using JsonLine = nlohmann::ordered_json;

// The verdicts of a console run in order: pass, fail, warn, skipped (an absent checksum
// entry) and error (an [ERROR] line, or a [FAIL] line about the run rather than a file).
inline std::vector<std::string> console_verdicts(const std::string &out) {
    std::vector<std::string> verdicts;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto starts = [&](const char *head) { return line.rfind(head, 0) == 0; };
        if (starts("[PASS]:")) {
            verdicts.push_back("pass");
        } else if (starts("[FAIL]:")) {
            verdicts.push_back(line.find("File path: ") != std::string::npos ? "fail" : "error");
        } else if (starts("[WARN]:")) {
            verdicts.push_back("warn");
        } else if (starts("[INFO]:Listed file not present")) {
            verdicts.push_back("skipped");
        } else if (starts("[ERROR]:")) {
            verdicts.push_back("error");
        }
    }
    return verdicts;
}

// The results of a --json run (the summary left out), every line parsed.
inline std::vector<JsonLine> json_results(const std::string &out, JsonLine *summary = nullptr) {
    std::vector<JsonLine> results;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        JsonLine result = JsonLine::parse(line, nullptr, false);
        if (result.is_discarded()) {
            ADD_FAILURE() << "not JSON: " << line;
            continue;
        }
        if (result.value("type", "") == "summary") {
            if (summary != nullptr) {
                *summary = result;
            }
        } else {
            results.push_back(result);
        }
    }
    return results;
}

inline std::vector<std::string> json_verdicts(const std::vector<JsonLine> &results) {
    std::vector<std::string> verdicts;
    for (const JsonLine &result : results) {
        verdicts.push_back(result.value("verdict", "error"));
    }
    return verdicts;
}

// Collects --json outputs and validates them all at once (one python start per test).
class JsonRuns {
  public:
    ~JsonRuns() { validate(); }

    // Runs args on the console and with --json; both must agree. Returns the JSON run.
    RunResult both(const std::vector<std::string> &args, const std::string &cwd = ".",
                   RunResult *console = nullptr) {
        const RunResult plain = notarix(args, cwd);
        std::vector<std::string> with_json = {"--json"};
        with_json.insert(with_json.end(), args.begin(), args.end());
        const RunResult json = notarix(with_json, cwd);
        keep(json.out);
        EXPECT_EQ(json.status, plain.status) << plain.out << json.out;
        JsonLine summary;
        const std::vector<JsonLine> results = json_results(json.out, &summary);
        EXPECT_EQ(json_verdicts(results), console_verdicts(plain.out)) << plain.out << json.out;
        EXPECT_EQ(summary.value("exit_status", -1), plain.status) << json.out;
        if (console != nullptr) {
            *console = plain;
        }
        return json;
    }

    // Keeps a --json output for the schema.
    void keep(const std::string &out) {
        dir_.write("run" + std::to_string(++runs_) + ".jsonl", out);
    }

    void validate() {
        if (runs_ == validated_) {
            return;
        }
        std::string command =
            "python3 '" NOTARIX_TESTS_DIR "/validate_json_lines.py' '" NOTARIX_SCHEMA "'";
        for (int i = validated_ + 1; i <= runs_; ++i) {
            command += " '" + (dir_ / ("run" + std::to_string(i) + ".jsonl")) + "'";
        }
        command += " > '" + (dir_ / "faults.txt") + "' 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_EQ(status, 0) << read_file(dir_ / "faults.txt");
        validated_ = runs_;
    }

  private:
    ScratchDir dir_;
    int runs_ = 0;
    int validated_ = 0;
};

#endif
