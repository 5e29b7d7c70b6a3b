/* Key files as packet lists (signature files are read by verify, never judged here).
 * proc_packets reads a stream packet by packet, applies trust packets to the signature before
 * them and judges every key block once it is complete, each on its own, in one pass over it: a key
 * stays with a verified self-signature when it or one of its subkeys may sign, with its expiry and
 * revocation kept for the dates of the signatures it made; its subkeys are marked valid by a
 * verified binding (a signing subkey also by its own back-signature). A key that cannot stay is
 * removed with a log line naming it, and the rest of the file loads. A key the library cannot check
 * signatures by here (its algorithm, policy or values: pellax_key_usable) is kept, marked
 * unsupported and never signing, so that a signature by it gets that cause: a primary key alone
 * (its block removed), a signing subkey under its verified binding. The checks of the signatures a
 * key makes over its own key block live here too. Every function logs its failures through
 * pellax_log_func under the module name "mainproc". */
#ifndef PELLAX_MAINPROC_H
#define PELLAX_MAINPROC_H

#include "pellax_crypto.h"
#include "pellax_guard.h"
#include "pellax_stream_guard.h"
#include "pellax_iobuf.h"
#include "pellax_list.h"
#include "key_deferral.h"
#include "pellax_packet.h"
#include "sig_verifier.h"

PELLAX_EXTERN_C_BEGIN

/* Bits of a trust packet's cache flags: a result is cached, and it is good. */
enum { TRUST_CACHE_DONE = 0x01, TRUST_CACHE_GOOD = 0x02 };

/* Octets of records one key block may hold while it is read: room for thousands of user ids,
 * subkeys and self-signatures. A larger block is left out whole, so a key file's memory stays
 * bounded whatever it holds. */
#define PELLAX_KEY_BLOCK_BUDGET (4u * 1024u * 1024u)

/* Octets the user ids and signatures of a key file's waiting key blocks may hold together: room
 * for thousands of keys. Past it, each further block is judged as it completes, so a deferred
 * load holds at most this much more than one that judges every block at once. */
#define PELLAX_DEFERRED_BUDGET (8u * 1024u * 1024u)

/* Lives for one key file. */
typedef struct PELLAX_MAINPROC_CTX {
    PELLAX_LIST *packets; /* PELLAX_PACKET envelopes, owned (free_packet_v) */
    PELLAX_IOBUF *stream; /* the stream proc_packets reads; not owned */
    /* The key block being read: its primary key's id, the octets its records hold, whether it
     * waits to be judged, whether a user id of it was kept, and whether the packet read last
     * was left out (a trust packet after it then caches nothing). */
    PX_UINT32 block_keyid[2];
    uint64_t block_octets;
    PX_BYTE block_open;
    PX_BYTE block_has_uid;
    PX_BYTE last_left_out;
    /* The open block's primary key and the octets its keys hold (the rest of block_octets is
     * its user ids and signatures). */
    PELLAX_PUBLIC_KEY *block_key;
    uint64_t block_key_octets;
    /* 1: complete key blocks wait to be judged until a signature needs them (the caller sets it
     * when no log callback is registered); the record they share (held by the context too), and
     * the octets of the user ids and signatures of those waiting, within PELLAX_DEFERRED_BUDGET. */
    PX_BYTE defer;
    struct PELLAX_KEY_DEFERRAL *deferral;
    uint64_t deferred_octets;
} PELLAX_MAINPROC_CTX;

/* A context with an empty packet list. 1: no memory (*ctx untouched), or the list's code with
 * *ctx null. */
PELLAX_ERROR_CODE mainproc_ctx_create(const PELLAX_PLT_FUNCS *plt, PELLAX_MAINPROC_CTX **ctx);

/* Releases the packet list with its packets, then the context; null does nothing. A caller
 * that keeps the list takes packets out and sets it to null first. */
void mainproc_ctx_free(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_MAINPROC_CTX *ctx);

/* Reads stream to its end into ctx->packets; keys come with key ids and fingerprints. Each key
 * block is judged as it completes: an unfit one is removed, a kept one keeps only its key and
 * subkeys. With ctx->defer a complete block waits instead, whole, its primary key marked
 * (deferred, read_at), until judge_deferred_block; past PELLAX_DEFERRED_BUDGET blocks are judged
 * as they complete again. While a block is read, packets that cannot count are released at once:
 * signatures before any key, signatures by other keys once a user id stands before them (before it,
 * one of a run of them is kept: it still ends the primary key's own signatures), a user id followed
 * directly by another; a block over PELLAX_KEY_BLOCK_BUDGET is left out whole (logged). A parser
 * or list failure, no memory or no clock ends the read with its code; what was collected stays
 * in ctx for mainproc_ctx_free. */
PELLAX_ERROR_CODE proc_packets(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_MAINPROC_CTX *ctx,
                               PELLAX_IOBUF *stream);

/* Judges the open key block of ctx->packets (its last public key and everything after it):
 * fills the key's and its subkeys' usage, expiry and revocation and removes the block when the
 * key is unfit, made after now, or its signatures cannot be checked; a kept block keeps only its
 * key and subkeys. 0 when the block was judged (kept or removed) or none is open; 1 or 2 when
 * memory or the clock failed. */
PELLAX_ERROR_CODE do_with_last_pubkey(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_MAINPROC_CTX *ctx);

/* What judging a key block left of it in its list. */
enum { PELLAX_BLOCK_REMOVED = 0, PELLAX_BLOCK_KEYS = 1, PELLAX_BLOCK_PRIMARY_KEY = 2 };

/* Judges the waiting key block whose primary key stands at node of list (its packets up to the
 * next primary key) as it would have been judged when its file was read: with that load's
 * callback table and clock, writing no log line. *left: PELLAX_BLOCK_KEYS when the key stays
 * with its subkeys (only the keys stay), PELLAX_BLOCK_PRIMARY_KEY when it stays alone (kept only
 * to name it), PELLAX_BLOCK_REMOVED when the block was removed. A block whose primary key waits
 * for nothing is left as it is (PELLAX_BLOCK_KEYS). A block that cannot be judged for want of
 * memory is removed, with 1. */
PELLAX_ERROR_CODE judge_deferred_block(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *list,
                                       PELLAX_LIST_NODE *node, int *left);

/* *exist = 1 when packets holds a public key packet, else 0. The list's code on failure. */
PELLAX_ERROR_CODE pellax_mainproc_is_publickey_exist(const PELLAX_PLT_FUNCS *plt,
                                                     PELLAX_LIST *packets, int *exist);

/* Appends the envelope; the list owns it on success. 1 on failure (the envelope stays the
 * caller's). */
PELLAX_ERROR_CODE add_packet_normally(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *list,
                                      PELLAX_PACKET *packet);

/* ---- key signature checks ---- */

/* Checks sig, standing under cursor in key_block (whose first packet is the primary key), and
 * caches the verdict in sig->verify_done and verify_ok. A cached result is not checked again:
 * only the time checks run. A signature older than its key, or by a key made after now, is
 * cached as not good. 0 when the check ran, whatever the verdict, and also when there is
 * nothing to check (a key revocation by another key, a subkey signature without a subkey).
 * 30: the key block does not start with a public key; 102: a certification without a user id
 * before it; 104: a direct-key signature without a value; 2: the clock failed; 121: the primary
 * key cannot be checked here (pellax_verifier_start), nothing cached; or a callback's or list
 * operation's code. */
PELLAX_ERROR_CODE check_key_signature(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_LIST *key_block,
                                      PELLAX_SIGNATURE *sig, const PELLAX_LIST_CURSOR *cursor);

/* Time checks, trailer and final check (pellax_verifier_finish) over what verifier has hashed
 * so far. *verdict is 1 only when the provider said 1; it is 0 on every other path (a failed
 * time check included). */
PELLAX_ERROR_CODE do_check(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_PUBLIC_KEY *key,
                           const PELLAX_SIGNATURE *sig, const PELLAX_VERIFIER *verifier,
                           int *verdict);

/* A key against a signature: 120 when the key is newer than the signature or than now, 2 when
 * the clock fails. Otherwise 0, with *expired and *revoked (either may be null) set to 1 when
 * the key has expired or is revoked, else 0. */
PELLAX_ERROR_CODE do_check_message(const PELLAX_PLT_FUNCS *plt, const PELLAX_PUBLIC_KEY *key,
                                   const PELLAX_SIGNATURE *sig, int *expired, int *revoked);

/* The trailer a signature hashes after its data. Version 4: version, class, algorithms, the
 * counted hashed area, then version, 0xFF and the hashed count as four octets. Version 3: the
 * class and the creation time. */
PELLAX_ERROR_CODE update_crypto_by_signature_extra_data(const PELLAX_CALLBACK_FUNCS *funcs,
                                                        const PELLAX_VERIFIER *verifier,
                                                        const PELLAX_SIGNATURE *sig);

/* Whether a revocation with this reason counts for all time: every reason but "superseded" and
 * "retired", which count from the revocation's own date on. */
static inline int pellax_revocation_is_hard(PX_BYTE reason) {
    return reason != PELLAX_REVOCATION_SUPERSEDED && reason != PELLAX_REVOCATION_RETIRED;
}

/* verify_done = 1; verify_ok = 1 when verdict is not 0, else 0. */
void cache_sig_result(PELLAX_SIGNATURE *sig, int verdict);

/* Moves cursor backwards from its node (which is not examined) to the nearest packet of
 * pkttype and returns it; null at the start of the list or when a node cannot be read. */
PELLAX_PACKET *find_prev_packet(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST_CURSOR *cursor,
                                PX_UINT32 pkttype);

PELLAX_EXTERN_C_END

#ifdef __cplusplus

#endif

#endif
