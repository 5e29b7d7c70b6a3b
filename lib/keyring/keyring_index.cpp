/*
 * Indexes a ring's primary keys and subkeys by 64-bit key id, then ring order, in one host block:
 * header, sorted entries, then by_order mapping each ring order to its sorted place. It hangs on
 * the ring as aux data with free_index, which pellax_keyring_index also uses to recognize it.
 * Entries removed by judging are marked gone and skipped in runs through skip.
 */
#include "keyring_index.h"

#include <algorithm>

#include "pellax_log.h"

struct KeyringIndex {
    PX_UINT32 count;
    PX_UINT32 *by_order;      // the place in entries of each order, after the entries
    KeyringEntry entries[1];  // allocated with room for count
};

namespace {

const char kModule[] = "keyring_index";

// Orders by both id words, then ring order, so entries of one id stay in ring order.
bool before(const KeyringEntry &a, const KeyringEntry &b) {
    if (a.keyid[0] != b.keyid[0]) {
        return a.keyid[0] < b.keyid[0];
    }
    if (a.keyid[1] != b.keyid[1]) {
        return a.keyid[1] < b.keyid[1];
    }
    return a.order < b.order;
}

void free_index(const PELLAX_PLT_FUNCS *plt, void *index) {
    pellax_free(&plt->sys, index);
}

// The ring's keys as the walk of a signature's issuer meets them; false when one cannot be
// entered. With entries null, only counts.
bool collect(PELLAX_LIST *ring, KeyringEntry *entries, PX_UINT32 *count) {
    PX_UINT32 n = 0;
    // Order of the current block's primary key; each entry of the block carries it as first.
    PX_UINT32 first = 0;
    PELLAX_PUBLIC_KEY *primary = nullptr;
    PELLAX_LIST_NODE *block = nullptr;
    for (PELLAX_LIST_NODE *node = ring->head; node != nullptr; node = node->next) {
        const PELLAX_PACKET *packet = static_cast<const PELLAX_PACKET *>(node->data);
        if (packet == nullptr) {
            return false;  // the walk logs this node's failure
        }
        if (packet->pkttype != PKT_PUBLIC_KEY && packet->pkttype != PKT_PUBLIC_SUBKEY) {
            continue;
        }
        PELLAX_PUBLIC_KEY *key = static_cast<PELLAX_PUBLIC_KEY *>(packet->data);
        if (packet->pkttype == PKT_PUBLIC_KEY) {
            primary = key;
            block = node;
            first = n;
        } else if (primary == nullptr) {
            continue;  // a subkey before any primary key never signs
        }
        if (key->fingerprint_len == 0) {
            return false;  // the walk would compute it, and log why it cannot
        }
        if (entries != nullptr) {
            entries[n] = KeyringEntry{
                {key->keyid[0], key->keyid[1]}, n, first, primary, key, block, false, 0};
        }
        ++n;
    }
    *count = n;
    return true;
}

}  // namespace

PELLAX_ERROR_CODE pellax_keyring_index_build(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring) {
    pellax_list_drop_aux(plt, ring);
    PX_UINT32 count = 0;
    // When a key cannot be entered the call still returns 0, setting no index.
    if (!collect(ring, nullptr, &count)) {
        return PELLAX_OK;
    }
    // entries[1] already holds one entry, so count - 1 more are added, plus 4 bytes each for
    // by_order: count 3 gives the header, two entries and 12 bytes.
    const PX_ULONG bytes = sizeof(KeyringIndex) +
                           sizeof(KeyringEntry) * (count > 0 ? count - 1 : 0) +
                           sizeof(PX_UINT32) * count;
    KeyringIndex *index = static_cast<KeyringIndex *>(pellax_malloc(&plt->sys, bytes));
    if (index == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%x.",
                     static_cast<unsigned>(bytes));
        return PELLAX_ERR_ALLOC;
    }
    collect(ring, index->entries, &index->count);
    std::sort(index->entries, index->entries + index->count, before);
    index->by_order = reinterpret_cast<PX_UINT32 *>(index->entries + index->count);
    for (PX_UINT32 i = 0; i < index->count; ++i) {
        index->by_order[index->entries[i].order] = i;
    }
    pellax_list_set_aux(plt, ring, index, free_index);
    return PELLAX_OK;
}

KeyringIndex *pellax_keyring_index(const PELLAX_LIST *ring) {
    // The release function serves as a tag: aux set by other code is not taken for an index.
    return ring->aux != nullptr && ring->aux_free == free_index
               ? static_cast<KeyringIndex *>(ring->aux)
               : nullptr;
}

KeyringRange pellax_keyring_index_find(KeyringIndex *index, const PX_UINT32 id[2]) {
    // Order 0 sorts first among equal ids, so lower_bound lands on the id's first entry.
    const KeyringEntry probe{{id[0], id[1]}, 0, 0, nullptr, nullptr, nullptr, false, 0};
    KeyringEntry *end = index->entries + index->count;
    KeyringEntry *first = std::lower_bound(index->entries, end, probe, before);
    KeyringEntry *last = first;
    while (last != end && last->keyid[0] == id[0] && last->keyid[1] == id[1]) {
        ++last;
    }
    return KeyringRange{first, last};
}

KeyringEntry *pellax_keyring_index_standing(KeyringEntry *at, KeyringEntry *end) {
    KeyringEntry *run = at;
    // Example: entries 5, 6 and 7 gone with skip 1 each; a walk from 5 reaches 8 and sets 5's skip
    // to 3, so the next walk from 5 jumps straight to 8.
    while (at < end && at->gone) {
        at += at->skip;
    }
    if (at > end) {
        at = end;
    }
    // The next walk from the start of this run of gone entries steps over it in one.
    if (run < at && run->gone) {
        run->skip = static_cast<PX_UINT32>(at - run);
    }
    return at;
}

void pellax_keyring_index_judged(KeyringIndex *index, const KeyringEntry *entry,
                                 KeyringBlockLeft left) {
    if (left == KeyringBlockLeft::kAllKeys) {
        return;
    }
    // Entries of one block share first and have consecutive orders from it, so the walk runs from
    // first until first changes; kPrimaryKey marks only the orders after first gone, kNothing
    // marks the primary too.
    const PX_UINT32 first = entry->first;
    for (PX_UINT32 order = first; order < index->count; ++order) {
        KeyringEntry *key = &index->entries[index->by_order[order]];
        if (key->first != first) {
            break;
        }
        if (order != first || left == KeyringBlockLeft::kNothing) {
            key->gone = true;
            key->skip = 1;
        }
    }
}

KeyringIndex *pellax_keyring_index_take(PELLAX_LIST *ring) {
    KeyringIndex *index = pellax_keyring_index(ring);
    if (index != nullptr) {
        // aux is cleared without freeing the index; the caller holds it until
        // pellax_keyring_index_put.
        ring->aux = nullptr;
        ring->aux_free = nullptr;
    }
    return index;
}

void pellax_keyring_index_put(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring, KeyringIndex *index) {
    if (index != nullptr) {
        pellax_list_set_aux(plt, ring, index, free_index);
    }
}

bool pellax_keyid_of_fingerprint(const PX_BYTE *fingerprint, PX_UINT32 length, PX_UINT32 id[2]) {
    if (length != PELLAX_FINGERPRINT_LEN && length != PELLAX_FINGERPRINT_MAX) {
        return false;
    }
    // Of a PELLAX_FINGERPRINT_LEN fingerprint the id is the eight octets from octet 12; of a
    // PELLAX_FINGERPRINT_MAX one, its first eight. Each word is big-endian: octets 01 02 03 04
    // give 0x01020304.
    const PX_BYTE *at = length == PELLAX_FINGERPRINT_LEN ? fingerprint + 12 : fingerprint;
    for (int word = 0; word < 2; ++word) {
        id[word] = static_cast<PX_UINT32>(at[4 * word]) << 24 |
                   static_cast<PX_UINT32>(at[4 * word + 1]) << 16 |
                   static_cast<PX_UINT32>(at[4 * word + 2]) << 8 | at[4 * word + 3];
    }
    return true;
}
