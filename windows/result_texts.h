// What a verified entry says, in every place it is shown: the fingerprint groups, the entry's
// message for a good signature, the row text of the dialog's "Results" column and the command
// line's result lines.
#ifndef NOTARIX_RESULT_TEXTS_H
#define NOTARIX_RESULT_TEXTS_H

#include <string>

#include "pellax_types.h"
#include "verify_entry.h"

// Characters, terminator included, of a row's result text.
constexpr int RESULT_TEXT_CHARS = 210;

// "[PASS]", "[WARN]" or "[FAIL]" for a result; "" for any other value.
const wchar_t *result_tag(int32_t result);

// Upper-case hex pairs with a space after every fourth byte; after the last one too when
// space_after_last.
std::string fingerprint_text(const PX_BYTE *fingerprint, PX_ULONG length, bool space_after_last);

// Fills message with "Good signature, public key fingerprint: " and the fingerprint groups,
// each group followed by a space (cut to the message's size).
void good_signature_message(const PX_BYTE *fingerprint, PX_ULONG length,
                            wchar_t (&message)[ENTRY_MESSAGE_CHARS]);

// The result text of a verified entry: its tag, then ": " and its message when it has one.
void entry_result_text(const verify_entry *entry, wchar_t (&text)[RESULT_TEXT_CHARS]);

// The command line's lines for a good and an invalid pair, without the line end; paths and
// message as the console shows them.
std::string pass_line(const verify_entry &entry);
std::string fail_line(const verify_entry &entry);

#endif
