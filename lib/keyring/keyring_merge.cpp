#include "keyring_merge.h"

#include <algorithm>

#include "mainproc.h"
#include "packet_walk.h"
#include "pellax_guard.h"
#include "pellax_log.h"

namespace {

const char kModule[] = "keyring_merge";

const PELLAX_PACKET *packet_of(const PELLAX_LIST_NODE *node) {
    return static_cast<const PELLAX_PACKET *>(node->data);
}

bool same_key(const PELLAX_SYS_API *sys, const PELLAX_PUBLIC_KEY *a, const PELLAX_PUBLIC_KEY *b) {
    return a->fingerprint_len != 0 && a->fingerprint_len == b->fingerprint_len &&
           pellax_memcmp(sys, a->fingerprint, b->fingerprint, a->fingerprint_len) == 0;
}

// The revocation of two copies: one that counts for all time wins, else the earlier.
void join_revocation(PELLAX_PUBLIC_KEY *into, const PELLAX_PUBLIC_KEY *from) {
    if (from->is_revoked == 0) {
        return;
    }
    const bool into_hard =
        into->is_revoked != 0 && pellax_revocation_is_hard(into->revocation_reason);
    const bool from_hard = pellax_revocation_is_hard(from->revocation_reason);
    if (into->is_revoked == 0 ||
        (!into_hard && (from_hard || from->revoked_at < into->revoked_at))) {
        into->is_revoked = from->is_revoked;
        into->revoked_at = from->revoked_at;
        into->revocation_reason = from->revocation_reason;
    }
}

void join_key(const PELLAX_PLT_FUNCS *plt, PELLAX_PUBLIC_KEY *into, const PELLAX_PUBLIC_KEY *from) {
    PX_LOG_INFO(plt, PELLAX_OK, "Key %08x %08x is in an earlier key file too: the copies join.",
                into->keyid[0], into->keyid[1]);
    join_revocation(into, from);
    if (from->selfsig_time > into->selfsig_time) {
        into->selfsig_time = from->selfsig_time;
        into->key_usage = from->key_usage;
        into->expire_time = from->expire_time;
        into->has_expired = from->has_expired;
        into->is_valid = from->is_valid;
    }
}

// A primary key of the ring or of the added file, and what becomes of it: an added key joins
// an earlier copy of it, or is appended to the ring (an added key without a copy, or the first
// copy that stands when the ring has none), or is gone when judging it removed it.
enum class Fate { kAppend, kJoin, kGone };

struct Copy {
    PELLAX_PUBLIC_KEY *key;
    PELLAX_LIST_NODE *node;  // its node in its own list
    PX_UINT32 order;         // the ring's keys first, then the added file's, each in list order
    bool added;
    Fate fate;
    const Copy *into;           // the copy a joining key joins
    PELLAX_LIST_NODE *in_ring;  // its node in the ring, once it stands there
};

// Copies of one key side by side, in order; keys without a fingerprint sort first.
bool fingerprint_before(const Copy *a, const Copy *b) {
    const PELLAX_PUBLIC_KEY *x = a->key;
    const PELLAX_PUBLIC_KEY *y = b->key;
    if (x->fingerprint_len != y->fingerprint_len) {
        return x->fingerprint_len < y->fingerprint_len;
    }
    for (PX_UINT32 i = 0; i < x->fingerprint_len; ++i) {
        if (x->fingerprint[i] != y->fingerprint[i]) {
            return x->fingerprint[i] < y->fingerprint[i];
        }
    }
    return a->order < b->order;
}

PX_UINT32 count_primaries(const PELLAX_LIST *list) {
    PX_UINT32 n = 0;
    for (const PELLAX_LIST_NODE *node = list->head; node != nullptr; node = node->next) {
        n += starts_key_block(node) ? 1 : 0;
    }
    return n;
}

void collect(PELLAX_LIST *list, bool added, Copy *copies, PX_UINT32 *n) {
    for (PELLAX_LIST_NODE *node = list->head; node != nullptr; node = node->next) {
        if (starts_key_block(node)) {
            PELLAX_PUBLIC_KEY *key = static_cast<PELLAX_PUBLIC_KEY *>(packet_of(node)->data);
            copies[*n] = Copy{key, node, *n, added, Fate::kAppend, nullptr, added ? nullptr : node};
            ++*n;
        }
    }
}

// The copies of one key, in order, of which at least one is added: judged as far as needed to
// know which stand. The first ring copy that stands takes the added ones in; without one, the
// first added copy that stands is appended and takes in those after it.
PELLAX_ERROR_CODE settle(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring, PELLAX_LIST *added,
                         Copy **group, PX_UINT32 count) {
    const Copy *target = nullptr;
    for (PX_UINT32 i = 0; i < count; ++i) {
        Copy *copy = group[i];
        if (!copy->added && target != nullptr) {
            continue;  // a later copy in the ring stays as it is
        }
        int left = PELLAX_BLOCK_KEYS;
        const PELLAX_ERROR_CODE rc =
            judge_deferred_block(plt, copy->added ? added : ring, copy->node, &left);
        if (left == PELLAX_BLOCK_REMOVED) {
            copy->fate = Fate::kGone;
        }
        if (rc != PELLAX_OK) {
            return rc;
        }
        if (left == PELLAX_BLOCK_REMOVED) {
            continue;
        }
        if (target == nullptr) {
            target = copy;
        } else {
            copy->fate = Fate::kJoin;
            copy->into = target;
        }
    }
    return PELLAX_OK;
}

// An added key's block, whole (a waiting one with its user ids and signatures), to the ring.
PELLAX_ERROR_CODE append(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring, Copy *copy) {
    PELLAX_LIST_NODE *node = copy->node;
    do {
        const PELLAX_ERROR_CODE rc = pellax_list_add(plt, ring, node->data);
        if (rc != PELLAX_OK) {
            return rc;
        }
        node->data = nullptr;
        if (node == copy->node) {
            copy->in_ring = ring->tail;
        }
        node = node->next;
    } while (node != nullptr && !starts_key_block(node));
    return PELLAX_OK;
}

// The subkey's copy in the block from first to last, or null.
PELLAX_PUBLIC_KEY *find_subkey(const PELLAX_SYS_API *sys, PELLAX_LIST_NODE *first,
                               const PELLAX_LIST_NODE *last, const PELLAX_PUBLIC_KEY *subkey) {
    for (PELLAX_LIST_NODE *node = first; node != last;) {
        node = node->next;
        const PELLAX_PACKET *packet = packet_of(node);
        if (packet->pkttype == PKT_PUBLIC_SUBKEY &&
            same_key(sys, static_cast<const PELLAX_PUBLIC_KEY *>(packet->data), subkey)) {
            return static_cast<PELLAX_PUBLIC_KEY *>(packet->data);
        }
    }
    return nullptr;
}

// An added key (judged: its block holds only keys) into its earlier copy; a subkey only it has
// joins the copy's block.
PELLAX_ERROR_CODE join(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring, const Copy *copy) {
    const PELLAX_SYS_API *sys = &plt->sys;
    join_key(plt, copy->into->key, copy->key);
    PELLAX_LIST_NODE *first = copy->into->in_ring;
    PELLAX_LIST_NODE *next = next_key_block(first);
    PELLAX_LIST_CURSOR at = {PX_CURSOR_NAME, ring, next != nullptr ? next->prev : ring->tail};
    for (PELLAX_LIST_NODE *node = copy->node->next; node != nullptr && !starts_key_block(node);
         node = node->next) {
        PELLAX_PACKET *packet = static_cast<PELLAX_PACKET *>(node->data);
        if (packet == nullptr || packet->pkttype != PKT_PUBLIC_SUBKEY) {
            continue;
        }
        PELLAX_PUBLIC_KEY *subkey = record_of<PELLAX_PUBLIC_KEY>(packet);
        PELLAX_PUBLIC_KEY *its = find_subkey(sys, first, at.current, subkey);
        if (its != nullptr) {
            join_key(plt, its, subkey);
            continue;
        }
        const PELLAX_ERROR_CODE rc = pellax_list_insert_after(plt, &at, packet);
        if (rc != PELLAX_OK) {
            return rc;
        }
        node->data = nullptr;
        at.current = at.current->next;
    }
    return PELLAX_OK;
}

}  // namespace

PELLAX_ERROR_CODE pellax_keyring_merge(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring,
                                       PELLAX_LIST *added) {
    const PX_UINT32 in_ring = count_primaries(ring);
    const PX_UINT32 in_added = count_primaries(added);
    const PX_UINT32 total = in_ring + in_added;
    if (in_added == 0) {
        return PELLAX_OK;
    }
    HostBlock<Copy> copies(plt);
    HostBlock<Copy *> sorted(plt);
    // Checked where a host word is four octets.
    const uint64_t bytes = static_cast<uint64_t>(total) * sizeof(Copy);
    if (bytes != static_cast<PX_ULONG>(bytes) || !copies.allocate(static_cast<PX_ULONG>(bytes)) ||
        !sorted.allocate(static_cast<PX_ULONG>(total) * sizeof(Copy *))) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%x.",
                     static_cast<unsigned>(total * sizeof(Copy)));
        return PELLAX_ERR_ALLOC;
    }
    PX_UINT32 n = 0;
    collect(ring, false, copies.get(), &n);
    collect(added, true, copies.get(), &n);
    for (PX_UINT32 i = 0; i < total; ++i) {
        sorted.get()[i] = &copies.get()[i];
    }
    Copy **by_key = sorted.get();
    std::sort(by_key, by_key + total, fingerprint_before);
    // Which copies join which: decided per key before anything moves.
    for (PX_UINT32 i = 0; i < total;) {
        PX_UINT32 end = i + 1;
        while (end < total && same_key(&plt->sys, by_key[i]->key, by_key[end]->key)) {
            ++end;
        }
        if (end - i > 1 && by_key[end - 1]->added) {
            const PELLAX_ERROR_CODE rc = settle(plt, ring, added, by_key + i, end - i);
            if (rc != PELLAX_OK) {
                return rc;
            }
        }
        i = end;
    }
    // The added keys in their order: what is moved leaves an empty node in added.
    for (PX_UINT32 i = in_ring; i < total; ++i) {
        Copy *copy = &copies.get()[i];
        PELLAX_ERROR_CODE rc = PELLAX_OK;
        if (copy->fate == Fate::kAppend) {
            rc = append(plt, ring, copy);
        } else if (copy->fate == Fate::kJoin) {
            rc = join(plt, ring, copy);
        }
        if (rc != PELLAX_OK) {
            return rc;
        }
    }
    return PELLAX_OK;
}
