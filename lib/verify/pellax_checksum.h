/* Signed checksum lists (SHA256SUMS and its kin): the records a caller sees while one is
 * checked. The list's signature is verified first; only a list with a good signature has its
 * entries checked, each reported to the caller as it is done. */
#ifndef PELLAX_CHECKSUM_H
#define PELLAX_CHECKSUM_H

#include "pellax_iobuf.h"
#include "pellax_verdict.h"

PELLAX_EXTERN_C_BEGIN

/* The largest list read: a release list is a few kilobytes; this is room for some 40,000
 * entries while the memory a hostile list can take stays small. */
#define PELLAX_CHECKSUM_LIST_LIMIT (4ul * 1024ul * 1024ul)

/* What the caller's open_entry found for a name. */
typedef enum PELLAX_ENTRY_OPEN {
    PELLAX_ENTRY_OPENED = 0,      /* *handle is open for the host's fread and fclose slots */
    PELLAX_ENTRY_NOT_THERE = 1,   /* no such file: skipped, not a failure */
    PELLAX_ENTRY_NOT_REGULAR = 2, /* a folder, device, FIFO, ...: never read */
    PELLAX_ENTRY_LEAVES = 3,      /* a link that leads out of the list's folder */
    PELLAX_ENTRY_UNREADABLE = 4   /* there, but it cannot be opened */
} PELLAX_ENTRY_OPEN;

/* What one line of a list came to. */
typedef enum PELLAX_ENTRY_OUTCOME {
    PELLAX_ENTRY_PASSED = 1, /* the file's digest is the listed one */
    PELLAX_ENTRY_FAILED = 2, /* the cause says why: another digest, refused, unreadable, ... */
    PELLAX_ENTRY_ABSENT = 3  /* the listed file is not there */
} PELLAX_ENTRY_OUTCOME;

/* One entry, handed to the caller's report_entry; valid during that call only. */
typedef struct PELLAX_CHECKSUM_ENTRY {
    PX_ULONG size;
    PX_UINT32 line;    /* 1 for the first line of the (signed) text */
    const char *name;  /* as listed, escapes undone; terminated; "" when the line names none */
    PX_ULONG name_len; /* a name may hold a line feed (escaped) but never a zero byte */
    int digest_type;   /* the OpenPGP hash number the line gives; 0 when it gives none */
    int outcome;       /* PELLAX_ENTRY_* */
    int cause;         /* PELLAX_CAUSE_*; NONE exactly when passed */
} PELLAX_CHECKSUM_ENTRY;

/* Opens the file a safe name names, relative to the list's folder (the library has refused
 * absolute names, drive letters and ".." parts before). Returns a PELLAX_ENTRY_OPEN value. */
typedef int (*PELLAX_OPEN_ENTRY_FUNC)(void *user, const char *name, void **handle);
typedef void (*PELLAX_REPORT_ENTRY_FUNC)(void *user, const PELLAX_CHECKSUM_ENTRY *entry);

typedef struct PELLAX_CHECKSUM_HOOKS {
    PX_ULONG size; /* sizeof(PELLAX_CHECKSUM_HOOKS) */
    void *user;    /* handed back to both functions */
    PELLAX_OPEN_ENTRY_FUNC open_entry;
    PELLAX_REPORT_ENTRY_FUNC report_entry;
} PELLAX_CHECKSUM_HOOKS;

/* What a list came to as a whole. */
typedef struct PELLAX_CHECKSUM_SUMMARY {
    PX_ULONG size;    /* sizeof(PELLAX_CHECKSUM_SUMMARY) */
    int clear_signed; /* 1: the list is a clear-signed message */
    PX_UINT32 passed; /* entries reported PASSED, FAILED and ABSENT */
    PX_UINT32 failed;
    PX_UINT32 absent;
    /* With a good signature: NONE when some entry was checked, else NOTHING_PRESENT (every
     * listed file absent) or EMPTY_LIST (no entry at all); both prove nothing. */
    int cause;
} PELLAX_CHECKSUM_SUMMARY;

/* An entry's cause as people read it ("Cause: ..."; empty for a passed entry), e.g. "Cause: its
 * SHA256 digest is not the listed one.". 0; 201 for null pointers; 4 when size is too small. */
PELLAX_ERROR_CODE pellax_entry_text(const PELLAX_PLT_FUNCS *plt, const PELLAX_CHECKSUM_ENTRY *entry,
                                    char *text, PX_ULONG size);

PELLAX_EXTERN_C_END

#endif
