/* One signature check by a key of any algorithm the library verifies with: the key's algorithm
 * picks the provider's slot set (RSA, or the second set for DSA, ECDSA and EdDSA), the key goes
 * over as its values, and the signature values after the checks the library makes itself.
 * Key signatures and document signatures both come here. Logs under the module name
 * "sig_verifier". */
#ifndef PELLAX_SIG_VERIFIER_H
#define PELLAX_SIG_VERIFIER_H

#include "pellax_crypto.h"
#include "pellax_packet.h"

PELLAX_EXTERN_C_BEGIN

/* The key's algorithm, and its curve where it has one, for log lines: "RSA", "DSA",
 * "ECDSA NIST P-384", "EdDSA Ed25519". */
typedef struct PELLAX_KEY_KIND {
    char text[40];
} PELLAX_KEY_KIND;
PELLAX_KEY_KIND pellax_key_kind(const PELLAX_PUBLIC_KEY *key);

/* PELLAX_WEAK_MODULUS for an RSA key of fewer than 1024 bits, PELLAX_WEAK_EXPONENT for one whose
 * exponent is below 3 or even (with e = 1 anyone can forge), else 0. Such keys never verify. */
int pellax_rsa_weakness(const PELLAX_PUBLIC_KEY *key);

/* The bits of an RSA key of 1024 to 2047 bits or a DSA key of 1024 bits: weaker than today's
 * advice, though it still verifies; 0 for any other key. */
PX_UINT32 pellax_key_weak_bits(const PELLAX_PUBLIC_KEY *key);

/* 1 when a signature by key can be checked on funcs; else 0, with one log line (info) that
 * names the key and says why not:
 * - DSA, ECDSA and EdDSA keys need the second slot set (pellax_crypto_pk_present);
 * - policy: DSA keys of fewer than 1024 bits, and curves outside the table, are refused;
 * - values: a DSA q other than 160, 224 or 256 bits, or g or y not between 1 and p (both
 *   excluded); an ECDSA point that is not 0x04 and two coordinates of the curve's size; an
 *   EdDSA key that is not 0x40 and 32 octets.
 * Only the values' form is checked here: whether a point lies on its curve is the provider's
 * to say (its init refuses the key). RSA keys too weak to be trusted (pellax_rsa_weakness) are
 * refused; other RSA keys are taken as they are. */
int pellax_key_verifiable(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_PUBLIC_KEY *key);

/* pellax_key_verifiable, and for a key of the second set also the provider's word: a check is
 * started with the key (SHA-256) and dropped, so that a key the provider refuses (a point off
 * its curve, a DSA y or g not of order q) is known before any of its signatures is looked at;
 * its self-signatures may name another key id altogether. 1 when a signature by key can be
 * checked; 0 when not, logged; a failure of the provider other than refusing the key (memory)
 * leaves the answer to the signature checks: 1. */
int pellax_key_usable(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_PUBLIC_KEY *key);

/* Starts a check of a signature by key over data hashed with hash_algorithm: a context of the
 * key's slot set, with the key handed over. 121 (PELLAX_ERR_CRYPT_ALGO) when the key cannot be
 * checked here (pellax_key_verifiable, or the provider refused the key); otherwise 0 or the
 * provider's code. verifier is empty after any failure. */
PELLAX_ERROR_CODE pellax_verifier_start(const PELLAX_CALLBACK_FUNCS *funcs,
                                        const PELLAX_PUBLIC_KEY *key, int hash_algorithm,
                                        PELLAX_VERIFIER *verifier);

/* pellax_verifier_start with the signature's hash, then a version 6 signature's salt, which is
 * hashed before anything else. */
PELLAX_ERROR_CODE pellax_verifier_start_signature(const PELLAX_CALLBACK_FUNCS *funcs,
                                                  const PELLAX_PUBLIC_KEY *key,
                                                  const PELLAX_SIGNATURE *sig,
                                                  PELLAX_VERIFIER *verifier);

/* pellax_verifier_start_signature for a key of a key ring: the context the key kept from its
 * last check (pellax_verifier_keep) is started again when there is one, and the provider keeps
 * its key object; otherwise a new one. The same results and log lines either way. */
PELLAX_ERROR_CODE pellax_verifier_start_kept(const PELLAX_CALLBACK_FUNCS *funcs,
                                             PELLAX_PUBLIC_KEY *key, const PELLAX_SIGNATURE *sig,
                                             PELLAX_VERIFIER *verifier);

/* Ends a check: its context stays with key for the key's next signature when key keeps none
 * yet, else it is destroyed. verifier is empty after. */
void pellax_verifier_keep(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_PUBLIC_KEY *key,
                          PELLAX_VERIFIER *verifier);

/* 1 when the hash is shorter than the key's curve asks for: Ed25519 (27) needs 256 bits at least,
 * Ed448 (28) 512; else 0. */
int pellax_hash_too_short(const PELLAX_PUBLIC_KEY *key, int hash_algorithm);

/* The signature's values against what verifier has hashed. *verdict is 1 only when the
 * provider said 1. Checked first, each making the signature bad without asking the provider:
 * a signature of version 6 by a key of another version or the reverse, a version 6 salt whose
 * size is not the hash's (16 octets for SHA-256 and SHA3-256, 24 for SHA-384, 32 for SHA-512 and
 * SHA3-512), a hash too short for the key (pellax_hash_too_short), a signature algorithm that is
 * not the key's (RSA 1 and 3 count as one), an RSA value of no
 * octets, DSA and ECDSA r or s of zero or not below the group order (DSA: q), EdDSA r or s over
 * 32 octets, of zero, or an s not below the group order. The provider's code when it fails.
 * The context stays with verifier. */
PELLAX_ERROR_CODE pellax_verifier_finish(const PELLAX_CALLBACK_FUNCS *funcs,
                                         const PELLAX_VERIFIER *verifier,
                                         const PELLAX_PUBLIC_KEY *key, const PELLAX_SIGNATURE *sig,
                                         int *verdict);

/* Starts an RSA context of the first slot set with the key's material: of slots 0 and 1 the
 * shorter is the exponent (slot 0 when both have the same length), the other the modulus. */
PELLAX_ERROR_CODE init_verify_ctx_by_pubkey_material(const PELLAX_CALLBACK_FUNCS *funcs,
                                                     const PELLAX_PUBLIC_KEY *key, void *vrf_ctx,
                                                     int hash_algorithm);

PELLAX_EXTERN_C_END

#endif
