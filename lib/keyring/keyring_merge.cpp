#include "keyring_merge.h"

#include "mainproc.h"
#include "packet_walk.h"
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

// Where a primary key of added stands in ring: its copy and the last node of its block (the
// subkeys after it); null copy when ring does not hold it.
struct Found {
    PELLAX_PUBLIC_KEY *copy = nullptr;
    PELLAX_LIST_NODE *block = nullptr;  // the copy's node
    PELLAX_LIST_NODE *last = nullptr;   // the last node of its block
};

Found find_primary(const PELLAX_SYS_API *sys, PELLAX_LIST *ring, const PELLAX_PUBLIC_KEY *key) {
    Found found;
    for (PELLAX_LIST_NODE *node = ring->head; node != nullptr; node = node->next) {
        const PELLAX_PACKET *packet = packet_of(node);
        if (packet->pkttype != PKT_PUBLIC_KEY ||
            !same_key(sys, static_cast<const PELLAX_PUBLIC_KEY *>(packet->data), key)) {
            continue;
        }
        found.copy = static_cast<PELLAX_PUBLIC_KEY *>(packet->data);
        found.block = node;
        found.last = node;
        while (found.last->next != nullptr &&
               packet_of(found.last->next)->pkttype != PKT_PUBLIC_KEY) {
            found.last = found.last->next;
        }
        break;
    }
    return found;
}

// The subkey's copy in the block from first to last, or null.
PELLAX_PUBLIC_KEY *find_subkey(const PELLAX_SYS_API *sys, const Found &found,
                               const PELLAX_PUBLIC_KEY *subkey) {
    for (PELLAX_LIST_NODE *node = found.block->next; node != nullptr; node = node->next) {
        const PELLAX_PACKET *packet = packet_of(node);
        if (packet->pkttype == PKT_PUBLIC_SUBKEY &&
            same_key(sys, static_cast<const PELLAX_PUBLIC_KEY *>(packet->data), subkey)) {
            return static_cast<PELLAX_PUBLIC_KEY *>(packet->data);
        }
        if (node == found.last) {
            break;
        }
    }
    return nullptr;
}

}  // namespace

PELLAX_ERROR_CODE pellax_keyring_merge(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring,
                                       PELLAX_LIST *added) {
    const PELLAX_SYS_API *sys = &plt->sys;
    PellaxCursorGuard at(plt);  // in ring, on the last node of the joined key's block
    PELLAX_ERROR_CODE rc = pellax_list_cursor_create(plt, ring, at.out());
    if (rc != PELLAX_OK) {
        return rc;
    }
    Found found;
    for (PELLAX_LIST_NODE *node = added->head; node != nullptr; node = node->next) {
        PELLAX_PACKET *packet = static_cast<PELLAX_PACKET *>(node->data);
        if (packet == nullptr ||
            (packet->pkttype != PKT_PUBLIC_KEY && packet->pkttype != PKT_PUBLIC_SUBKEY)) {
            continue;
        }
        PELLAX_PUBLIC_KEY *key = record_of<PELLAX_PUBLIC_KEY>(packet);
        if (packet->pkttype == PKT_PUBLIC_KEY) {
            found = find_primary(sys, ring, key);
            if (found.copy != nullptr) {
                join_key(plt, found.copy, key);
                at.get()->current = found.last;
                continue;
            }
        } else if (found.copy != nullptr) {
            PELLAX_PUBLIC_KEY *copy = find_subkey(sys, found, key);
            if (copy != nullptr) {
                join_key(plt, copy, key);
                continue;
            }
            // A subkey only this copy has joins the block of ring's copy.
            if ((rc = pellax_list_insert_after(plt, at.get(), packet)) != PELLAX_OK) {
                return rc;
            }
            node->data = nullptr;
            found.last = found.last->next;
            at.get()->current = found.last;
            continue;
        }
        // A key ring does not hold yet, with its subkeys.
        if ((rc = pellax_list_add(plt, ring, packet)) != PELLAX_OK) {
            return rc;
        }
        node->data = nullptr;
    }
    return PELLAX_OK;
}
