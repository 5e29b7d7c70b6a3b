/* The one way the library steps through a packet list (C++ internals): a cursor that hands out
 * packets, forwards or backwards, and logs a list failure once. */
#ifndef PELLAX_PACKET_WALK_H
#define PELLAX_PACKET_WALK_H

#include "pellax_packet.h"
#include "pellax_stream_guard.h"

// The packet under a cursor; null, with *rc set (when given) to the list's code and the failure
// logged, for a node without one.
PELLAX_PACKET *packet_under(const PELLAX_PLT_FUNCS *plt, const PELLAX_LIST_CURSOR *cursor,
                            PELLAX_ERROR_CODE *rc);

// Moves the cursor back to the nearest packet of this type before it; null at the start of the
// list or at a node without a packet.
PELLAX_PACKET *packet_before(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST_CURSOR *cursor,
                             PX_UINT32 pkttype);

// Whether node's packet is a primary key: where a key block starts in a packet list.
bool starts_key_block(const PELLAX_LIST_NODE *node);

// The node where the next key block starts after node, or null.
PELLAX_LIST_NODE *next_key_block(PELLAX_LIST_NODE *node);

// Packets the walks of this thread have stepped onto so far: the measure of a judge's work that
// tests hold to a bound.
unsigned long long pellax_walk_steps();

class PacketWalk {
  public:
    explicit PacketWalk(const PELLAX_PLT_FUNCS *plt) : plt_(plt), cursor_(plt) {}

    // Stands before the first packet of list.
    PELLAX_ERROR_CODE start(PELLAX_LIST *list);
    // Stands where another cursor stands (to look back or on from there); failed is the text
    // logged when the cursor cannot be copied.
    PELLAX_ERROR_CODE start_at(const PELLAX_LIST_CURSOR *at,
                               const char *failed = "pellax_list_cursor_copy error.");
    // The next (or previous) packet; null at the end of the list, or with *rc set (when given)
    // to the list's code for a node without a packet.
    PELLAX_PACKET *next(PELLAX_ERROR_CODE *rc = nullptr);
    PELLAX_PACKET *prev(PELLAX_ERROR_CODE *rc = nullptr);
    // The nearest packet of this type before the current one; null when there is none.
    PELLAX_PACKET *find_prev(PX_UINT32 pkttype);
    PELLAX_LIST_CURSOR *cursor() const { return cursor_.get(); }

  private:
    const PELLAX_PLT_FUNCS *plt_;
    PellaxCursorGuard cursor_;
};

// The record a packet carries.
template <typename T>
T *record_of(PELLAX_PACKET *packet) {
    return static_cast<T *>(packet->data);
}

#endif
