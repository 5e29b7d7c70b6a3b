// One (signed file, signature file) pair of a verification job, with what verifying it found.
// Paths are kept in the ANSI code page, the form the library and the file stream take.
#ifndef NOTARIX_VERIFY_ENTRY_H
#define NOTARIX_VERIFY_ENTRY_H

#include <cstdint>
#include <string>

#include "pellax_types.h"
#include "win_path.h"

constexpr int ENTRY_FINGERPRINT_BYTES = 32;
constexpr int ENTRY_MESSAGE_CHARS = 200;
// Room for the library's longest cause text with space to spare: its wording may grow.
constexpr int ENTRY_CAUSE_CHARS = 256;

// verify_entry::result; INFO is a note that changes no outcome (a listed file not present)
enum { ENTRY_NOT_DECIDED = 0, ENTRY_GOOD = 1, ENTRY_WARNING = 2, ENTRY_FAILED = 3, ENTRY_INFO = 4 };

// verify_entry::kind
enum {
    ENTRY_KIND_PAIR = 0,  // a signed file and its signature
    ENTRY_KIND_LIST = 1   // a checksum list (source_path) and its detached signature, if any
};

struct verify_entry {
    int32_t id;  // the list row's item data in the dialog, 0 on the command line
    int32_t kind;
    char source_path[JOB_PATH_CHARS];
    // Empty for a list without a detached signature: it is clear-signed, or not signed at all.
    char signature_path[JOB_PATH_CHARS];
    int32_t progress;  // 100 once verified
    int32_t result;
    PX_BYTE fingerprint[ENTRY_FINGERPRINT_BYTES];
    PX_ULONG fingerprint_len;
    wchar_t message[ENTRY_MESSAGE_CHARS];
    // Why the signature is not good, as the library words it for people ("Cause: ...", ASCII);
    // empty for a good signature and when no verdict was reached.
    char cause[ENTRY_CAUSE_CHARS];
};

// One report of a list as the front ends show it.
struct checksum_report {
    int32_t result;     // ENTRY_GOOD, ENTRY_FAILED or ENTRY_INFO
    std::wstring name;  // as listed; the list's name for a line naming none or the list's own
    // Where it was looked for: the list's folder and the name; an unsafe name as listed (never
    // joined); the list's path for a line naming none and for the list's own failure.
    std::wstring path;
    std::string cause;    // "Cause: ..." for a failure, else empty
    int cause_code = 0;   // PELLAX_CAUSE_* of a failure
    int digest_type = 0;  // the entry's hash (OpenPGP number), 0 when none
    PX_UINT32 line = 0;   // its line in the list, 0 for none
};

#endif
