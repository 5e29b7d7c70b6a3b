#include "NotarixConsole.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "vsnprintf_s.h"

void PrintMsg(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int needed = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed >= 0) {
        const size_t size = static_cast<size_t>(needed) + 1;
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
        if (buffer != nullptr && vsnprintf_s(buffer.get(), size, size - 1, format, args) >= 0) {
            puts(buffer.get());
        }
    }
    va_end(args);
}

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
        if ((i + 1) % 4 == 0 && i + 1 < length) {
            text += ' ';
        }
    }
    return text;
}

void PrintOutcome(const VerifyOutcome &outcome) {
    const std::string shown = ShownName(outcome.signature);
    const std::string cause = outcome.cause.empty() ? "" : " " + outcome.cause;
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

int RunTally::ExitStatus() const {
    if (problems == 0 && invalid == 0) {
        return 0;
    }
    return passed == 0 ? 2 : 1;
}

namespace {

// Length of the valid UTF-8 sequence at text[at], 0 when there is none. Overlong forms,
// surrogates and code points above U+10FFFF are not valid.
size_t Utf8Length(const std::string &text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned long code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    // C1 control characters: some terminals act on them.
    if (code >= 0x80 && code <= 0x9F) {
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
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0F];
    }
}

}  // namespace

std::string ShownName(const std::string &text) {
    std::string out;
    out.reserve(text.size());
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
