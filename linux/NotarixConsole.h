// Console lines of the Linux program: every line is printed whole, and names from the file
// system or the command line are shown escaped so that none can start a line of its own. With
// --json the same results go out as JSON Lines instead (report/).
#ifndef NOTARIX_CONSOLE_H
#define NOTARIX_CONSOLE_H

#include <string>
#include <vector>

#include "json_results.h"
#include "pellax_types.h"

// Formats with the bounded formatter and prints the text with a newline, however long. With
// --json, an [ERROR] or [FAIL] line becomes an error result, other tagged lines are left out
// (results go out through EmitResult) and untagged text (help, version) is printed as it is.
void PrintMsg(const char *format, ...) __attribute__((format(printf, 1, 2)));

// JSON Lines instead of console lines; set before the command line is read.
void SetJsonOutput(bool on);
bool JsonOutput();
// One result line (--json); counted for the summary.
void EmitResult(const report::Json &result);
// The summary, the last line of a --json run.
void EmitSummary(int exit_status);

// What a worker thread would have printed while it checked a file (console lines and JSON
// results, in order), held until every earlier file has had its lines.
class HeldOutput {
  public:
    // Sends what was held as it would have gone out at once, and forgets it.
    void Release();
    void Add(const std::string &line) { items_.push_back({false, line, report::Json()}); }
    void Add(const report::Json &result) { items_.push_back({true, std::string(), result}); }

  private:
    struct Item {
        bool json;
        std::string line;
        report::Json result;
    };
    std::vector<Item> items_;
};

// While one lives, the lines and results of its thread go into held instead of out.
class HoldOutput {
  public:
    explicit HoldOutput(HeldOutput &held);
    ~HoldOutput();
    HoldOutput(const HoldOutput &) = delete;
    HoldOutput &operator=(const HoldOutput &) = delete;

  private:
    HeldOutput *outer_;
};

// An [ERROR] line about a named file: the "%s" in text stands for the name, shown escaped on the
// console. With --json an error result whose message holds the name itself and whose file is
// the name.
void PrintNamedError(const std::string &text, const std::string &name);

// The text as the console may show it: control characters (below 0x20, 0x7F and the C1 range
// U+0080 to U+009F) become \n, \r, \t or \xHH, and every byte that is not part of valid UTF-8
// becomes \xHH. Anything else, backslashes included, is shown as it is.
std::string ShownName(const std::string &text);

// Two upper-case hex digits of byte at buffer[position].
void toHexString(char *buffer, size_t position, PX_BYTE byte);
// A fingerprint as the PASS line shows it: two upper-case hex digits per byte, a space after
// every fourth byte but the last.
std::string FingerprintText(const PX_BYTE *bytes, PX_ULONG length);

// What one signature check came to.
struct VerifyOutcome {
    std::string signature;    // the signature file's path
    int code = 0;             // the library's error code; 0 when the check ran
    int verdict = 0;          // 1 for a good signature
    std::string fingerprint;  // the signer's fingerprint text; empty when it cannot be shown
    std::string cause;        // why the check failed; empty when no cause is known
    report::Json result;      // the same as a JSON result
};

// The one line of an outcome, or its JSON result.
void PrintOutcome(const VerifyOutcome &outcome);

// The JSON result of a check the library could not carry out (report/).
using report::VerifyErrorResult;

// The counts of a run and the exit status they give.
struct RunTally {
    unsigned int problems = 0;  // missing partners, refused files and library errors
    unsigned int passed = 0;
    unsigned int invalid = 0;
    void Add(const VerifyOutcome &outcome);
    // 0 all good, 1 some problems, 2 nothing passed.
    int ExitStatus() const;
};

// Adds one to a counter that stops at its largest value instead of wrapping to zero.
inline void CountOne(unsigned int &counter) {
    if (counter != ~0u) {
        ++counter;
    }
}

#endif
