// Runs notarix.exe as a user's shell would for the command-line tests: in a given folder, with
// its standard output caught whole. Also the lines every run prints around its results.
#ifndef NOTARIX_TESTS_CLI_RUN_H
#define NOTARIX_TESTS_CLI_RUN_H

#include <string>
#include <vector>

extern const std::string kFilter;    // before the files are looked at
extern const std::string kStart;     // before the first verification
extern const std::string kComplete;  // the run's last line

struct run_result {
    std::string out;
    int exit_code;  // -2 when the program could not be started
};

// Runs notarix.exe (NOTARIX_EXE) in directory with these arguments, each quoted.
run_result run_notarix(const std::wstring &directory, const std::vector<std::wstring> &args);

// 40 hex digits as the [PASS] line shows them: groups of eight, one space between.
std::string fingerprint_groups(const std::string &hex);

#endif
