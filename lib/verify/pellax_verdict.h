/* What checking a detached signature found: good, or why not; and what a checksum list and its
 * entries came to. One table maps every cause to its stable name (for scripts) and its text
 * (for people); both front ends print that text. */
#ifndef PELLAX_VERDICT_H
#define PELLAX_VERDICT_H

#include <stddef.h>

#include "pellax_sys.h"

PELLAX_EXTERN_C_BEGIN

typedef enum PELLAX_CAUSE {
    PELLAX_CAUSE_NONE = 0,      /* the signature is good */
    PELLAX_CAUSE_BAD_SIGNATURE, /* it does not match the file */
    PELLAX_CAUSE_NO_KEY,        /* no key of the key file made it */
    PELLAX_CAUSE_KEY_EXPIRED,   /* the key had expired when it signed */
    PELLAX_CAUSE_KEY_REVOKED,   /* the key is revoked for the signature's date */
    PELLAX_CAUSE_KEY_NEWER,     /* the key was made after the signature */
    PELLAX_CAUSE_SIG_FUTURE,    /* the signature is dated in the future */
    PELLAX_CAUSE_SIG_EXPIRED,   /* the signature's own expiry has passed */
    PELLAX_CAUSE_WEAK_HASH,     /* a hash refused by policy (MD5) */
    PELLAX_CAUSE_UNSUPPORTED,   /* a hash or key algorithm the library does not compute */
    PELLAX_CAUSE_NO_SIGNATURE,  /* the signature file holds no signature */
    PELLAX_CAUSE_TOO_MANY,      /* more signatures by keys of the key file than are checked */
    PELLAX_CAUSE_MALFORMED,     /* the signature file does not read as OpenPGP data */
    /* Checksum lists: the list as a whole */
    PELLAX_CAUSE_NOT_SIGNED,      /* no signature beside the list, and it is not clear-signed */
    PELLAX_CAUSE_LIST_TOO_LARGE,  /* larger than PELLAX_CHECKSUM_LIST_LIMIT */
    PELLAX_CAUSE_BAD_CLEARTEXT,   /* a clear-signed message that breaks its framing */
    PELLAX_CAUSE_NOTHING_PRESENT, /* no file the list names is there */
    PELLAX_CAUSE_EMPTY_LIST,      /* the list names no file */
    /* Checksum lists: one entry */
    PELLAX_CAUSE_DIGEST_MISMATCH, /* the file's digest is not the listed one */
    PELLAX_CAUSE_ABSENT,          /* the listed file is not there (not a failure) */
    PELLAX_CAUSE_NOT_REGULAR,     /* a folder, device or FIFO: never read */
    PELLAX_CAUSE_LEAVES_FOLDER,   /* a link out of the list's folder: never read */
    PELLAX_CAUSE_UNREADABLE,      /* the file is there but could not be read */
    PELLAX_CAUSE_UNSAFE_NAME,     /* an absolute name, a drive letter or a ".." part */
    PELLAX_CAUSE_NOT_AN_ENTRY,    /* a line that is neither an entry nor a comment */
    /* Signatures again */
    PELLAX_CAUSE_CRITICAL, /* a critical subpacket the library does not understand (detail) */
    PELLAX_CAUSE_WEAK_KEY, /* the key is too weak to be trusted (RSA under 1024 bits, ...) */
    /* Signer policy */
    PELLAX_CAUSE_NOT_PINNED,      /* good, but by a key that is not a pinned signer */
    PELLAX_CAUSE_BELOW_THRESHOLD, /* fewer good distinct signers than required */
    PELLAX_CAUSE_COUNT
} PELLAX_CAUSE;

/* The most signatures by keys of the key file one signature file may hold. */
#define PELLAX_MAX_CHECKED_SIGNATURES 32u

/* One signature by a key of the key ring, as the verification judged it. */
typedef struct PELLAX_SIGNATURE_REPORT {
    int result;                 /* 1: good */
    int cause;                  /* PELLAX_CAUSE_*; NONE when good */
    int counted;                /* 0: set aside because its signer is not pinned */
    const PX_BYTE *fingerprint; /* the signer's primary key, owned by the key ring */
    PX_ULONG fingerprint_len;
    const PX_BYTE *key_fingerprint; /* the key that made it: the subkey where one did */
    PX_ULONG key_fingerprint_len;
    PX_UINT32 keyid[2]; /* as in the verdict: the key the cause speaks of */
    PX_UINT32 signed_at, when;
    int detail, detail_is_hash;
    int key_algorithm; /* OpenPGP numbers */
    int hash_algorithm;
} PELLAX_SIGNATURE_REPORT;

/* Filled by a verification; the caller sets size to sizeof(PELLAX_VERDICT) first, or to
 * PELLAX_VERDICT_V1_SIZE to get only the fields up to detail_is_hash. */
typedef struct PELLAX_VERDICT {
    PX_ULONG size;
    int result;                 /* 1: good */
    int cause;                  /* PELLAX_CAUSE_*; NONE exactly when good */
    const PX_BYTE *fingerprint; /* good: the signer's primary key, owned by the key ring */
    PX_ULONG fingerprint_len;
    PX_UINT32 keyid[2];  /* the key the cause speaks of: the signer, or the issuer sought */
    PX_UINT32 signed_at; /* the signature's creation time */
    PX_UINT32 when;      /* the date the cause names: expiry, revocation, key creation; for
                            BELOW_THRESHOLD the good signers */
    int detail;          /* revocation reason; hash or key algorithm number; for
                            BELOW_THRESHOLD the signers required */
    int detail_is_hash;  /* UNSUPPORTED and WEAK_HASH: detail names a hash, else a key
                            algorithm */
    /* The deciding signature's key (the subkey where one made it) and algorithms; null and 0
     * when no signature decided (no key, no signature, a threshold not met). */
    const PX_BYTE *key_fingerprint;
    PX_ULONG key_fingerprint_len;
    int key_algorithm;
    int hash_algorithm;
    PX_UINT32 good_signers;    /* distinct primary keys with a good counted signature */
    PX_UINT32 required;        /* the threshold in force (1 by default) */
    PX_UINT32 signature_count; /* signatures by keys of the key ring, in file order */
    PELLAX_SIGNATURE_REPORT signatures[PELLAX_MAX_CHECKED_SIGNATURES];
} PELLAX_VERDICT;

/* The size tag of a caller built before the per-signature reports: it gets the fields up to
 * detail_is_hash only. */
#define PELLAX_VERDICT_V1_SIZE ((PX_ULONG)offsetof(PELLAX_VERDICT, key_fingerprint))

/* Clears everything but size: no verdict yet, which reads as "not good". */
void pellax_verdict_reset(PELLAX_VERDICT *verdict);

/* The stable name of a cause ("no-key", "bad-signature", ...); "unknown" outside the table. */
const char *pellax_cause_name(int cause);

/* Names for machine output: "RSA", "DSA", "ECDSA", "EdDSA", "Ed25519", "Ed448" for the
 * signature algorithms, "SHA1", "SHA256", "SHA3-256", ... for the hashes; null for a number
 * without one. */
const char *pellax_key_algorithm_label(int algorithm);
const char *pellax_hash_algorithm_label(int hash);

/* The cause as people read it, e.g. "Cause: no key 0x1B2C3D4E5F607182 in the key file.",
 * into text (terminated). 0; 201 for null pointers; 4 when size is too small (text empty). A
 * good verdict gives an empty text. */
PELLAX_ERROR_CODE pellax_verdict_text(const PELLAX_PLT_FUNCS *plt, const PELLAX_VERDICT *verdict,
                                      char *text, PX_ULONG size);

PELLAX_EXTERN_C_END

#endif
