/*
 * Walks a packet list with a cursor, forward or back, returning the packet at each step and
 * counting steps per thread. start or start_at must set up the cursor before next, prev or
 * find_prev use it.
 */
#include "packet_walk.h"

#include "pellax_log.h"

namespace {
const char kModule[] = "packet_walk";
// Each thread keeps its own count, which is never reset here; pellax_walk_steps reads it.
thread_local unsigned long long t_steps = 0;
}  // namespace

unsigned long long pellax_walk_steps() {
    return t_steps;
}

PELLAX_ERROR_CODE PacketWalk::start(PELLAX_LIST *list) {
    const PELLAX_ERROR_CODE rc = pellax_list_cursor_create(plt_, list, cursor_.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt_, rc, "pellax_list_cursor_create error.");
    }
    return rc;
}

PELLAX_PACKET *packet_under(const PELLAX_PLT_FUNCS *plt, const PELLAX_LIST_CURSOR *cursor,
                            PELLAX_ERROR_CODE *rc) {
    void *data = nullptr;
    const PELLAX_ERROR_CODE got = pellax_list_cursor_current(plt, cursor, &data);
    if (got != PELLAX_OK) {
        PX_LOG_ERROR(plt, got, "pellax_list_cursor_current error.");
        // A null result means a failed read only when rc was set, and rc is left untouched on
        // success, so callers should preset it.
        if (rc != nullptr) {
            *rc = got;
        }
        return nullptr;
    }
    return static_cast<PELLAX_PACKET *>(data);
}

PELLAX_ERROR_CODE PacketWalk::start_at(const PELLAX_LIST_CURSOR *at, const char *failed) {
    const PELLAX_ERROR_CODE rc = pellax_list_cursor_copy(plt_, at, cursor_.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt_, rc, "%s", failed);
    }
    return rc;
}

PELLAX_PACKET *PacketWalk::next(PELLAX_ERROR_CODE *rc) {
    // Counted even when the move fails at the end of the list.
    ++t_steps;
    return pellax_list_cursor_move_next(plt_, cursor_.get()) ? packet_under(plt_, cursor_.get(), rc)
                                                             : nullptr;
}

PELLAX_PACKET *PacketWalk::prev(PELLAX_ERROR_CODE *rc) {
    ++t_steps;
    return pellax_list_cursor_move_prev(plt_, cursor_.get()) ? packet_under(plt_, cursor_.get(), rc)
                                                             : nullptr;
}

PELLAX_PACKET *packet_before(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST_CURSOR *cursor,
                             PX_UINT32 pkttype) {
    while (pellax_list_cursor_move_prev(plt, cursor)) {
        // Here only successful moves are counted; a failed read also ends the search with null,
        // and the caller's cursor stays where the search stopped.
        ++t_steps;
        PELLAX_PACKET *packet = packet_under(plt, cursor, nullptr);
        if (packet == nullptr || packet->pkttype == pkttype) {
            return packet;
        }
    }
    return nullptr;
}

bool starts_key_block(const PELLAX_LIST_NODE *node) {
    // A node with no packet does not start a block, and only primary keys start one, not subkeys.
    const PELLAX_PACKET *packet = static_cast<const PELLAX_PACKET *>(node->data);
    return packet != nullptr && packet->pkttype == PKT_PUBLIC_KEY;
}

PELLAX_LIST_NODE *next_key_block(PELLAX_LIST_NODE *node) {
    // The given node itself is never tested; null comes back when no later block exists.
    do {
        node = node->next;
    } while (node != nullptr && !starts_key_block(node));
    return node;
}

PELLAX_PACKET *PacketWalk::find_prev(PX_UINT32 pkttype) {
    return packet_before(plt_, cursor_.get(), pkttype);
}
