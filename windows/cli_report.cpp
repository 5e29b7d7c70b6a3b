/*
 * Sends the command line's results either to the console or, with --json, as JSON Lines.
 * set_json_output sets the mode for the run and resets the count of emitted results. say and
 * say_error choose the path: the console line, with names shown through console_text, or a result
 * carrying the UTF-8 name. emit_result counts every JSON line, so a caller can tell whether a
 * refused run has said anything before the summary is written.
 */
#include "cli_report.h"

#include <windows.h>

#include <cstdio>

#include "code_page.h"
#include "console.h"

namespace {

bool s_json = false;
unsigned long s_emitted = 0;

report::JsonLines &json_lines() {
    // Built on first use; each line is written raw with a "\n" added.
    static report::JsonLines lines([](const std::string &line) { console_write_raw(line + "\n"); });
    return lines;
}

// "[ERR]:Text.\r\n" -> "Text.": the tag, a ":" after it and the line ends go.
std::string without_tag(const std::string &line) {
    // "[WARN]: Input params is too long.\r\n" gives "Input params is too long.". A leading "["
    // with no "]" keeps the whole line, and a line without a tag loses only its leading ':' or
    // spaces and its line end.
    size_t start = 0;
    if (line.compare(0, 1, "[") == 0) {
        const size_t close = line.find(']');
        start = close == std::string::npos ? 0 : close + 1;
    }
    while (start < line.size() && (line[start] == ':' || line[start] == ' ')) {
        ++start;
    }
    size_t end = line.size();
    while (end > start && (line[end - 1] == '\r' || line[end - 1] == '\n')) {
        --end;
    }
    return line.substr(start, end - start);
}

std::string filled(const std::string &line, const std::string &name) {
    const size_t at = line.find("%s");
    // Only the first "%s" is replaced: "File %s." with "a.txt" gives "File a.txt.", and a line
    // without "%s" is returned unchanged.
    return at == std::string::npos ? line : line.substr(0, at) + name + line.substr(at + 2);
}

// UTF-16 to UTF-8, an unpaired surrogate as the three bytes it would have (no valid UTF-8).
std::string utf8_of(const std::wstring &text) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        unsigned code = static_cast<unsigned>(text[at]);
        if (IS_HIGH_SURROGATE(text[at]) && at + 1 < text.size() && IS_LOW_SURROGATE(text[at + 1])) {
            code =
                0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned>(text[at + 1]) - 0xDC00);
            ++at;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace

void set_json_output(bool on) {
    s_json = on;
    s_emitted = 0;
    console_silence(on);
}

bool json_output() {
    return s_json;
}

void emit_result(const report::Json &result) {
    ++s_emitted;
    json_lines().Emit(result);
}

void emit_summary(int exit_code) {
    // Only the low byte is kept, as a shell sees the exit code: -1 becomes 255.
    json_lines().Summary(exit_code & 0xFF);
}

unsigned long emitted_results() {
    return s_emitted;
}

std::string json_name(const std::wstring &name) {
    return utf8_of(name);
}

std::string json_name(const char *ansi) {
    std::wstring wide;
    if (ansi == nullptr) {
        return std::string();
    }
    // When the ANSI name has no wide form, its bytes are passed on unchanged.
    return wide_from_ansi(ansi, &wide) ? utf8_of(wide) : std::string(ansi);
}

void say_error(const std::string &line, const std::wstring &name, bool names_file) {
    if (!s_json) {
        console_print("%s", filled(line, console_text(name.c_str())).c_str());
        return;
    }
    report::Json result = report::ErrorResult(without_tag(filled(line, json_name(name))));
    if (names_file) {
        report::PutName(result, "file", json_name(name));
    }
    emit_result(result);
}

void say(const std::string &line, const report::Json &result) {
    if (!s_json) {
        console_print("%s", line.c_str());
    } else if (!result.is_null()) {
        emit_result(result);
    }
}
