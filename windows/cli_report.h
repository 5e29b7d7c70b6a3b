// Where the command line's results go: console lines, or with --json JSON Lines on standard
// output (report/), one result per line the console would print and the summary last. Names in
// results are the real names in UTF-8; the console shows them escaped (console_text).
#ifndef NOTARIX_CLI_REPORT_H
#define NOTARIX_CLI_REPORT_H

#include <string>

#include "json_results.h"

// Turns JSON Lines on or off for the run; from then on console_print writes nothing while on.
void set_json_output(bool on);
bool json_output();

// One result line (with --json); counted for the summary.
void emit_result(const report::Json &result);
// The last line of a --json run; exit_code as the program returns it (-1 is 255 to a shell).
void emit_summary(int exit_code);
// Results emitted since set_json_output.
unsigned long emitted_results();

// A name in UTF-8 as results carry it: a wide name (an unpaired surrogate, which no UTF-8
// has, keeps its three bytes, so that the name is shown with U+FFFD and its bytes in hex), or
// a name in the ANSI code page (bytes that are no text in it are kept as they are).
std::string json_name(const std::wstring &name);
std::string json_name(const char *ansi);

// Says a line about an error: on the console as it is, its "%s" standing for name as the
// console shows it; with --json an error result whose message is the line without its tag and
// line end, holding the real name, with "file" the name when names_file.
void say_error(const std::string &line, const std::wstring &name = std::wstring(),
               bool names_file = false);

// Says a line with its result: the line on the console, the result with --json.
void say(const std::string &line, const report::Json &result);

#endif
