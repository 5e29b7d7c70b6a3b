/*
 * Turns raw names, times and fingerprints into the text the JSON results carry. Utf8SequenceLength
 * checks one sequence at a time, and ValidUtf8 walks a text with it, replacing each byte that
 * starts no valid sequence. PutName puts the cleaned text in a field and, only when something was
 * replaced, adds the exact bytes as hex. Rfc3339 and FingerprintHex format values with no library
 * call besides snprintf.
 */
#include "json_names.h"

#include <cstdint>
#include <cstdio>

namespace report {

namespace {

const char kLowerDigits[] = "0123456789abcdef";
const char kUpperDigits[] = "0123456789ABCDEF";
const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Two digits per byte, high nibble first: the byte 0xAB gives "ab" with the lower-case table and
// "AB" with the upper-case one.
std::string Hex(const unsigned char *bytes, size_t length, const char *digits) {
    std::string text;
    text.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace

size_t Utf8SequenceLength(const std::string &text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // ASCII is always one byte. Leads 0x80 to 0xC1 and 0xF5 up start nothing valid: continuation
    // bytes, or leads that could only encode overlong forms or values above U+10FFFF.
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    std::uint32_t code = 0;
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
    // A sequence cut short by the end of the text is not valid: "\xE2\x82" at the end gives 0
    // here.
    if (length > text.size() - at) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by length. "\xE0\x80\x80" decodes to 0, below 0x800, so it is an overlong form and
    // gives 0; "\xED\xA0\x80" decodes to 0xD800, a surrogate, and gives 0 too.
    static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

std::string ValidUtf8(const std::string &text, bool *valid) {
    std::string out;
    out.reserve(text.size());
    *valid = true;
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            out += kReplacement;
            *valid = false;
            // Only one byte is skipped, so the next byte is tried as a lead of its own: a cut-off
            // "\xE2\x82" becomes two U+FFFD, not one.
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

void PutName(Json &object, const std::string &field, const std::string &name) {
    bool valid = true;
    object[field] = ValidUtf8(name, &valid);
    if (!valid) {
        // The hex is of the name as given, not of the cleaned text, so the exact bytes can be
        // recovered.
        object[field + "_hex"] =
            Hex(reinterpret_cast<const unsigned char *>(name.data()), name.size(), kLowerDigits);
    }
}

std::string Rfc3339(PX_UINT32 seconds) {
    // Days to a date of the proleptic Gregorian calendar, counted in 400-year eras from
    // 0000-03-01 so that the leap day ends each year.
    const std::int64_t days = seconds / 86400 + 719468;
    const std::int64_t era = days / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    const std::uint32_t of_day = seconds % 86400;
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02u:%02u:%02uZ", static_cast<int>(year),
             static_cast<int>(month), static_cast<int>(day), static_cast<unsigned>(of_day / 3600),
             static_cast<unsigned>(of_day / 60 % 60), static_cast<unsigned>(of_day % 60));
    return text;
}

std::string FingerprintHex(const PX_BYTE *bytes, PX_ULONG length) {
    // A length of 0 also gives "", as Hex then writes no digits.
    return bytes == nullptr ? std::string() : Hex(bytes, length, kUpperDigits);
}

}  // namespace report
