/* The verification context and the digest-file results: records the entry points hand to
 * callers, defined below them so that the verification work can use them too. */
#ifndef PELLAX_VRF_CTX_H
#define PELLAX_VRF_CTX_H

#include "pellax_crypto.h"
#include "pellax_list.h"

PELLAX_EXTERN_C_BEGIN

/* Owned by the caller from create to free. The key ring is a packet list owned by the context. */
typedef struct PELLAX_VRF_CTX {
    PX_ULONG size;
    PELLAX_CALLBACK_FUNCS funcs; /* a copy of the global table, refreshed by every entry */
    PELLAX_LIST *keyring;        /* null until an initialization succeeds */
} PELLAX_VRF_CTX;

/* Digest types of the digest-file check (OpenPGP hash numbers) and its three results. */
enum { DIGEST_RESULT_ALL_FAILED = 0, DIGEST_RESULT_PARTIAL = 1, DIGEST_RESULT_ALL_PASSED = 2 };

PELLAX_EXTERN_C_END

#endif
