// Checking a signed checksum list (SHA256SUMS and its kin) on Windows: the list's signature
// first, then every file it names, opened relative to the list's folder and never outside it.
// Both modes use it: the command line prints a line per report, the dialog's worker adds a row.
#ifndef NOTARIX_CHECKSUM_RUN_H
#define NOTARIX_CHECKSUM_RUN_H

#include <string>

#include "pellax_vrf_old.h"
#include "verify_entry.h"
#include "verify_run.h"

// Where a list's entries are looked for.
struct entry_folder {
    std::wstring folder;      // as the list's path gives it: "" or ending in a separator
    std::wstring final_path;  // its final path (links and junctions resolved): the bound
};

// The folder of a list at an ANSI path. false when it has no wide form or cannot be opened.
bool open_entry_folder(const char *list_path, entry_folder *out);

// A name as listed (UTF-8 in practice; the ANSI code page when the bytes are no valid UTF-8).
std::wstring listed_name(const char *name, size_t length);

// The library's open_entry on Windows: the name joined to the folder. Refused without opening
// its data: a name holding ':' (an alternate data stream) or a folder, device (NUL, COM1, ...)
// or anything else that is no regular file (NOT_REGULAR); a name holding a character Windows
// cannot have in a name (UNREADABLE). Missing file or missing folder on the way: NOT_THERE.
// A file whose final path lies outside the folder's: LEAVES. OPENED with *handle a FILE* for
// the host's fread and fclose slots; null in every other case.
int open_list_entry(const entry_folder &folder, const char *name, void **handle);

// Told what a list came to; the base listens to nothing.
class checksum_listener {
  public:
    virtual ~checksum_listener() = default;
    // The list's signature verdict, in list (result, message, fingerprint, cause) and as the
    // library gave it: before the first report, or when the check is over.
    virtual void list_checked(const verify_entry &, const entry_answer &) {}
    // Every entry in list order; after them, one failure for the list itself when its signature
    // was good but no entry was checked (every listed file absent, or none listed).
    virtual void entry_checked(const checksum_report &) {}
    // True when the run is being stopped: the entries left are neither opened nor reported.
    virtual bool stopping() { return false; }
};

// Checks the list of a list entry like verify_one_entry checks a pair, telling listener as it
// goes. -1 with result 0 and a message, and no call of list_checked, when the list or its
// signature cannot be opened; otherwise list_checked is called once, and the answer is 0, or -1
// when the library failed (result 3). A failed signature's cause ends with "No entry of the list
// was checked.".
int verify_list_entry(PELLAX_VRF_CTX *ctx, verify_entry *entry, checksum_listener &listener);

// One entry of a job on an opened context: a pair with verify_one_entry, a list with
// verify_list_entry, telling listener (when given) as it goes.
// answer, when given, gets a pair's answer from the library.
int verify_job_entry(const verify_context &context, verify_entry *entry,
                     checksum_listener *listener = nullptr, entry_answer *answer = nullptr);

#endif
