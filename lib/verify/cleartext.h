/* Clear-signed messages: the text as its signer hashed it, and the signature block after it.
 * Logs under the module name "cleartext". */
#ifndef PELLAX_CLEARTEXT_H
#define PELLAX_CLEARTEXT_H

#include "pellax_sys.h"
#include "pellax_verdict.h"

PELLAX_EXTERN_C_BEGIN

typedef struct PELLAX_CLEARTEXT {
    PX_BYTE *text;        /* the signed text: a host block the caller frees (null when empty) */
    PX_ULONG text_len;    /* lines without trailing blanks, dash escapes undone, CR LF between */
    const PX_BYTE *armor; /* the signature's armor, inside the data handed in */
    PX_ULONG armor_len;
    PX_UINT32 hashes_named; /* bit n for hash algorithm n of the Hash headers; 0: none given */
} PELLAX_CLEARTEXT;

/* 1 when every good signature of a verdict made from such a message used a hash its Hash
 * headers name, or when it has none (the header is optional). A message whose header names other
 * hashes is malformed, as gpg holds: the header is not signed, so it must not disagree. */
int cleartext_hashes_agree(const PELLAX_CLEARTEXT *clear, int deciding_hash,
                           const PELLAX_SIGNATURE_REPORT *reports, PX_UINT32 count);

/* 1 when data starts with the clear-signed message's first line. */
int cleartext_begins(const PX_BYTE *data, PX_ULONG length);

/* Splits a clear-signed message. 0 with *out filled; 105 (logged) when the message breaks the
 * framing: a header other than a known "Hash:", no blank line after the headers, a line that
 * begins with a dash but is not escaped, no signature block; 1 without memory. */
PELLAX_ERROR_CODE cleartext_split(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *data, PX_ULONG length,
                                  PELLAX_CLEARTEXT *out);

PELLAX_EXTERN_C_END

#endif
