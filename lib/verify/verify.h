/* Verification of one detached signature against a key ring. Logs under the module name
 * "verify". */
#ifndef PELLAX_VERIFY_H
#define PELLAX_VERIFY_H

#include "mainproc.h"
#include "pellax_verdict.h"

PELLAX_EXTERN_C_BEGIN

/* sig_ctx holds the packets of the signature file; its signature packets are checked, other
 * packets ignored. Each signature's issuer is sought among the primary keys that may sign and
 * the signing subkeys of keyring; signatures without a key are set aside. The source stream is
 * hashed once (from its current position) for all of them. The file is good when a signature
 * by a key of the key ring is good (the value, and the keys' and the signature's dates at its
 * making) and none is not; verdict then names the first good one's primary key, else the cause
 * of the first that is not good (or no signature, no key, too many). A signature whose hash or
 * key the provider cannot start is set aside; when nothing else decides, its code is returned.
 * 108: a signature that is not over a document; 2: the clock failed; otherwise the code of a
 * failing stream, list or crypto call. */
PELLAX_ERROR_CODE verify_detach_signature(const PELLAX_CALLBACK_FUNCS *funcs,
                                          PELLAX_MAINPROC_CTX *sig_ctx, PELLAX_IOBUF *source,
                                          PELLAX_LIST *keyring, PELLAX_VERDICT *verdict);

PELLAX_EXTERN_C_END

#endif
