/*
 * Turns a verification verdict into words: a stable short name per cause for scripts, and a
 * one-line "Cause: ..." sentence for people. pellax_verdict_text checks its arguments and hands
 * any verdict that is not good to cause_text, which switches on the cause and fills the sentence
 * from the verdict's key id, dates and detail number. Dates come from seconds since 1970 through
 * civil_date; algorithm and revocation-reason names come from lookup tables, falling back to the
 * bare number. pellax_entry_text copies a checksum entry's fields into a temporary verdict, so
 * entries and lists share one formatter. Each piece is formatted into a fixed-size buffer returned
 * by value, so nothing is allocated.
 */
#include "pellax_verdict.h"

#include <stddef.h>

#include "algorithm_names.h"
#include "pellax_checksum.h"
#include "pellax_crypto.h"
#include "pellax_packet.h"

namespace {

struct CauseEntry {
    int cause;
    const char *name;
};

// The stable names scripts read; the texts people read are in cause_text below.
constexpr CauseEntry kCauses[] = {
    {PELLAX_CAUSE_NONE, "good"},
    {PELLAX_CAUSE_BAD_SIGNATURE, "bad-signature"},
    {PELLAX_CAUSE_NO_KEY, "no-key"},
    {PELLAX_CAUSE_KEY_EXPIRED, "key-expired"},
    {PELLAX_CAUSE_KEY_REVOKED, "key-revoked"},
    {PELLAX_CAUSE_KEY_NEWER, "key-newer"},
    {PELLAX_CAUSE_SIG_FUTURE, "signature-in-future"},
    {PELLAX_CAUSE_SIG_EXPIRED, "signature-expired"},
    {PELLAX_CAUSE_WEAK_HASH, "weak-hash"},
    {PELLAX_CAUSE_UNSUPPORTED, "unsupported-algorithm"},
    {PELLAX_CAUSE_NO_SIGNATURE, "no-signature"},
    {PELLAX_CAUSE_TOO_MANY, "too-many-signatures"},
    {PELLAX_CAUSE_MALFORMED, "malformed-signature"},
    {PELLAX_CAUSE_NOT_SIGNED, "list-not-signed"},
    {PELLAX_CAUSE_LIST_TOO_LARGE, "list-too-large"},
    {PELLAX_CAUSE_BAD_CLEARTEXT, "malformed-clear-signed-text"},
    {PELLAX_CAUSE_NOTHING_PRESENT, "nothing-present"},
    {PELLAX_CAUSE_EMPTY_LIST, "empty-list"},
    {PELLAX_CAUSE_DIGEST_MISMATCH, "digest-mismatch"},
    {PELLAX_CAUSE_ABSENT, "absent"},
    {PELLAX_CAUSE_NOT_REGULAR, "not-a-regular-file"},
    {PELLAX_CAUSE_LEAVES_FOLDER, "leaves-folder"},
    {PELLAX_CAUSE_UNREADABLE, "unreadable"},
    {PELLAX_CAUSE_UNSAFE_NAME, "unsafe-path"},
    {PELLAX_CAUSE_NOT_AN_ENTRY, "not-an-entry"},
    {PELLAX_CAUSE_CRITICAL, "critical-subpacket"},
    {PELLAX_CAUSE_WEAK_KEY, "weak-key"},
    {PELLAX_CAUSE_NOT_PINNED, "not-pinned"},
    {PELLAX_CAUSE_BELOW_THRESHOLD, "below-threshold"},
};
// Only the count is checked: adding a cause without a row here fails the build, but a row named
// twice with one missing would not.
static_assert(sizeof kCauses / sizeof kCauses[0] == PELLAX_CAUSE_COUNT, "a name for every cause");

struct AlgorithmName {
    int number;
    const char *name;
};
// Revocation reason codes with names; any other code gets no name, and the caller then prints it
// as "reason %d".
constexpr AlgorithmName kReasons[] = {
    {PELLAX_REVOCATION_NO_REASON, "no reason given"},
    {PELLAX_REVOCATION_UNSPECIFIED, "no reason specified"},
    {PELLAX_REVOCATION_SUPERSEDED, "key superseded"},
    {PELLAX_REVOCATION_COMPROMISED, "key compromised"},
    {PELLAX_REVOCATION_RETIRED, "key retired"},
};

// Linear search; the first row with the number wins, and nullptr means the table has no name for
// it.
template <size_t N>
const char *name_of(const AlgorithmName (&table)[N], int number) {
    for (const AlgorithmName &entry : table) {
        if (entry.number == number) {
            return entry.name;
        }
    }
    return nullptr;
}

// nullptr when pellax_hash_info knows no hash of that number, so callers fall back to printing the
// number.
const char *hash_name(int number) {
    const PELLAX_HASH_INFO *hash = pellax_hash_info(number);
    return hash != nullptr ? hash->name : nullptr;
}

// A date of the proleptic Gregorian calendar from days since 1970-01-01.
void civil_date(int64_t days, int *year, unsigned *month, unsigned *day) {
    // Shifts the epoch to 0000-03-01, 719468 days earlier, so each year starts in March and a leap
    // day is the year's last day. Example: days 0 gives era 4, doe 135080, yoe 369, doy 306, mp
    // 10, so day 1, month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    // An era is a 400-year cycle of 146097 days; subtracting 146096 before dividing makes negative
    // day counts round down instead of toward zero.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // Year of the era, 0 to 399; the three divisions remove the leap days of every 4th, 100th and
    // 400th year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March: 0 is March and 11 is February, which is why months 1 and 2 belong
    // to the next year below.
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

struct Date {
    char text[16];
};

// Whole UTC days since 1970 from an unsigned 32-bit second count. The 10-character "YYYY-MM-DD"
// fits the 16 bytes; on a formatting failure the text is empty rather than partial.
Date date_of(const PELLAX_PLT_FUNCS *plt, PX_UINT32 seconds) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civil_date(seconds / 86400, &year, &month, &day);
    Date date{};
    if (pellax_snprintf_s(&plt->sys, date.text, sizeof date.text, sizeof date.text - 1,
                          "%04d-%02u-%02u", year, month, day) < 0) {
        date.text[0] = '\0';
    }
    return date;
}

// An algorithm or reason by name, or by number when the table has none.
struct Name {
    char text[32];
};

// known is copied as is; without it, unnamed is used as the format for number, e.g. "hash %d" with
// 99 gives "hash 99". A failure leaves the text empty.
Name name_or_number(const PELLAX_PLT_FUNCS *plt, const char *known, int number,
                    const char *unnamed) {
    Name name{};
    const int written = known != nullptr ? pellax_snprintf_s(&plt->sys, name.text, sizeof name.text,
                                                             sizeof name.text - 1, "%s", known)
                                         : pellax_snprintf_s(&plt->sys, name.text, sizeof name.text,
                                                             sizeof name.text - 1, unnamed, number);
    if (written < 0) {
        name.text[0] = '\0';
    }
    return name;
}

// Entries and lists use the same fields: detail names the digest, when the line.
int cause_text(const PELLAX_PLT_FUNCS *plt, const PELLAX_VERDICT *v, char *text, PX_ULONG size) {
    const PELLAX_SYS_API *sys = &plt->sys;
    // One byte is kept for the terminator; size must be at least 1, which pellax_verdict_text
    // ensures before calling.
    const PX_ULONG count = size - 1;
    // The 64-bit key id is held as two 32-bit halves and printed as 16 hex digits, high half
    // first.
    const PX_UINT32 hi = v->keyid[0];
    const PX_UINT32 lo = v->keyid[1];
    switch (v->cause) {
        case PELLAX_CAUSE_BAD_SIGNATURE:
            return pellax_snprintf_s(
                sys, text, size, count,
                "Cause: bad signature by key 0x%08X%08X: it does not match the file.", hi, lo);
        case PELLAX_CAUSE_NO_KEY:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: no key 0x%08X%08X in the key file.", hi, lo);
        case PELLAX_CAUSE_KEY_EXPIRED:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: key 0x%08X%08X had expired on %s when it signed on "
                                     "%s; the key file may be out of date.",
                                     hi, lo, date_of(plt, v->when).text,
                                     date_of(plt, v->signed_at).text);
        // For a revocation, detail holds the reason code and when holds the revocation date.
        case PELLAX_CAUSE_KEY_REVOKED:
            return pellax_snprintf_s(
                sys, text, size, count, "Cause: key 0x%08X%08X was revoked on %s (%s).", hi, lo,
                date_of(plt, v->when).text,
                name_or_number(plt, name_of(kReasons, v->detail), v->detail, "reason %d").text);
        case PELLAX_CAUSE_KEY_NEWER:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: key 0x%08X%08X was made on %s, after the signature "
                                     "of %s.",
                                     hi, lo, date_of(plt, v->when).text,
                                     date_of(plt, v->signed_at).text);
        case PELLAX_CAUSE_SIG_FUTURE:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: the signature is dated in the future (%s).",
                                     date_of(plt, v->signed_at).text);
        case PELLAX_CAUSE_SIG_EXPIRED:
            return pellax_snprintf_s(sys, text, size, count, "Cause: the signature expired on %s.",
                                     date_of(plt, v->when).text);
        case PELLAX_CAUSE_WEAK_HASH:
            return pellax_snprintf_s(
                sys, text, size, count,
                "Cause: the signature uses %s, which is refused as too weak.",
                name_or_number(plt, hash_name(v->detail), v->detail, "hash %d").text);
        case PELLAX_CAUSE_UNSUPPORTED:
            // detail_is_hash decides whether detail is read as a hash number or as the key's
            // algorithm number.
            if (v->detail_is_hash != 0) {
                return pellax_snprintf_s(
                    sys, text, size, count, "Cause: the hash %s is not supported.",
                    name_or_number(plt, hash_name(v->detail), v->detail, "number %d").text);
            }
            return pellax_snprintf_s(
                sys, text, size, count, "Cause: key 0x%08X%08X uses %s, which is not supported.",
                hi, lo,
                name_or_number(plt, pellax_key_algorithm_name(v->detail), v->detail, "algorithm %d")
                    .text);
        case PELLAX_CAUSE_NO_SIGNATURE:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: the signature file holds no signature.");
        case PELLAX_CAUSE_TOO_MANY:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: the signature file holds more than %u signatures by "
                                     "keys of the key file.",
                                     PELLAX_MAX_CHECKED_SIGNATURES);
        case PELLAX_CAUSE_MALFORMED:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: the signature file does not read as an OpenPGP "
                                     "signature.");
        case PELLAX_CAUSE_NOT_SIGNED:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: the checksum list is not signed: no .sig, .asc, .gpg "
                                     "or .sign file beside it, and it is not clear-signed.");
        // Integer division, so a limit that is not a whole number of MiB is shown rounded down.
        case PELLAX_CAUSE_LIST_TOO_LARGE:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: the checksum list is larger than %lu MiB.",
                                     PELLAX_CHECKSUM_LIST_LIMIT / (1024ul * 1024ul));
        case PELLAX_CAUSE_BAD_CLEARTEXT:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: the clear-signed text is malformed.");
        case PELLAX_CAUSE_NOTHING_PRESENT:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: no file the list names is present; nothing was "
                                     "proven.");
        case PELLAX_CAUSE_EMPTY_LIST:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: the list names no file; nothing was proven.");
        case PELLAX_CAUSE_DIGEST_MISMATCH:
            return pellax_snprintf_s(
                sys, text, size, count, "Cause: its %s digest does not match the list.",
                name_or_number(plt, hash_name(v->detail), v->detail, "hash %d").text);
        case PELLAX_CAUSE_ABSENT:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: the file is not there; skipped.");
        case PELLAX_CAUSE_NOT_REGULAR:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: it is not a regular file (a folder, a device or a "
                                     "FIFO); it was not read.");
        case PELLAX_CAUSE_LEAVES_FOLDER:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: it is a link that leads out of the list's folder; it "
                                     "was not read.");
        case PELLAX_CAUSE_UNREADABLE:
            return pellax_snprintf_s(sys, text, size, count, "Cause: the file could not be read.");
        case PELLAX_CAUSE_UNSAFE_NAME:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: the name is absolute, holds a drive letter or a "
                                     "\"..\" part; it was not opened.");
        // Here when carries the list's line number, not a date; pellax_entry_text puts the entry's
        // line there.
        case PELLAX_CAUSE_NOT_AN_ENTRY:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: line %u is neither a checksum entry nor a comment.",
                                     v->when);
        case PELLAX_CAUSE_CRITICAL:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: the signature by key 0x%08X%08X holds a critical "
                                     "subpacket (type %d) that is not understood; its signer "
                                     "said it must then not count.",
                                     hi, lo, v->detail);
        // detail 1 names the modulus; any other value gives the exponent text.
        case PELLAX_CAUSE_WEAK_KEY:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: key 0x%08X%08X is too weak to be trusted (%s).", hi,
                                     lo,
                                     v->detail == 1 ? "its RSA modulus is under 1024 bits"
                                                    : "its RSA exponent is below 3 or even");
        case PELLAX_CAUSE_NOT_PINNED:
            return pellax_snprintf_s(sys, text, size, count,
                                     "Cause: signed by key 0x%08X%08X, which is not a pinned "
                                     "signer.",
                                     hi, lo);
        case PELLAX_CAUSE_BELOW_THRESHOLD:
            // when and detail carry the counts, so that a caller of the older verdict size
            // gets the same text.
            return pellax_snprintf_s(sys, text, size, count, "Cause: %u of %d required signatures.",
                                     v->when, v->detail);
        // Also reached for PELLAX_CAUSE_NONE, which has no case: the text is empty and 0 is
        // returned as success.
        default:
            text[0] = '\0';
            return 0;
    }
}

}  // namespace

// Zeroes every field except size, which is read before the reset and put back afterwards.
void pellax_verdict_reset(PELLAX_VERDICT *verdict) {
    const PX_ULONG size = verdict->size;
    *verdict = PELLAX_VERDICT{};
    verdict->size = size;
}

// Never returns null: a number with no row gives "unknown", so the result can go straight into a
// log format.
const char *pellax_cause_name(int cause) {
    for (const CauseEntry &entry : kCauses) {
        if (entry.cause == cause) {
            return entry.name;
        }
    }
    return "unknown";
}

// Only the signature algorithms listed get a label; every other number gives nullptr.
const char *pellax_key_algorithm_label(int algorithm) {
    switch (algorithm) {
        case PELLAX_PK_RSA:
        case 2:  // RSA encrypt-only: named for what it is, though it never signs
        case PELLAX_PK_RSA_SIGN:
        case PELLAX_PK_DSA:
        case PELLAX_PK_ECDSA:
        case PELLAX_PK_EDDSA:
        case PELLAX_PK_ED25519:
        case PELLAX_PK_ED448:
            return pellax_key_algorithm_name(algorithm);
        default:
            return nullptr;  // not a signature algorithm
    }
}

const char *pellax_hash_algorithm_label(int hash) {
    return hash_name(hash);
}

PELLAX_ERROR_CODE pellax_verdict_text(const PELLAX_PLT_FUNCS *plt, const PELLAX_VERDICT *verdict,
                                      char *text, PX_ULONG size) {
    // size 0 is refused because cause_text writes text[0] and computes size - 1.
    if (plt == nullptr || verdict == nullptr || text == nullptr || size == 0) {
        return PELLAX_ERR_PARAM;
    }
    // A good verdict has no cause, so its text is empty.
    if (verdict->result == 1) {
        text[0] = '\0';
        return PELLAX_OK;
    }
    // On failure the buffer is emptied so that no partial sentence is left for the caller.
    if (cause_text(plt, verdict, text, size) < 0) {
        text[0] = '\0';
        return PELLAX_ERR_BUFFER_SHORT;
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_entry_text(const PELLAX_PLT_FUNCS *plt, const PELLAX_CHECKSUM_ENTRY *entry,
                                    char *text, PX_ULONG size) {
    // plt, text and size are checked by pellax_verdict_text; only entry is checked here.
    if (entry == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    PELLAX_VERDICT verdict{};
    // Only a passed entry counts as good, which yields an empty text; every other outcome is
    // described by its cause.
    verdict.result = entry->outcome == PELLAX_ENTRY_PASSED ? 1 : 0;
    verdict.cause = entry->cause;
    // The digest type is the detail, so DIGEST_MISMATCH names the hash; detail_is_hash makes
    // UNSUPPORTED name a hash as well.
    verdict.detail = entry->digest_type;
    verdict.detail_is_hash = 1;
    // The line number goes in when, which NOT_AN_ENTRY prints.
    verdict.when = entry->line;
    return pellax_verdict_text(plt, &verdict, text, size);
}
