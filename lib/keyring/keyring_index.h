/* The keys of a key ring by key id (C++ internals): an array sorted once, kept beside the
 * ring's list and dropped by the list as soon as the ring changes, so that finding the issuer of
 * a signature costs a binary search instead of a walk over every key. A key block judged after
 * the index was made (keyring_defer) leaves the entries of the keys it removed in place, marked
 * gone; lookups step over them. Logs nothing. */
#ifndef PELLAX_KEYRING_INDEX_H
#define PELLAX_KEYRING_INDEX_H

#include "pellax_list.h"
#include "pellax_packet.h"

// A primary key (primary == key) or a subkey after its primary key, at its place in the ring.
struct KeyringEntry {
    PX_UINT32 keyid[2];
    PX_UINT32 order;  // position among the ring's keys: equal key ids keep the ring's order
    PX_UINT32 first;  // the order of its primary key: a key block's keys have orders in a row
    PELLAX_PUBLIC_KEY *primary;
    PELLAX_PUBLIC_KEY *key;
    PELLAX_LIST_NODE *block;  // the primary key's node, where its key block starts
    bool gone;                // the key left the ring: its pointers are stale
    PX_UINT32 skip;           // when gone: entries after it that are gone too, and more
};

// The entries with one key id, in ring order: [first, end).
struct KeyringRange {
    KeyringEntry *first;
    KeyringEntry *end;
};

struct KeyringIndex;

// Builds the index of ring in place of any it kept: 0, or 1 without memory (logged; the ring then
// keeps none). A ring the index cannot stand for (a node without a packet, a key whose
// fingerprint was never computed) keeps none either, with 0: its lookups walk it.
PELLAX_ERROR_CODE pellax_keyring_index_build(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring);

// The index ring keeps, or null.
KeyringIndex *pellax_keyring_index(const PELLAX_LIST *ring);

// The keys whose key id is id, gone ones among them.
KeyringRange pellax_keyring_index_find(KeyringIndex *index, const PX_UINT32 id[2]);

// The first entry from at up to end that is not gone, or end. Runs of gone entries are stepped
// over at once after the first time.
KeyringEntry *pellax_keyring_index_standing(KeyringEntry *at, KeyringEntry *end);

// What judging the key block of an entry's key left of it: nothing, its primary key alone, or
// every key. The entries of the keys it removed are marked gone.
enum class KeyringBlockLeft { kNothing, kPrimaryKey, kAllKeys };
void pellax_keyring_index_judged(KeyringIndex *index, const KeyringEntry *entry,
                                 KeyringBlockLeft left);

// The index ring keeps, taken out of it (the ring then keeps none), or null.
KeyringIndex *pellax_keyring_index_take(PELLAX_LIST *ring);

// Gives ring back an index taken out of it.
void pellax_keyring_index_put(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring, KeyringIndex *index);

// The key id a fingerprint gives its key (the low 64 bits of a version 4 fingerprint, the high
// 64 bits of a version 6 one); false for a length no key has.
bool pellax_keyid_of_fingerprint(const PX_BYTE *fingerprint, PX_UINT32 length, PX_UINT32 id[2]);

#endif
