/*
 * Frees a parsed packet's record according to its type: first the blocks the record points to,
 * then the record itself, leaving the envelope to free_packet_v.
 */
#include "free_packet.h"

#include "key_deferral.h"

namespace {

// The host's free slot is not promised to accept null.
void release(const PELLAX_SYS_API *sys, void *block) {
    if (block != nullptr) {
        pellax_free(sys, block);
    }
}

// A signature's areas, then the chain of signatures embedded in it with theirs, walked without
// recursion whatever its depth.
void release_signature_parts(const PELLAX_SYS_API *sys, PELLAX_SIGNATURE *sig) {
    // The outer signature is the packet's record and is freed later by free_packet; only the
    // embedded signatures are freed here, each record together with its areas.
    release(sys, sig->hashed_area);
    release(sys, sig->unhashed_area);
    sig->hashed_area = nullptr;
    sig->unhashed_area = nullptr;
    PELLAX_SIGNATURE *inner = sig->embedded;
    sig->embedded = nullptr;
    while (inner != nullptr) {
        // The next link is read before inner is freed.
        PELLAX_SIGNATURE *next = inner->embedded;
        release(sys, inner->hashed_area);
        release(sys, inner->unhashed_area);
        pellax_free(sys, inner);
        inner = next;
    }
}

}  // namespace

void free_packet(const PELLAX_PLT_FUNCS *plt, PELLAX_PACKET *packet) {
    if (packet == nullptr || packet->data == nullptr) {
        return;
    }
    const PELLAX_SYS_API *sys = &plt->sys;
    switch (packet->pkttype) {
        case PKT_SIGNATURE:
            release_signature_parts(sys, static_cast<PELLAX_SIGNATURE *>(packet->data));
            break;
        case PKT_PUBLIC_KEY:
        case PKT_PUBLIC_SUBKEY: {
            PELLAX_PUBLIC_KEY *key = static_cast<PELLAX_PUBLIC_KEY *>(packet->data);
            release(sys, key->body);
            key->body = nullptr;
            key->body_length = 0;
            // A kept verifier context is destroyed only through its own destroy function; the
            // pointer is cleared either way.
            if (key->kept_ctx != nullptr && key->kept_destroy != nullptr) {
                key->kept_destroy(key->kept_ctx);
            }
            key->kept_ctx = nullptr;
            // Gives up this key's hold on the shared deferral record, which is released only when
            // the last holding key lets go.
            pellax_key_deferral_release(plt, key->deferred);
            key->deferred = nullptr;
            break;
        }
        case PKT_USER_ID: {
            // Attributes travel as user ids; a plain user id has both pointers null.
            PELLAX_USER_ID *uid = static_cast<PELLAX_USER_ID *>(packet->data);
            release(sys, uid->attributes);
            release(sys, uid->attribute_data);
            uid->attributes = nullptr;
            uid->attribute_data = nullptr;
            uid->attribute_length = 0;
            break;
        }
        // Other packet types own no blocks beyond the record itself.
        default:
            break;
    }
    pellax_free(sys, packet->data);
    // Clearing data makes a second call return at once.
    packet->data = nullptr;
}

void free_packet_v(const PELLAX_PLT_FUNCS *plt, void *packet) {
    if (packet == nullptr) {
        return;
    }
    free_packet(plt, static_cast<PELLAX_PACKET *>(packet));
    // The envelope is freed after its record, since free_packet reads it.
    pellax_free(&plt->sys, packet);
}
