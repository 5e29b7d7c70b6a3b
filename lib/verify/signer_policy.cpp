/*
 * Edits a signer policy and parses fingerprint text for it. Pinning checks every input before it
 * allocates, and it replaces the policy's old pin array only once the new one is fully built.
 * Releasing frees the pins and puts the policy back to its defaults, no pins and a threshold of 1.
 */
#include "signer_policy.h"

#include "pellax_common.h"
#include "pellax_log.h"
#include "pellax_verdict.h"

namespace {

const char kModule[] = "signer_policy";

}  // namespace

PELLAX_ERROR_CODE pellax_policy_pin(const PELLAX_PLT_FUNCS *plt, PELLAX_SIGNER_POLICY *policy,
                                    const PX_BYTE *const *fingerprints, const PX_ULONG *lengths,
                                    PX_ULONG count) {
    // Every entry is checked before anything is allocated, so a bad entry leaves the policy
    // unchanged.
    if (count != 0 && (fingerprints == nullptr || lengths == nullptr)) {
        return PELLAX_ERR_PARAM;
    }
    for (PX_ULONG i = 0; i < count; ++i) {
        if (fingerprints[i] == nullptr) {
            return PELLAX_ERR_PARAM;
        }
        if (lengths[i] != PELLAX_FINGERPRINT_LEN && lengths[i] != PELLAX_FINGERPRINT_MAX) {
            PX_LOG_ERROR(plt, PELLAX_ERR_ARG_VALUE, "A pinned fingerprint of %lu octets.",
                         lengths[i]);
            return PELLAX_ERR_ARG_VALUE;
        }
    }
    PELLAX_PINNED_SIGNER *pins = nullptr;
    if (count != 0) {
        // Guards the multiplication count * sizeof *pins against overflow.
        if (count > static_cast<PX_ULONG>(-1) / sizeof *pins) {
            return PELLAX_ERR_ALLOC;
        }
        pins = static_cast<PELLAX_PINNED_SIGNER *>(
            pellax_malloc_zeroed(&plt->sys, count * sizeof *pins));
        if (pins == nullptr) {
            PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%lx.",
                         count * static_cast<PX_ULONG>(sizeof *pins));
            return PELLAX_ERR_ALLOC;
        }
        for (PX_ULONG i = 0; i < count; ++i) {
            pellax_memcpy_s(&plt->sys, pins[i].fingerprint, sizeof pins[i].fingerprint,
                            fingerprints[i], lengths[i]);
            pins[i].length = lengths[i];
        }
    }
    // The old array is freed only after the new one exists; a count of 0 clears the pins and
    // leaves pins null.
    if (policy->pins != nullptr) {
        pellax_free(&plt->sys, policy->pins);
    }
    policy->pins = pins;
    policy->pin_count = count;
    PX_LOG_INFO(plt, PELLAX_OK, "%lu pinned signers.", count);
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_policy_threshold(PELLAX_SIGNER_POLICY *policy, PX_UINT32 required) {
    // The range runs from 1 to PELLAX_MAX_CHECKED_SIGNATURES; 0 is refused here even though the
    // policy itself reads 0 as 1.
    if (required < 1 || required > PELLAX_MAX_CHECKED_SIGNATURES) {
        return PELLAX_ERR_ARG_VALUE;
    }
    policy->required = required;
    return PELLAX_OK;
}

void pellax_policy_release(const PELLAX_PLT_FUNCS *plt, PELLAX_SIGNER_POLICY *policy) {
    if (policy->pins != nullptr) {
        pellax_free(&plt->sys, policy->pins);
    }
    policy->pins = nullptr;
    policy->pin_count = 0;
    // Back to the default: one good signature.
    policy->required = 1;
}

// Accepts leading spaces, an optional 0x or 0X, and spaces between any digits. Exactly twice
// PELLAX_FINGERPRINT_LEN or twice PELLAX_FINGERPRINT_MAX hex digits are needed.
PELLAX_ERROR_CODE pellax_parse_fingerprint(const char *text, PX_BYTE out[PELLAX_FINGERPRINT_MAX],
                                           PX_ULONG *len) {
    if (text == nullptr || out == nullptr || len == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    const char *at = text;
    while (*at == ' ') {
        ++at;
    }
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
        at += 2;
    }
    PX_BYTE octets[PELLAX_FINGERPRINT_MAX] = {};
    PX_ULONG digits = 0;
    for (; *at != '\0'; ++at) {
        if (*at == ' ') {
            continue;
        }
        const int value = pellax_common_hex_value(static_cast<unsigned char>(*at));
        // The count is checked before the write, so one digit too many is refused instead of
        // written past octets.
        if (value < 0 || digits == 2 * PELLAX_FINGERPRINT_MAX) {
            return PELLAX_ERR_ARG_VALUE;
        }
        // Two digits fill one octet, high nibble first. Example: "3F" gives 0x03 after the first
        // digit and 0x3F after the second.
        octets[digits / 2] = static_cast<PX_BYTE>(octets[digits / 2] << 4 | value);
        ++digits;
    }
    if (digits != 2 * PELLAX_FINGERPRINT_LEN && digits != 2 * PELLAX_FINGERPRINT_MAX) {
        return PELLAX_ERR_ARG_VALUE;
    }
    // out and *len are written only when parsing succeeds.
    for (PX_ULONG i = 0; i < digits / 2; ++i) {
        out[i] = octets[i];
    }
    *len = digits / 2;
    return PELLAX_OK;
}
