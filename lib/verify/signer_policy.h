/* Which signers count: pinned fingerprints and the threshold a verification applies (the
 * policy record lives in the context). Logs under the module name "signer_policy". */
#ifndef PELLAX_SIGNER_POLICY_H
#define PELLAX_SIGNER_POLICY_H

#include "pellax_vrf_ctx.h"

PELLAX_EXTERN_C_BEGIN

/* Replaces the policy's pins with copies of count fingerprints (host memory); count 0 clears.
 * 201: null arrays with a count, or a null fingerprint; 216: a length that is not 20 or 32;
 * 1: no memory. On failure the old pins stay. */
PELLAX_ERROR_CODE pellax_policy_pin(const PELLAX_PLT_FUNCS *plt, PELLAX_SIGNER_POLICY *policy,
                                    const PX_BYTE *const *fingerprints, const PX_ULONG *lengths,
                                    PX_ULONG count);

/* 216 unless 1 <= required <= PELLAX_MAX_CHECKED_SIGNATURES (the policy stays). */
PELLAX_ERROR_CODE pellax_policy_threshold(PELLAX_SIGNER_POLICY *policy, PX_UINT32 required);

/* Frees the pins and returns the policy to its defaults. */
void pellax_policy_release(const PELLAX_PLT_FUNCS *plt, PELLAX_SIGNER_POLICY *policy);

/* A fingerprint as people write it: 40 or 64 hex digits in either case, spaces anywhere, an
 * optional "0x" before the first digit. 0 with out and *len filled; 201: a null pointer; 216:
 * anything else (a key id of 8 or 16 digits, another count, another character). */
PELLAX_ERROR_CODE pellax_parse_fingerprint(const char *text, PX_BYTE out[PELLAX_FINGERPRINT_MAX],
                                           PX_ULONG *len);

PELLAX_EXTERN_C_END

#endif
