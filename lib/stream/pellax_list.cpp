/*
 * Doubly linked list of opaque pointers, walked by cursors that hold their list and a current
 * node, where a null node means before the first. Every list, node and cursor comes zeroed from
 * the host allocator. That is why creators set only the tag and a few fields, and count, head,
 * tail and aux start empty. Every insertion goes through insert_px_list_node. Every change to the
 * nodes (insert, replace_tail, remove, free) first releases the aux record through
 * pellax_list_drop_aux, so an index derived from the nodes never outlives a change. Whenever a
 * list has a free function, it releases node data on replace, remove and list free.
 */
#include "pellax_list.h"

#include "pellax_log.h"

// Every list and node carries this pointer in its tag field; cursors carry PX_CURSOR_NAME.
const char PX_LIST_NAME[] = "PXLIST";
const char PX_CURSOR_NAME[] = "PXLCSR";

namespace {

const char kModule[] = "pellax_list";

// Every record of this module comes from the host zeroed, or not at all.
template <typename T>
T *alloc_record(const PELLAX_PLT_FUNCS *plt) {
    // Zeroed memory is what leaves head, tail, aux and count empty without explicit stores.
    T *record = static_cast<T *>(pellax_malloc_zeroed(&plt->sys, sizeof(T)));
    if (record == nullptr) {
        // The caller turns the null result into PELLAX_ERR_ALLOC; only the size is logged here.
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%x.",
                     static_cast<unsigned>(sizeof(T)));
    }
    return record;
}

// A null node gives PELLAX_ERR_NODE_NOT_FOUND and leaves *data untouched. A node storing null sets
// *data to null and gives PELLAX_ERR_NODE_NO_DATA, so an empty slot is told apart from a missing
// node.
PELLAX_ERROR_CODE node_data(const PELLAX_LIST_NODE *node, void **data) {
    if (node == nullptr) {
        return PELLAX_ERR_NODE_NOT_FOUND;
    }
    *data = node->data;
    return node->data == nullptr ? PELLAX_ERR_NODE_NO_DATA : PELLAX_OK;
}

// A new node after the node after (at the head when after is null).
PELLAX_ERROR_CODE insert_px_list_node(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *list,
                                      PELLAX_LIST_NODE *after, void *data) {
    // Allocating before touching anything means a failure leaves the links, count and aux as they
    // were, and data stays the caller's.
    PELLAX_LIST_NODE *node = alloc_record<PELLAX_LIST_NODE>(plt);
    if (node == nullptr) {
        return PELLAX_ERR_ALLOC;
    }
    pellax_list_drop_aux(plt, list);
    node->tag = PX_LIST_NAME;
    node->data = data;
    node->prev = after;
    // For example, inserting after A in A<->B sets node->next to B, then B->prev to node, then
    // A->next to node. On an empty list with after null, next is null, so the node becomes both
    // tail and head.
    node->next = after != nullptr ? after->next : list->head;
    if (node->next != nullptr) {
        node->next->prev = node;
    } else {
        list->tail = node;
    }
    if (after != nullptr) {
        after->next = node;
    } else {
        list->head = node;
    }
    ++list->count;
    return PELLAX_OK;
}

}  // namespace

PELLAX_ERROR_CODE pellax_list_create(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST_FREE_FUNC free_func,
                                     PELLAX_LIST **list) {
    PELLAX_LIST *created = alloc_record<PELLAX_LIST>(plt);
    if (created == nullptr) {
        return PELLAX_ERR_ALLOC;
    }
    created->tag = PX_LIST_NAME;
    created->free_func = free_func;
    *list = created;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_list_add(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *list, void *data) {
    // On an empty list the tail is null, so the node goes in through the head branch and becomes
    // head and tail at once.
    PELLAX_ERROR_CODE rc = insert_px_list_node(plt, list, list->tail, data);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "insert_px_list_node error.");
    }
    return rc;
}

PELLAX_ERROR_CODE pellax_list_insert_after(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST_CURSOR *cursor,
                                           void *data) {
    // A cursor standing before the first node has current null, so the data goes in at the head.
    PELLAX_ERROR_CODE rc = insert_px_list_node(plt, cursor->list, cursor->current, data);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "insert_px_list_node error.");
    }
    return rc;
}

PELLAX_ERROR_CODE pellax_list_get_head(const PELLAX_PLT_FUNCS *, PELLAX_LIST *list, void **data) {
    return node_data(list->head, data);
}

PELLAX_ERROR_CODE pellax_list_get_tail(const PELLAX_PLT_FUNCS *, PELLAX_LIST *list, void **data) {
    return node_data(list->tail, data);
}

PELLAX_ERROR_CODE pellax_list_replace_tail(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *list,
                                           void *data) {
    PELLAX_LIST_NODE *node = list->tail;
    // An empty list returns here before the aux is dropped, so the aux survives.
    if (node == nullptr) {
        return PELLAX_ERR_NODE_NOT_FOUND;
    }
    pellax_list_drop_aux(plt, list);
    if (list->free_func != nullptr) {
        // The old data is released before being overwritten. Without a free function, the old
        // pointer is simply replaced.
        list->free_func(plt, node->data);
    }
    node->data = data;
    return PELLAX_OK;
}

void pellax_list_free(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *list) {
    // A null list is accepted and ignored.
    if (list == nullptr) {
        return;
    }
    // The aux goes first, before the nodes it was derived from are released.
    pellax_list_drop_aux(plt, list);
    PELLAX_LIST_NODE *node = list->head;
    while (node != nullptr) {
        // The successor is saved before the node's memory is released.
        PELLAX_LIST_NODE *next = node->next;
        if (list->free_func != nullptr) {
            list->free_func(plt, node->data);
        }
        pellax_free(&plt->sys, node);
        node = next;
    }
    pellax_free(&plt->sys, list);
}

void pellax_list_set_aux(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *list, void *aux,
                         PELLAX_LIST_AUX_FREE aux_free) {
    // Whatever aux was kept before is released before the new pair is stored.
    pellax_list_drop_aux(plt, list);
    list->aux = aux;
    list->aux_free = aux_free;
}

void pellax_list_drop_aux(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *list) {
    // An aux without a release function is just forgotten. Both fields are cleared either way, so
    // a second call does nothing.
    if (list->aux != nullptr && list->aux_free != nullptr) {
        list->aux_free(plt, list->aux);
    }
    list->aux = nullptr;
    list->aux_free = nullptr;
}

PELLAX_ERROR_CODE pellax_list_cursor_create(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *list,
                                            PELLAX_LIST_CURSOR **cursor) {
    PELLAX_LIST_CURSOR *created = alloc_record<PELLAX_LIST_CURSOR>(plt);
    if (created == nullptr) {
        return PELLAX_ERR_ALLOC;
    }
    created->tag = PX_CURSOR_NAME;
    created->list = list;
    created->current = nullptr;
    *cursor = created;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_list_cursor_copy(const PELLAX_PLT_FUNCS *plt,
                                          const PELLAX_LIST_CURSOR *cursor,
                                          PELLAX_LIST_CURSOR **copy) {
    PELLAX_LIST_CURSOR *created = alloc_record<PELLAX_LIST_CURSOR>(plt);
    if (created == nullptr) {
        return PELLAX_ERR_ALLOC;
    }
    created->tag = PX_CURSOR_NAME;
    // The copy starts at the same list and node but moves independently afterwards.
    created->list = cursor->list;
    created->current = cursor->current;
    *copy = created;
    return PELLAX_OK;
}

int pellax_list_cursor_move_next(const PELLAX_PLT_FUNCS *, PELLAX_LIST_CURSOR *cursor) {
    // From before the first node this steps to the head. On the last node it returns 0 and the
    // cursor stays there, so a loop of move_next calls visits each node once.
    PELLAX_LIST_NODE *target =
        cursor->current != nullptr ? cursor->current->next : cursor->list->head;
    if (target == nullptr) {
        return 0;
    }
    cursor->current = target;
    return 1;
}

int pellax_list_cursor_move_prev(const PELLAX_PLT_FUNCS *, PELLAX_LIST_CURSOR *cursor) {
    // From before the first node this goes to the tail. At the head it returns 0 and the cursor
    // stays on the head.
    PELLAX_LIST_NODE *target =
        cursor->current != nullptr ? cursor->current->prev : cursor->list->tail;
    if (target == nullptr) {
        return 0;
    }
    cursor->current = target;
    return 1;
}

PELLAX_ERROR_CODE pellax_list_cursor_current(const PELLAX_PLT_FUNCS *,
                                             const PELLAX_LIST_CURSOR *cursor, void **data) {
    // A cursor before the first node gives PELLAX_ERR_NODE_NOT_FOUND.
    return node_data(cursor->current, data);
}

void pellax_list_cursor_reset(const PELLAX_PLT_FUNCS *, PELLAX_LIST_CURSOR *cursor) {
    cursor->current = nullptr;
}

PELLAX_ERROR_CODE pellax_list_cursor_remove_current_node(const PELLAX_PLT_FUNCS *plt,
                                                         PELLAX_LIST_CURSOR *cursor) {
    PELLAX_LIST_NODE *node = cursor->current;
    // A cursor before the first node removes nothing; the list and aux stay untouched.
    if (node == nullptr) {
        return PELLAX_ERR_NODE_NOT_FOUND;
    }
    PELLAX_LIST *list = cursor->list;
    pellax_list_drop_aux(plt, list);
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    }
    // Removing the only node clears both tail and head, because its prev and next are both null.
    if (list->tail == node) {
        list->tail = node->prev;
    }
    if (list->head == node) {
        list->head = node->next;
    }
    // The cursor already stands on the successor, so a following move_next skips it.
    cursor->current = node->next;
    // The data is released only after the node is unlinked and the cursor has moved off it.
    if (list->free_func != nullptr) {
        list->free_func(plt, node->data);
    }
    pellax_free(&plt->sys, node);
    --list->count;
    return PELLAX_OK;
}

void pellax_list_cursor_free(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST_CURSOR *cursor) {
    // A null cursor is accepted and ignored.
    if (cursor != nullptr) {
        pellax_free(&plt->sys, cursor);
    }
}
