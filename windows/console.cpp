/*
 * Writes the program's output to standard output as ANSI bytes and turns wide or ANSI names into
 * text the console can show. console_print formats with printf rules, but writes nothing while
 * console_silence is on. Every write first clears the progress line that shares the screen.
 * console_text keeps each character that has an exact ANSI form and escapes control characters and
 * any character that has none. console_init is meant to run before any output.
 */
#include "console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <cstdio>

#include "code_page.h"
#include "progress_line.h"

void console_init() {
    // Binary mode stops the C runtime from turning each \n into \r\n, because the messages carry
    // their own \r\n.
    _setmode(_fileno(stdout), _O_BINARY);
}

namespace {

bool s_silenced = false;

}  // namespace

void console_silence(bool on) {
    s_silenced = on;
}

void console_write_raw(const std::string &text) {
    // The progress line on standard error shares the screen: it goes first.
    clear_progress_line();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void console_print(const char *format, ...) {
    if (s_silenced) {
        return;
    }
    va_list args;
    va_start(args, format);
    // vsnprintf uses up a va_list, so a copy is kept for the second pass; the first pass, with a
    // null buffer, only measures.
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed > 0) {
        // One extra byte holds the terminator that vsnprintf writes; resize then drops it.
        std::string text(static_cast<size_t>(needed) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(needed));
        console_write_raw(text);
    }
    va_end(again);
}

std::string ansi_text(const wchar_t *text) {
    if (text == nullptr || *text == L'\0') {
        return std::string();
    }
    // Unlike console_text, this passes no flags, so best-fit and default characters are accepted.
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // bytes counts the terminator: 0 is a failure and 1 an empty result.
    if (bytes <= 1) {
        return std::string();
    }
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes) - 1);
    return out;
}

namespace {

void append_hex(std::string &out, const char *prefix, unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%0*x", prefix, digits, value);
    out += text;
}

bool is_control(unsigned code) {
    // C0 controls, DEL and the C1 range 0x80 to 0x9F.
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

void append_control(std::string &out, unsigned code) {
    switch (code) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // For example, code 0x1B becomes "\x1b".
            append_hex(out, "\\x", code, 2);
            break;
    }
}

// The ANSI form of one character (one or two UTF-16 units); false when the code page has no
// exact form for it (a best fit or the default character would change what is shown).
bool ansi_form(const wchar_t *units, int count, std::string &out) {
    char bytes[8];
    int length = exact_ansi_form(units, count, bytes, sizeof bytes);
    if (length == 0) {
        return false;
    }
    out.append(bytes, static_cast<size_t>(length));
    return true;
}

}  // namespace

std::string console_text(const wchar_t *text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (const wchar_t *at = text; *at != L'\0';) {
        unsigned code = static_cast<unsigned>(*at);
        if (is_control(code)) {
            append_control(out, code);
            ++at;
            continue;
        }
        // A high surrogate followed by a low one is one character; a lone surrogate is converted
        // alone.
        int count = IS_HIGH_SURROGATE(at[0]) && IS_LOW_SURROGATE(at[1]) ? 2 : 1;
        if (!ansi_form(at, count, out)) {
            if (count == 2) {
                // Rebuilds the code point, for example D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600, printed as "\U0001f600".
                unsigned full = 0x10000 + ((code - 0xD800) << 10) + (at[1] - 0xDC00);
                append_hex(out, "\\U", full, 8);
            } else {
                append_hex(out, "\\u", code, 4);
            }
        }
        at += count;
    }
    return out;
}

std::string console_text(const char *text) {
    if (text == nullptr || *text == '\0') {
        return std::string();
    }
    std::wstring wide;
    // Valid ANSI text goes through UTF-16 so that each character is escaped by the same rules as
    // wide text.
    if (wide_from_ansi(text, &wide)) {
        return console_text(wide.c_str());
    }
    // Not valid in the code page: plain ASCII stays, every other byte is escaped.
    std::string out;
    for (const char *at = text; *at != '\0'; ++at) {
        unsigned byte = static_cast<unsigned char>(*at);
        if (is_control(byte)) {
            append_control(out, byte);
        } else if (byte >= 0x80) {
            append_hex(out, "\\x", byte, 2);
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}
