/* OpenPGP packet parsing: framing, the bodies of key, user id, attribute, trust and signature
 * packets, signature subpackets, and key ids, fingerprints and the hashing of key material.
 * Every function logs its failures through pellax_log_func under the module name "parse". */
#ifndef PELLAX_PARSE_H
#define PELLAX_PARSE_H

#include "pellax_crypto.h"
#include "pellax_iobuf.h"
#include "pellax_packet.h"
#include "pellax_sys.h"

PELLAX_EXTERN_C_BEGIN

/* Reads the next packet of a kept type (2, 6, 12, 13, 14; 17 comes back as 13) into packet,
 * whose data must be null.
 * Skipped, each logged (info), the parse going on after them:
 * - marker packets (10), wherever they stand; they start and end no skipping;
 * - packets of other types, and the rest of their key block: everything up to the next public
 *   key packet;
 * - a primary key of a version or algorithm the library does not take (version 4 RSA 1 and 3,
 *   DSA 17, ECDSA 19 and EdDSA 22 are taken), or whose body it cannot use though the packet
 *   holds it whole (shorter than a key, longer than 4096 octets, a value or curve OID beyond
 *   the body, a value over 4096 bits), with its key block; a key that is taken keeps its body
 *   (key ids hash it). An ECDSA or EdDSA key whose OID names no curve of the curve table for
 *   its algorithm is taken with its curve NONE (logged): its signatures are then not
 *   supported, rather than made by no key;
 * - a subkey of that kind, with the packets after it up to the next public key or subkey (its
 *   own signatures); a packet of another type among them still skips the rest of the block;
 * - a signature the library cannot use (parse_signature).
 * 0 with *end 0: packet holds one packet and the stream stands after it.
 * 0 with *end 1: no further packet; packet holds nothing new.
 * Errors, which stop the parse: 102 for a malformed header or a user id over 255 octets, the
 * stream's code (114, 7; 102 or 113 inside a signature) for data that end before the packet
 * does, 1 when the host has no memory, 2 when its clock fails. packet may then hold a partly
 * filled record for free_packet; the stream position is undefined. */
PELLAX_ERROR_CODE parse_packet(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                               PELLAX_PACKET *packet, int *end);

/* parse_packet for a signature file, which has no use for user attributes: an attribute's body
 * is read past without being kept (the packet comes back as type 13 with no record), so the
 * memory a packet takes stays bounded whatever its length. Codes as parse_packet. */
PELLAX_ERROR_CODE parse_signature_file_packet(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                              PELLAX_PACKET *packet, int *end);

/* The body of a signature packet of packet_length octets, version 4 or 3, into a new
 * PELLAX_SIGNATURE in packet->data (revocation_reason PELLAX_REVOCATION_NO_REASON unless a hashed
 * reason subpacket gives one). A subkey binding's (0x18) first usable embedded signature, from
 * either area, is parsed the same way into embedded (its own embedded signatures are not read);
 * an unusable one leaves embedded null. Signatures by DSA, ECDSA and EdDSA keys carry r and s
 * (into signature_value 0 and 1; either may have no bits), the others one value (slot 0).
 * 0 with packet->data null: the signature cannot be used and was consumed to the end of its
 * body, logged (info) with its version: another version, a body shorter than its version needs,
 * a subpacket area over 10000 octets or beyond the body, a malformed subpacket, a value beyond
 * the body or over 4096 bits, a single value of no bits, a version 3 hashed length other than
 * 5.
 * Errors: the stream's code, or 102 and 113, when the data end before the body does; 1 when the
 * host has no memory; 2 when its clock fails. The partly filled record then stays in
 * packet->data for free_packet. */
PELLAX_ERROR_CODE parse_signature(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                  PX_UINT32 packet_length, PELLAX_PACKET *packet);

/* One counted subpacket area; *remaining counts the packet octets not read yet and is lowered
 * by what is read. *area stays null for an empty area, or when fewer than two octets remained
 * for the count (nothing is read then). 102 for a count above 10000 or beyond the packet, and
 * for data that end early; 1 when the host has no memory. */
PELLAX_ERROR_CODE read_hashed_or_unhashed_data(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                               PX_UINT32 *remaining, PELLAX_SUBPKT_AREA **area);

/* Walks length octets of subpackets.
 * Parse mode (out_length and out_data null): takes the area as a hashed one into sig: creation
 * time, expiration (expire_time), issuer, revocation reason, issuer fingerprint. Embedded
 * signatures and sig_expire_time are left to parse_signature, which also tells the areas apart:
 * a creation time or a revocation reason in the unhashed area is not taken.
 * Lookup mode (both given): finds the first subpacket of wanted_type (critical flag ignored) and
 * points *out_data at its data octets, *out_length their count; both stay unchanged when there
 * is none. 115 for a malformed or too short subpacket (logged as an error in lookup mode, as
 * information in parse mode, where it makes parse_signature drop the signature), 2 when the
 * clock fails, 201 for a mixed pair of out pointers. */
PELLAX_ERROR_CODE parse_sig_subpkt(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *octets,
                                   uint64_t length, PELLAX_SIGNATURE *sig, int wanted_type,
                                   PX_UINT32 *out_length, const PX_BYTE **out_data);

/* PX_USAGE_* bits from the key flags subpacket of the hashed area; 0 without one. */
PELLAX_ERROR_CODE parse_key_usage(const PELLAX_PLT_FUNCS *plt, const PELLAX_SIGNATURE *sig,
                                  PX_UINT32 *usage);

/* The key expiration subpacket of the hashed area: seconds after key creation, 0 for none. */
PELLAX_ERROR_CODE parse_key_expire(const PELLAX_PLT_FUNCS *plt, const PELLAX_SIGNATURE *sig,
                                   PX_UINT32 *expire);

/* Takes the self-signature's time, key usage and key expiry (made absolute with key_created)
 * into the user id record. */
PELLAX_ERROR_CODE fixup_uidnode(const PELLAX_PLT_FUNCS *plt, PELLAX_USER_ID *uid,
                                const PELLAX_SIGNATURE *sig, PX_UINT32 key_created);

/* The first four octets, big-endian. */
PX_UINT32 buffer_to_u32(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *octets);

/* Key ids and fingerprints (version 4 keys: SHA-1 over the key packet as hash_public_key feeds
 * it). */

/* The MPI wire form of every non-empty key_material slot in a new host block (null for empty
 * slots), its length, and *total raised by the lengths. The caller starts *total at 6 and
 * releases the blocks; on failure none is left. */
PELLAX_ERROR_CODE get_public_key_material_and_total_bytes(const PELLAX_PLT_FUNCS *plt,
                                                          const PELLAX_PUBLIC_KEY *key,
                                                          PX_BYTE *buffers[4], PX_UINT32 lengths[4],
                                                          PX_UINT32 *total);

/* Feeds 0x99, the two-octet body length and the key packet's body into a digest context: the
 * body as the parser kept it, or for a record made by hand (body null) the octets written from
 * its fields (version, time, algorithm, the curve OID of an ECDSA or EdDSA key, then every
 * non-empty slot as an MPI). 109 for a key version other than 4; 121 for an ECDSA or EdDSA
 * record without a known curve. */
PELLAX_ERROR_CODE hash_public_key(const PELLAX_CALLBACK_FUNCS *funcs, void *md_ctx,
                                  const PELLAX_PUBLIC_KEY *key);

/* The same octets into a signature check. 109 for versions 3 and below. */
PELLAX_ERROR_CODE update_by_public_key(const PELLAX_CALLBACK_FUNCS *funcs,
                                       const PELLAX_VERIFIER *verifier,
                                       const PELLAX_PUBLIC_KEY *key);

/* The key id (two words, high first) into keyid (may be null); computes and caches fingerprint
 * and keyid in the key on first use. 109 for versions 3 and below; 15 when the digest callback
 * delivers other than 20 octets (nothing stored); the callbacks' codes otherwise. */
PELLAX_ERROR_CODE keyid_from_pk(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_PUBLIC_KEY *key,
                                PX_UINT32 *keyid);

/* The key id as "%08lX %08lX" (17 characters) into text when size exceeds 17; a smaller buffer
 * is left untouched and 0 returned. */
PELLAX_ERROR_CODE keystr_from_pk(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_PUBLIC_KEY *key,
                                 char *text, PX_ULONG size);

PELLAX_EXTERN_C_END

#endif
