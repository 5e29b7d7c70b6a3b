/*
 * Judges waiting key blocks of a ring, either the one block of an index entry or blocks in ring
 * order. judge_deferred_block reports through left what stays of a block; for an entry the index
 * is taken off the ring while the ring changes, told which entries were removed, then put back.
 */
#include "keyring_defer.h"

#include "mainproc.h"
#include "packet_walk.h"

namespace {

// Walks ring's blocks in order, judging each waiting one; stop(kept) ends the walk when true.
template <typename Stop>
PELLAX_ERROR_CODE judge_blocks(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring, Stop stop) {
    PELLAX_LIST_NODE *node = ring->head;
    // The walk begins at the first packet that starts a key block.
    if (node != nullptr && !starts_key_block(node)) {
        node = next_key_block(node);
    }
    while (node != nullptr) {
        // Taken before judging, as judging may remove this block from the ring.
        PELLAX_LIST_NODE *next = next_key_block(node);
        int left = PELLAX_BLOCK_KEYS;
        const PELLAX_ERROR_CODE rc = judge_deferred_block(plt, ring, node, &left);
        if (rc != PELLAX_OK) {
            return rc;
        }
        if (stop(left != PELLAX_BLOCK_REMOVED)) {
            return PELLAX_OK;
        }
        node = next;
    }
    return PELLAX_OK;
}

}  // namespace

PELLAX_ERROR_CODE pellax_keyring_judge_entry(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring,
                                             KeyringIndex *index, const KeyringEntry *entry,
                                             bool *stands) {
    *stands = false;
    // A gone entry has no key to judge; *stands stays false.
    if (entry->gone) {
        return PELLAX_OK;
    }
    if (entry->primary->deferred == nullptr) {
        *stands = true;
        return PELLAX_OK;
    }
    // The index stays out of the ring while the ring changes, and marks what the judging removed.
    pellax_keyring_index_take(ring);
    int left = PELLAX_BLOCK_REMOVED;
    const PELLAX_ERROR_CODE rc = judge_deferred_block(plt, ring, entry->block, &left);
    pellax_keyring_index_judged(index, entry,
                                left == PELLAX_BLOCK_KEYS          ? KeyringBlockLeft::kAllKeys
                                : left == PELLAX_BLOCK_PRIMARY_KEY ? KeyringBlockLeft::kPrimaryKey
                                                                   : KeyringBlockLeft::kNothing);
    pellax_keyring_index_put(plt, ring, index);
    *stands = !entry->gone;
    return rc;
}

PELLAX_ERROR_CODE pellax_keyring_judge_until_key(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring,
                                                 bool *any) {
    *any = false;
    // The lambda records and returns whether a block kept anything, so the walk stops at the first
    // one that did.
    return judge_blocks(plt, ring, [&](bool kept) { return *any = kept; });
}

PELLAX_ERROR_CODE pellax_keyring_judge_all(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring) {
    return judge_blocks(plt, ring, [](bool) { return false; });
}
