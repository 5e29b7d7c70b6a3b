// What a verified entry says, in every place it is shown: the fingerprint groups, the entry's
// message for a good signature, the row text of the dialog's "Results" column and the command
// line's result and verify-error lines. A failure's text, wherever it is shown, ends with one
// space and the entry's cause when it has one.
#ifndef NOTARIX_RESULT_TEXTS_H
#define NOTARIX_RESULT_TEXTS_H

#include <string>

#include "pellax_types.h"
#include "verify_entry.h"

// Characters, terminator included, of a row's result text: the tag, ": ", the message, a space
// and the cause.
constexpr int RESULT_TEXT_CHARS = 8 + ENTRY_MESSAGE_CHARS + ENTRY_CAUSE_CHARS;

// "[PASS]", "[WARN]", "[FAIL]" or "[INFO]" for a result; "" for any other value.
const wchar_t *result_tag(int32_t result);

// Upper-case hex pairs with a space after every fourth byte; after the last one too when
// space_after_last.
std::string fingerprint_text(const PX_BYTE *fingerprint, PX_ULONG length, bool space_after_last);

// Fills message with "Good signature, public key fingerprint: " and the fingerprint groups,
// each group followed by a space (cut to the message's size).
void good_signature_message(const PX_BYTE *fingerprint, PX_ULONG length,
                            wchar_t (&message)[ENTRY_MESSAGE_CHARS]);

// What every text that shows a failure ends with: one space and the entry's cause, or "" when
// the entry has none. Its one builder, so that the row and the lines say it alike.
std::string cause_suffix(const verify_entry &entry);

// The result text of a verified entry: its tag, then ": " and its message when it has one, then
// the cause suffix.
void entry_result_text(const verify_entry *entry, wchar_t (&text)[RESULT_TEXT_CHARS]);

// What the dialog's "Results" column shows for an entry of a checksum list: "[PASS]: Good
// checksum.", "[FAIL]: Invalid checksum." with the cause suffix, or "[INFO]: Listed file not
// present, skipped.".
std::wstring checksum_row_text(const checksum_report &report);

// The command line's line for the same, without the line end: "[PASS]:Good Checksum. File path:
// X", "[FAIL]: Invalid checksum. Source file X" with the cause suffix, or "[INFO]:Listed file not
// present, skipped. File path: X"; the path as the console shows it.
std::string checksum_line(const checksum_report &report);

// The command line's lines for a good and an invalid pair and for a pair the library could not
// verify, without the line end; paths and message as the console shows them, then the cause
// suffix on the last two. A checksum list's signature gets the same lines: the good one names
// the detached signature, or the list itself when it has none.
std::string pass_line(const verify_entry &entry);
std::string fail_line(const verify_entry &entry);
std::string error_line(const verify_entry &entry);

#endif
