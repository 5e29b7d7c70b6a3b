// Console lines of the Linux program: every line is printed whole, and names from the file
// system or the command line are shown escaped so that none can start a line of its own.
#ifndef NOTARIX_CONSOLE_H
#define NOTARIX_CONSOLE_H

#include <string>

#include "pellax_types.h"

// Formats with the bounded formatter and prints the text with a newline, however long.
void PrintMsg(const char *format, ...) __attribute__((format(printf, 1, 2)));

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
};

// The one line of an outcome.
void PrintOutcome(const VerifyOutcome &outcome);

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
