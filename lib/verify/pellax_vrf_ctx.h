/* The verification context and the digest-file results: records the entry points hand to
 * callers, defined below them so that the verification work can use them too. */
#ifndef PELLAX_VRF_CTX_H
#define PELLAX_VRF_CTX_H

#include "pellax_crypto.h"
#include "pellax_list.h"
#include "pellax_packet.h"

PELLAX_EXTERN_C_BEGIN

/* A pinned signer: the full fingerprint of a primary key. */
typedef struct PELLAX_PINNED_SIGNER {
    PX_BYTE fingerprint[PELLAX_FINGERPRINT_MAX];
    PX_ULONG length; /* 20 or 32 */
} PELLAX_PINNED_SIGNER;

/* Which signatures count and how many must be good. The defaults (no pins, required 1) judge
 * a file by every signature of the key ring, one good one enough. */
typedef struct PELLAX_SIGNER_POLICY {
    PELLAX_PINNED_SIGNER *pins; /* host memory, owned by the context; null when count is 0 */
    PX_ULONG pin_count;
    PX_UINT32 required; /* distinct good primary keys a pass needs; 0 reads as 1 */
} PELLAX_SIGNER_POLICY;

/* The threshold a policy sets: at least 1, also for a null policy. */
static inline PX_UINT32 pellax_policy_required(const PELLAX_SIGNER_POLICY *policy) {
    return policy != NULL && policy->required > 1 ? policy->required : 1;
}

/* Owned by the caller from create to free. The key ring is a packet list owned by the context. */
typedef struct PELLAX_VRF_CTX {
    PX_ULONG size;
    PELLAX_CALLBACK_FUNCS funcs; /* a copy of the global table, refreshed by every entry */
    PELLAX_LIST *keyring;        /* null until an initialization succeeds */
    PELLAX_SIGNER_POLICY policy; /* pins freed with the context */
} PELLAX_VRF_CTX;

/* Digest types of the digest-file check (OpenPGP hash numbers) and its three results. */
enum { DIGEST_RESULT_ALL_FAILED = 0, DIGEST_RESULT_PARTIAL = 1, DIGEST_RESULT_ALL_PASSED = 2 };

PELLAX_EXTERN_C_END

#endif
