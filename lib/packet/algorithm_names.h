/* The OpenPGP hash and public-key algorithms by number: their names as logs, causes, armor
 * headers and checksum lists write them, and the digest sizes. One table for every use. */
#ifndef PELLAX_ALGORITHM_NAMES_H
#define PELLAX_ALGORITHM_NAMES_H

#include "pellax_crypto.h"

PELLAX_EXTERN_C_BEGIN

typedef struct PELLAX_HASH_INFO {
    int number;             /* OpenPGP hash algorithm number */
    const char *name;       /* "SHA256": the Hash header's and the checksum tag's form */
    PX_UINT32 digest_bytes; /* the digest's length */
    int computed;           /* 1: the crypto callbacks compute it (digest files, lists) */
} PELLAX_HASH_INFO;

/* Every hash the library can name, ending with an entry whose name is null. */
extern const PELLAX_HASH_INFO pellax_hashes[];

/* The entry of a hash number, or of a name (length octets, not terminated; exact case); null
 * when the table has none. */
const PELLAX_HASH_INFO *pellax_hash_info(int number);
const PELLAX_HASH_INFO *pellax_hash_by_name(const char *name, PX_ULONG length);

/* The name of a public-key algorithm ("RSA", "EdDSA", ...); null for a number without one. */
const char *pellax_key_algorithm_name(int number);

/* The octets of a native Ed25519 (27) or Ed448 (28) key, which stands raw in its packet, and of
 * each half of its signatures; 0 for the algorithms whose values are integers. */
PX_UINT32 pellax_native_key_octets(int number);

PELLAX_EXTERN_C_END

#endif
