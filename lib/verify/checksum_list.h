/* Signed checksum lists: the list's signature first, then every entry it holds. Logs under the
 * module name "checksum_list". */
#ifndef PELLAX_CHECKSUM_LIST_H
#define PELLAX_CHECKSUM_LIST_H

#include "pellax_checksum.h"
#include "pellax_list.h"
#include "pellax_vrf_ctx.h"

PELLAX_EXTERN_C_BEGIN

/* What one line of a list holds. */
typedef enum CHECKSUM_LINE_KIND {
    CHECKSUM_LINE_SKIP = 0, /* blank or a comment */
    CHECKSUM_LINE_ENTRY,    /* a digest and a name */
    CHECKSUM_LINE_BAD       /* anything else */
} CHECKSUM_LINE_KIND;

#define CHECKSUM_MAX_DIGEST 64u

typedef struct CHECKSUM_LINE {
    int kind;
    int digest_type; /* OpenPGP hash number */
    PX_BYTE digest[CHECKSUM_MAX_DIGEST];
    PX_UINT32 digest_len;
    char *name; /* a terminated host block the caller frees; escapes undone */
    PX_ULONG name_len;
} CHECKSUM_LINE;

/* Reads one line (without its line feed; a CR before it is dropped) in the GNU form ("hex  name",
 * "hex *name", a leading backslash for escaped names) or the tag form ("SHA256 (name) = hex").
 * The digest type comes from the tag or the digest's length. 0 with *out filled; 1 without
 * memory. */
PELLAX_ERROR_CODE checksum_parse_line(const PELLAX_PLT_FUNCS *plt, const char *line,
                                      PX_ULONG length, CHECKSUM_LINE *out);

/* 1 when a name stays inside the list's folder on every system: not empty, not beginning with
 * a slash or backslash, no drive letter, no ".." part between slashes or backslashes. */
int checksum_name_is_safe(const char *name, PX_ULONG length);

/* Checks the list (read whole, at most PELLAX_CHECKSUM_LIST_LIMIT octets) against the key ring:
 * its signature (the detached one when signature is given, else its own clear signature) under
 * policy (null: the defaults), then,
 * only when that is good, each entry in order, reported through hooks. 0 with verdict and
 * summary filled; otherwise the code of a failure that ended the check (a signature that does
 * not read as one among them, as for detached signatures). */
PELLAX_ERROR_CODE checksum_list_verify(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_LIST *keyring,
                                       const PELLAX_SIGNER_POLICY *policy, PELLAX_IOBUF *list,
                                       PELLAX_IOBUF *signature, const PELLAX_CHECKSUM_HOOKS *hooks,
                                       PELLAX_VERDICT *verdict, PELLAX_CHECKSUM_SUMMARY *summary);

PELLAX_EXTERN_C_END

#endif
