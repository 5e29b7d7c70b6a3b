#include "option_values.h"

#include "pellax_verdict.h"

namespace report {

const char *RefusedSignatureCount(const char *text, PX_UINT32 *count) {
    if (text[0] == '-' && text[1] >= '0' && text[1] <= '9') {
        return "a negative number of signatures means nothing";
    }
    unsigned long value = 0;
    bool digits = text[0] != '\0';
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            digits = false;
            break;
        }
        // Past the largest count there is no need to read on: the value is refused.
        value = value > PELLAX_MAX_CHECKED_SIGNATURES ? value : value * 10 + (*c - '0');
    }
    if (!digits) {
        return "it is not a whole number";
    }
    if (value == 0) {
        return "0 would let a file pass without any good signature";
    }
    if (value > PELLAX_MAX_CHECKED_SIGNATURES) {
        return "no more than 32 signatures of one file are checked";
    }
    *count = static_cast<PX_UINT32>(value);
    return nullptr;
}

}  // namespace report
