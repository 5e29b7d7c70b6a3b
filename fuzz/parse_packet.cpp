// parse_packet over a fuzzed stream until the end flag or an error, each packet checked against
// the limits of its record and released. Keys also get their key id, signatures (and the
// signature embedded in one) have their hashed area searched the way key validation searches it.
#include <cstring>

#include "algorithm_names.h"
#include "curve_table.h"
#include "free_packet.h"
#include "fuzz_host.h"
#include "parse.h"
#include "targets.h"

namespace {

// The values a key of each algorithm the parser takes carries; 0 for any other.
PX_UINT32 key_values(int algorithm) {
    switch (algorithm) {
        case PELLAX_PK_RSA:
        case PELLAX_PK_RSA_SIGN:
            return 2;
        case PELLAX_PK_DSA:
            return 4;
        case PELLAX_PK_ECDSA:
        case PELLAX_PK_EDDSA:
        case PELLAX_PK_ED25519:
        case PELLAX_PK_ED448:
            return 1;
        default:
            return 0;
    }
}

void check_key(PELLAX_PUBLIC_KEY *key) {
    const PX_UINT32 values = key_values(key->algorithm);
    fuzz::check((key->version == 4 || key->version == 6) && values != 0,
                "key of another version or algorithm");
    fuzz::check(key->version == 4 || key->algorithm != PELLAX_PK_EDDSA,
                "legacy EdDSA in a version 6 key");
    const bool curved = key->algorithm == PELLAX_PK_ECDSA || key->algorithm == PELLAX_PK_EDDSA;
    // A curve outside the table stays NONE: the key is kept to name its signatures.
    const PELLAX_CURVE_INFO *curve = pellax_curve_by_id(key->curve);
    fuzz::check(key->curve == PELLAX_CURVE_NONE ||
                    (curved && curve != nullptr && curve->algorithm == key->algorithm),
                "curve of a key");
    // Version, creation time, algorithm; version 6 adds the four-octet count of its values.
    const PX_UINT32 head = key->version == 6 ? 10 : 6;
    fuzz::check(key->body != nullptr && key->body_length >= PELLAX_KEY_MIN_PACKET_LEN &&
                    key->body_length <= PELLAX_KEY_MAX_PACKET_LEN && key->body[0] == key->version &&
                    key->body[5] == key->algorithm,
                "key body");
    PX_UINT32 octets = head + (curved ? 1 + key->body[head] : 0);
    fuzz::check(
        curve == nullptr || (key->body[head] == curve->oid_len &&
                             std::memcmp(key->body + head + 1, curve->oid, curve->oid_len) == 0),
        "curve of another OID");
    const PX_UINT32 native = pellax_native_key_octets(key->algorithm);
    for (PX_UINT32 slot = 0; slot < PELLAX_KEY_MATERIAL_SLOTS; ++slot) {
        const PX_UINT32 len = key->key_material[slot].len;
        fuzz::check(len <= PELLAX_BIGINT_MAX_BYTES && (slot < values || len == 0) &&
                        (native == 0 || slot != 0 || len == native),
                    "key material slot");
        octets += slot < values ? (native != 0 ? 0 : 2) + len : 0;
    }
    fuzz::check(octets <= key->body_length, "key values beyond the body");
    // A version 6 key's count is exactly what its values take.
    fuzz::check(key->version == 4 || octets == key->body_length, "version 6 count and values");
    fuzz::check(key->unsupported == 0 && key->is_valid == 0, "key judged by the parser");
    char text[18];
    fuzz::check(keystr_from_pk(&fuzz::callbacks(), key, text, sizeof text) == PELLAX_OK,
                "no key id for a parsed key");
    fuzz::check(std::strlen(text) == 17, "key id text");
}

void check_area(const PELLAX_SUBPKT_AREA *area) {
    fuzz::check(area == nullptr || (area->length == area->capacity && area->length != 0 &&
                                    area->length <= PELLAX_SUBPKT_AREA_MAX),
                "subpacket area size");
}

// One record, at depth 0 for a packet and 1 for the embedded signature it owns.
void check_one_signature(const PELLAX_PLT_FUNCS *plt, const PELLAX_SIGNATURE *sig, int depth) {
    fuzz::check(sig->version == 4 || sig->version == 3 || sig->version == 6,
                "signature of another version");
    check_area(sig->hashed_area);
    check_area(sig->unhashed_area);
    fuzz::check(sig->version != 3 || (sig->hashed_area == nullptr && sig->unhashed_area == nullptr),
                "version 3 signature with subpacket areas");
    fuzz::check(sig->salt_len <= PELLAX_SALT_MAX && (sig->version == 6 || sig->salt_len == 0),
                "salt size");
    fuzz::check(sig->has_issuer_fingerprint == 0 ||
                    sig->issuer_fingerprint_len == PELLAX_FINGERPRINT_LEN ||
                    sig->issuer_fingerprint_len == PELLAX_FINGERPRINT_MAX,
                "issuer fingerprint length");
    // DSA, ECDSA and EdDSA signatures carry r and s, which may be zero; Ed25519 and Ed448 their
    // two raw halves; the others one value.
    const PX_UINT32 native = pellax_native_key_octets(sig->key_algorithm);
    const bool pair = sig->key_algorithm == PELLAX_PK_DSA ||
                      sig->key_algorithm == PELLAX_PK_ECDSA ||
                      sig->key_algorithm == PELLAX_PK_EDDSA || native != 0;
    fuzz::check(sig->signature_value[0].len <= PELLAX_BIGINT_MAX_BYTES &&
                    sig->signature_value[1].len <= (pair ? PELLAX_BIGINT_MAX_BYTES : 0),
                "signature value size");
    fuzz::check(native == 0 || (sig->signature_value[0].len == native &&
                                sig->signature_value[1].len == native),
                "native signature halves");
    fuzz::check(sig->key_algorithm == 0 || pair || sig->signature_value[0].len != 0,
                "signature without a value");
    // What only a hashed area can give: none without one.
    fuzz::check(sig->hashed_area != nullptr || sig->version == 3 ||
                    (sig->timestamp == 0 && sig->sig_expire_time == 0 &&
                     sig->revocation_reason == PELLAX_REVOCATION_NO_REASON),
                "creation, expiry or reason without a hashed area");
    fuzz::check(sig->has_issuer_fingerprint <= 1, "issuer fingerprint flag");
    fuzz::check(sig->embedded == nullptr ||
                    (depth == 0 && sig->signature_class == SIG_CLASS_SUBKEY_BINDING),
                "embedded signature outside a subkey binding, or nested");
    PX_UINT32 usage = 0;
    PX_UINT32 expire = 0;
    (void)parse_key_usage(plt, sig, &usage);
    (void)parse_key_expire(plt, sig, &expire);
}

void check_signature(const PELLAX_PLT_FUNCS *plt, const PELLAX_SIGNATURE *sig) {
    check_one_signature(plt, sig, 0);
    if (sig->embedded != nullptr) {
        check_one_signature(plt, sig->embedded, 1);
    }
}

void check_user_id(const PELLAX_USER_ID *uid) {
    // A user id keeps its octets as they stand, zero octets included; a description has none.
    const bool attribute = uid->attribute_data != nullptr || uid->attribute_length != 0;
    fuzz::check(
        uid->name[uid->length] == '\0' && (!attribute || std::strlen(uid->name) == uid->length),
        "user id name length");
    fuzz::check(uid->length <= (attribute ? PELLAX_ATTRIB_DESC_MAX : PELLAX_USER_ID_MAX_LEN),
                "user id name too long");
    const PX_BYTE *begin = uid->attribute_data;
    const PX_BYTE *end = begin + uid->attribute_length;
    for (PX_UINT32 i = 0; i < uid->attribute_count; ++i) {
        const PELLAX_ATTRIB_SUBPKT &sub = uid->attributes[i];
        fuzz::check(sub.data > begin && sub.data <= end &&
                        sub.length <= static_cast<uint64_t>(end - sub.data),
                    "attribute subpacket outside its packet");
    }
}

void check_packet(const PELLAX_PLT_FUNCS *plt, const PELLAX_PACKET &packet) {
    switch (packet.pkttype) {
        case PKT_PUBLIC_KEY:
        case PKT_PUBLIC_SUBKEY:
            fuzz::check(packet.data != nullptr, "key without a record");
            check_key(static_cast<PELLAX_PUBLIC_KEY *>(packet.data));
            return;
        case PKT_SIGNATURE:
            fuzz::check(packet.data != nullptr, "signature without a record");
            check_signature(plt, static_cast<const PELLAX_SIGNATURE *>(packet.data));
            return;
        case PKT_USER_ID:
            fuzz::check(packet.data != nullptr, "user id without a record");
            check_user_id(static_cast<const PELLAX_USER_ID *>(packet.data));
            return;
        case PKT_RING_TRUST:
            return;
        default:
            fuzz::fail("packet of a type that is never returned");
    }
}

}  // namespace

int fuzz_parse_packet(const uint8_t *data, size_t size) {
    fuzz::begin_input();
    const PELLAX_PLT_FUNCS *plt = fuzz::plt();
    {
        fuzz::MemStream stream(data, size);
        // Every returned packet takes at least two octets of header.
        for (size_t packets = 0;; ++packets) {
            fuzz::check(packets <= size / 2, "more packets than the data can hold");
            PELLAX_PACKET packet{0, nullptr};
            int end = 0;
            const PELLAX_ERROR_CODE rc = parse_packet(plt, stream.get(), &packet, &end);
            if (rc == PELLAX_OK && end == 0) {
                check_packet(plt, packet);
            } else if (rc == PELLAX_OK) {
                fuzz::check(packet.data == nullptr, "a record with the end flag");
            }
            free_packet(plt, &packet);
            fuzz::check(packet.data == nullptr, "free_packet left the record");
            if (rc != PELLAX_OK || end != 0) {
                break;
            }
        }
    }
    fuzz::end_input();
    return 0;
}
