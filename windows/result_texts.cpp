/*
 * Builds the text forms of a verification result. result_tag, fingerprint_text and cause_suffix
 * are shared pieces. The dialog's wide texts and the command line's narrow lines are composed from
 * them, so both say a failure's cause the same way. Wide buffers are filled with truncating secure
 * CRT calls, so a long message is cut to the buffer rather than rejected. Paths and messages in
 * the narrow lines go through console_text.
 */
#include "result_texts.h"

#include <cstring>
#include <cwchar>

#include "console.h"

namespace {

constexpr char kGoodSignature[] = "Good signature, public key fingerprint: ";

}  // namespace

const wchar_t *result_tag(int32_t result) {
    switch (result) {
        case ENTRY_GOOD:
            return L"[PASS]";
        case ENTRY_WARNING:
            return L"[WARN]";
        case ENTRY_FAILED:
            return L"[FAIL]";
        case ENTRY_INFO:
            return L"[INFO]";
        default:
            return L"";
    }
}

std::string fingerprint_text(const PX_BYTE *fingerprint, PX_ULONG length, bool space_after_last) {
    // Each byte is written as two digits: the high nibble picks the first, the low nibble the
    // second.
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (PX_ULONG i = 0; i < length; ++i) {
        text += kHex[fingerprint[i] >> 4];
        text += kHex[fingerprint[i] & 0x0F];
        // With 8 bytes and no trailing space the result is "0011AABB 2233CCDD". When the length is
        // not a multiple of four, the last group never gets a space, whatever space_after_last
        // says.
        if ((i + 1) % 4 == 0 && (space_after_last || i + 1 < length)) {
            text += ' ';
        }
    }
    return text;
}

void good_signature_message(const PX_BYTE *fingerprint, PX_ULONG length,
                            wchar_t (&message)[ENTRY_MESSAGE_CHARS]) {
    std::string text = kGoodSignature + fingerprint_text(fingerprint, length, true);
    size_t n = 0;
    // Copying stops one short of the buffer, so at most 199 characters are copied. Going through
    // unsigned char keeps bytes above 127 from turning into negative values.
    for (; n < text.size() && n + 1 < ENTRY_MESSAGE_CHARS; ++n) {
        message[n] = static_cast<unsigned char>(text[n]);
    }
    // n never exceeds ENTRY_MESSAGE_CHARS - 1, so the terminator always fits.
    message[n] = L'\0';
}

std::string cause_suffix(const verify_entry &entry) {
    // Bounded even in an entry whose cause lost its terminator.
    const size_t length = strnlen(entry.cause, ENTRY_CAUSE_CHARS);
    // A cause "Cause: x" becomes " Cause: x"; an empty cause adds nothing.
    return length == 0 ? std::string() : " " + std::string(entry.cause, length);
}

void entry_result_text(const verify_entry *entry, wchar_t (&text)[RESULT_TEXT_CHARS]) {
    // _TRUNCATE cuts the text to fit instead of raising the invalid-parameter handler.
    wcsncpy_s(text, RESULT_TEXT_CHARS, result_tag(entry->result), _TRUNCATE);
    if (entry->message[0] != L'\0') {
        wcsncat_s(text, RESULT_TEXT_CHARS, L": ", _TRUNCATE);
        wcsncat_s(text, RESULT_TEXT_CHARS, entry->message, _TRUNCATE);
    }
    // The cause is ASCII: each byte is its character.
    std::wstring cause;
    for (char byte : cause_suffix(*entry)) {
        cause += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    }
    // When there is no cause, an empty string is appended and the text stays as it was.
    wcsncat_s(text, RESULT_TEXT_CHARS, cause.c_str(), _TRUNCATE);
}

// Each line is built whole, so that it is written at once however long its path.
std::string pass_line(const verify_entry &entry) {
    // A list without a detached signature has an empty signature_path, so the list's own path is
    // named.
    const char *shown = entry.signature_path[0] != '\0' ? entry.signature_path : entry.source_path;
    std::string line = "[PASS]:Good Signature. File path: " + console_text(shown);
    if (entry.fingerprint_len != 0) {
        line += ", public key fingerprint: " +
                fingerprint_text(entry.fingerprint, entry.fingerprint_len, false);
    }
    return line;
}

std::string fail_line(const verify_entry &entry) {
    std::string line = "[FAIL]";
    if (entry.message[0] != L'\0') {
        // The message is followed by ". " before "Source file".
        line += ": " + console_text(entry.message) + ". ";
    }
    line += "Source file " + console_text(entry.source_path);
    return line + cause_suffix(entry);
}

std::wstring checksum_row_text(const checksum_report &report) {
    std::wstring text = result_tag(report.result);
    switch (report.result) {
        case ENTRY_GOOD:
            return text + L": Good checksum.";
        case ENTRY_INFO:
            return text + L": Listed file not present, skipped.";
        default:
            // The cause is ASCII: each byte is its character.
            text += L": Invalid checksum.";
            if (!report.cause.empty()) {
                // Building the wide string from the byte range widens each ASCII byte to one
                // character.
                text += L" " + std::wstring(report.cause.begin(), report.cause.end());
            }
            return text;
    }
}

std::string checksum_line(const checksum_report &report) {
    const std::string path = console_text(report.path.c_str());
    switch (report.result) {
        case ENTRY_GOOD:
            return "[PASS]:Good Checksum. File path: " + path;
        case ENTRY_INFO:
            return "[INFO]:Listed file not present, skipped. File path: " + path;
        default:
            return "[FAIL]: Invalid checksum. Source file " + path +
                   (report.cause.empty() ? "" : " " + report.cause);
    }
}

std::string error_line(const verify_entry &entry) {
    // No separator is added between the tag and the message.
    return "[ERR]" + console_text(entry.message) + cause_suffix(entry);
}
