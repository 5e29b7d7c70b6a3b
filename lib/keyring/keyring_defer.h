/* Key blocks judged when first needed (C++ internals). A key file read without a log callback
 * leaves its key blocks whole and waiting (proc_packets with defer); a block is judged when a
 * signature's issuer first leads to it, when the load asks whether the file holds a usable key,
 * or when a further key file brings a copy of its key: once, as at its load, and what the
 * judging removes is then gone from the ring as if it had never been in it. Logs nothing. */
#ifndef PELLAX_KEYRING_DEFER_H
#define PELLAX_KEYRING_DEFER_H

#include "keyring_index.h"

// Judges the waiting block of entry's key, an entry of index, which ring keeps; *stands: the key
// is in ring, judged, after it. 0, or 1 without memory (the block is then gone).
PELLAX_ERROR_CODE pellax_keyring_judge_entry(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring,
                                             KeyringIndex *index, const KeyringEntry *entry,
                                             bool *stands);

// The keys of ring with key id id that stand, in ring order, each judged before it is handed to
// take, until take returns true. index is the one ring keeps.
template <typename Take>
PELLAX_ERROR_CODE pellax_keyring_each_standing(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring,
                                               KeyringIndex *index, const PX_UINT32 id[2],
                                               Take take) {
    const KeyringRange found = pellax_keyring_index_find(index, id);
    for (KeyringEntry *entry = pellax_keyring_index_standing(found.first, found.end);
         entry != found.end; entry = pellax_keyring_index_standing(entry + 1, found.end)) {
        bool stands = false;
        const PELLAX_ERROR_CODE rc = pellax_keyring_judge_entry(plt, ring, index, entry, &stands);
        if (rc != PELLAX_OK) {
            return rc;
        }
        if (stands && take(*entry)) {
            break;
        }
    }
    return PELLAX_OK;
}

// Judges ring's waiting blocks in ring order until a primary key stands (one judged already
// counts); *any: one does. 0, or 1 without memory.
PELLAX_ERROR_CODE pellax_keyring_judge_until_key(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring,
                                                 bool *any);

// Judges every waiting block of ring. 0, or 1 without memory.
PELLAX_ERROR_CODE pellax_keyring_judge_all(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring);

#endif
