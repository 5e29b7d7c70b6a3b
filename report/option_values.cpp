/*
 * Reads the whole-number values of options and says why one is refused. ReadWholeNumber sorts a
 * text into one of five outcomes, and RefusedSignatureCount turns each refusal into the reason
 * text shown for the signature count.
 */
#include "option_values.h"

#include "pellax_verdict.h"

namespace report {

WholeNumber ReadWholeNumber(const char *text, unsigned long largest, unsigned long *value) {
    // Only a minus before a digit counts as negative: "-x" and "+3" are not whole numbers, and ""
    // is not either.
    if (text[0] == '-' && text[1] >= '0' && text[1] <= '9') {
        return WholeNumber::kNegative;
    }
    unsigned long read = 0;
    bool digits = text[0] != '\0';
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            digits = false;
            break;
        }
        // Past the largest value there is no need to read on: the value is refused.
        read = read > largest ? read : read * 10 + static_cast<unsigned long>(*c - '0');
    }
    if (!digits) {
        return WholeNumber::kNotWhole;
    }
    if (read == 0) {
        return WholeNumber::kZero;
    }
    if (read > largest) {
        return WholeNumber::kTooLarge;
    }
    *value = read;
    return WholeNumber::kTaken;
}

// Returns null and sets *count only when the value is taken; otherwise *count is left as it was
// and the reason is returned.
const char *RefusedSignatureCount(const char *text, PX_UINT32 *count) {
    unsigned long value = 0;
    switch (ReadWholeNumber(text, PELLAX_MAX_CHECKED_SIGNATURES, &value)) {
        case WholeNumber::kNegative:
            return "a negative number of signatures means nothing";
        case WholeNumber::kNotWhole:
            return "it is not a whole number";
        case WholeNumber::kZero:
            return "0 would let a file pass without any good signature";
        case WholeNumber::kTooLarge:
            return "no more than 32 signatures of one file are checked";
        case WholeNumber::kTaken:
            break;
    }
    *count = static_cast<PX_UINT32>(value);
    return nullptr;
}

}  // namespace report
