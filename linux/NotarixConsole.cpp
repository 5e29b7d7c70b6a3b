/*
 * Routes all of the program's console lines and JSON results. A thread that has a HeldOutput
 * installed through HoldOutput collects its lines and results there until Release sends them on.
 * Otherwise lines go out clear of the progress line, and results go through one shared JSON
 * writer. With --json on, PrintMsg turns [ERROR] and [FAIL] lines into error results, drops other
 * bracketed lines and prints untagged ones. The file also formats fingerprints and outcomes,
 * tallies outcomes into an exit status, and escapes names before they are shown.
 */
#include "NotarixConsole.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "NotarixProgress.h"
#include "pellax_err.h"
#include "vsnprintf_s.h"

namespace {

bool s_json = false;
// Where this thread's output is held; null: it goes out.
thread_local HeldOutput *t_held = nullptr;

void PutConsoleLine(const std::string &line) {
    if (t_held != nullptr) {
        t_held->Add(line);
        return;
    }
    PutLineClearOfProgress(line);
}

// Built on first use; it writes through PutConsoleLine, so its lines are held too while a hold is
// active.
report::JsonLines &JsonOut() {
    static report::JsonLines lines(PutConsoleLine);
    return lines;
}

bool StartsWith(const std::string &text, const char *head) {
    return text.compare(0, strlen(head), head) == 0;
}

// A console line as it goes out with --json.
void PutJsonMode(const std::string &line) {
    // For example, "[FAIL]:Invalid Signature..." becomes an error result with the text "Invalid
    // Signature...". A [PASS] line prints nothing in this mode.
    for (const char *tag : {"[ERROR]:", "[FAIL]:"}) {
        if (StartsWith(line, tag)) {
            EmitResult(report::ErrorResult(line.substr(strlen(tag))));
            return;
        }
    }
    if (!StartsWith(line, "[")) {
        PutConsoleLine(line);
    }
}

}  // namespace

void SetJsonOutput(bool on) {
    s_json = on;
}

bool JsonOutput() {
    return s_json;
}

void EmitResult(const report::Json &result) {
    if (t_held != nullptr) {
        t_held->Add(result);
        return;
    }
    JsonOut().Emit(result);
}

// EmitResult and PutConsoleLine check t_held again, so releasing while another hold is active
// passes the items on to that hold.
void HeldOutput::Release() {
    for (const Item &item : items_) {
        if (item.json) {
            EmitResult(item.result);
        } else {
            PutConsoleLine(item.line);
        }
    }
    items_.clear();
}

// Saves the target that was active before, and the destructor restores it, so holds nest.
HoldOutput::HoldOutput(HeldOutput &held) : outer_(t_held) {
    t_held = &held;
}

HoldOutput::~HoldOutput() {
    t_held = outer_;
}

void EmitSummary(int exit_status) {
    JsonOut().Summary(exit_status);
}

void PrintNamedError(const std::string &text, const std::string &name) {
    // Only the first %s is filled. The console gets the escaped name; JSON gets the raw name plus
    // a "file" field.
    const size_t at = text.find("%s");
    const auto filled = [&](const std::string &shown) {
        return at == std::string::npos ? text : text.substr(0, at) + shown + text.substr(at + 2);
    };
    if (!s_json) {
        PrintMsg("[ERROR]:%s", filled(ShownName(name)).c_str());
        return;
    }
    report::Json result = report::ErrorResult(filled(name));
    report::PutName(result, "file", name);
    EmitResult(result);
}

void PrintMsg(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // The first vsnprintf uses up its va_list, so it measures with a copy and formats from args.
    // For example, "%s" with "ab" needs 2, so the buffer is 3. A line whose allocation or
    // formatting fails is dropped without a word.
    va_copy(measure, args);
    const int needed = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed >= 0) {
        const size_t size = static_cast<size_t>(needed) + 1;
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
        if (buffer != nullptr && vsnprintf_s(buffer.get(), size, size - 1, format, args) >= 0) {
            if (s_json) {
                PutJsonMode(buffer.get());
            } else {
                PutConsoleLine(buffer.get());
            }
        }
    }
    va_end(args);
}

// Writes exactly two characters at position and no terminator; the caller sizes the buffer.
void toHexString(char *buffer, size_t position, PX_BYTE byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    buffer[position] = kDigits[byte >> 4];
    buffer[position + 1] = kDigits[byte & 0x0F];
}

std::string FingerprintText(const PX_BYTE *bytes, PX_ULONG length) {
    std::string text;
    text.reserve(2 * length + length / 4);
    for (PX_ULONG i = 0; i < length; ++i) {
        char digits[2];
        toHexString(digits, 0, bytes[i]);
        text.append(digits, 2);
        // For example, 6 bytes give "AABBCCDD EEFF", and 8 bytes end without a trailing space.
        if ((i + 1) % 4 == 0 && i + 1 < length) {
            text += ' ';
        }
    }
    return text;
}

void PrintOutcome(const VerifyOutcome &outcome) {
    if (s_json) {
        EmitResult(outcome.result);
        return;
    }
    const std::string shown = ShownName(outcome.signature);
    const std::string cause = outcome.cause.empty() ? "" : " " + outcome.cause;
    // A nonzero code wins over the verdict; only a verdict of 1 counts as good.
    if (outcome.code != 0) {
        PrintMsg("[FAIL]:Verify signature error. File path: %s%s", shown.c_str(), cause.c_str());
    } else if (outcome.verdict != 1) {
        PrintMsg("[FAIL]:Invalid Signature. File path: %s.%s", shown.c_str(), cause.c_str());
    } else if (outcome.fingerprint.empty()) {
        PrintMsg("[PASS]:Good Signature. File path: %s.", shown.c_str());
    } else {
        PrintMsg("[PASS]:Good Signature. File path: %s, Public key fingerprint: %s.", shown.c_str(),
                 outcome.fingerprint.c_str());
    }
}

void RunTally::Add(const VerifyOutcome &outcome) {
    if (outcome.code != 0) {
        CountOne(problems);
    } else if (outcome.verdict == 1) {
        CountOne(passed);
    } else {
        CountOne(invalid);
    }
}

// For example, passed 3 and invalid 1 give 1; passed 0 and problems 2 give 2.
int RunTally::ExitStatus() const {
    if (problems == 0 && invalid == 0) {
        return 0;
    }
    return passed == 0 ? 2 : 1;
}

namespace {

// Length of the valid UTF-8 sequence at text[at] that may be shown as it is, 0 when there is
// none.
size_t Utf8Length(const std::string &text, size_t at) {
    const size_t length = report::Utf8SequenceLength(text, at);
    // C1 control characters (U+0080 to U+009F): some terminals act on them.
    if (length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
        static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
        return 0;
    }
    return length;
}

void AppendEscaped(std::string &out, unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    switch (byte) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            // Any other byte, DEL included, becomes a hex escape, for example 0x1B becomes "\x1b".
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0F];
    }
}

}  // namespace

std::string ShownName(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    // Printable ASCII and valid UTF-8 stay as they are; every other byte is escaped on its own.
    // For example, "a\nb" shows as "a\nb" with a literal backslash, and a lone 0xFF shows as
    // "\xff".
    for (size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += text[at++];
            continue;
        }
        const size_t length = byte >= 0x80 ? Utf8Length(text, at) : 0;
        if (length == 0) {
            AppendEscaped(out, byte);
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}
