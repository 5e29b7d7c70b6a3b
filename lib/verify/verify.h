/* Verification of one detached signature against a key ring. Logs under the module name
 * "verify". */
#ifndef PELLAX_VERIFY_H
#define PELLAX_VERIFY_H

#include "mainproc.h"
#include "pellax_verdict.h"
#include "pellax_vrf_ctx.h"

PELLAX_EXTERN_C_BEGIN

/* Reads the signature file from signatures (packets, armor already removed) as a sequence of
 * signature packets: markers and every other packet are read past and released, never kept; a
 * key among them is not judged, and its own signatures are set aside. Only the signatures by
 * keys of keyring are held (at most PELLAX_MAX_CHECKED_SIGNATURES), so memory does not grow with
 * the file. Each signature's issuer is sought among the primary keys that may sign and the
 * signing subkeys of keyring; signatures without a key are counted and set aside. The source
 * stream is hashed once (from its current position) for all of them; each is reported in
 * verdict->signatures. Only signatures by the policy's pinned signers count (every one without
 * pins; policy may be null). The file is good when the counted signatures by at least the
 * required number of distinct primary keys are good (the value, and the keys' and the
 * signature's dates at its making) and none is not; verdict then names the first good one's
 * primary key, else the cause of the first that is not good (or no signature, no key, too many,
 * below the threshold, or not pinned when only signers that are not pinned signed). A signature
 * whose hash or key the provider cannot start is set aside; when nothing else decides, its code
 * is returned. A file that does not read as packets gives the parser's code with the cause
 * PELLAX_CAUSE_MALFORMED; 108: a signature before any key that is not over a document; 2: the
 * clock failed; otherwise the code of a failing stream, list or crypto call. */
PELLAX_ERROR_CODE verify_detach_signature(const PELLAX_CALLBACK_FUNCS *funcs,
                                          PELLAX_IOBUF *signatures, PELLAX_IOBUF *source,
                                          PELLAX_LIST *keyring, const PELLAX_SIGNER_POLICY *policy,
                                          PELLAX_VERDICT *verdict);

PELLAX_EXTERN_C_END

#endif
