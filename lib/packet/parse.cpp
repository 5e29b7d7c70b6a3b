#include "parse.h"

#include <stddef.h>

#include "algorithm_names.h"
#include "curve_table.h"
#include "free_packet.h"
#include "mem_filter.h"
#include "pellax_common.h"
#include "pellax_crypto.h"
#include "pellax_guard.h"
#include "pellax_log.h"
#include "pellax_stream_guard.h"

namespace {

const char kModule[] = "parse";
// For lines whose level depends on whether the caller fails or drops what it reads.
#define PX_LOG_AT(plt, level, code, ...) \
    pellax_log_func((plt), (level), kModule, __LINE__, (code), __VA_ARGS__)
const char kStepFailed[] = "%s error.";
const char kHeaderStep[] = "get_packet_length_and_first_format_type_and_packet_type error.";

/* ---- small helpers ---------------------------------------------------------------------- */

void release(const PELLAX_PLT_FUNCS *plt, void *block) {
    if (block != nullptr) {
        pellax_free(&plt->sys, block);
    }
}

PX_UINT32 be32(const PX_BYTE *p) {
    return (static_cast<PX_UINT32>(p[0]) << 24) | (static_cast<PX_UINT32>(p[1]) << 16) |
           (static_cast<PX_UINT32>(p[2]) << 8) | static_cast<PX_UINT32>(p[3]);
}

// Skips a packet remainder whose failure the caller does not report.
void skip_quietly(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, PX_UINT32 count) {
    (void)fips_pellax_iobuf_skip_rest(plt, stream, count);
}

/* ---- packet header ---------------------------------------------------------------------- */

struct PacketHeader {
    PX_UINT32 type;
    PX_UINT32 length;
};

// Types whose data may come without a definite length; their bodies are never read.
bool may_have_partial_length(PX_UINT32 type) {
    return type == PKT_COMPRESSED || type == PKT_ENCRYPTED || type == PKT_PLAINTEXT ||
           type == PKT_ENCRYPTED_MDC;
}

bool may_have_indeterminate_length(PX_UINT32 type) {
    return type == PKT_COMPRESSED || type == PKT_ENCRYPTED || type == PKT_PLAINTEXT;
}

// Big-endian length of count octets.
PELLAX_ERROR_CODE read_length_octets(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, int count,
                                     PX_UINT32 *length) {
    PX_UINT32 value = 0;
    for (int i = 0; i < count; ++i) {
        PX_BYTE octet = 0;
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_noend(plt, stream, &octet);
        if (rc != PELLAX_OK) {
            return rc;
        }
        value = (value << 8) | octet;
    }
    *length = value;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE get_new_format_packet_length(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                               PX_UINT32 type, PX_UINT32 *length) {
    PX_BYTE first = 0;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_noend(plt, stream, &first);
    if (rc == PELLAX_OK) {
        if (first < 192) {
            *length = first;
        } else if (first < 224) {
            PX_BYTE second = 0;
            rc = fips_pellax_iobuf_get_noend(plt, stream, &second);
            *length = (static_cast<PX_UINT32>(first) - 192) * 256 + second + 192;
        } else if (first == 255) {
            rc = read_length_octets(plt, stream, 4, length);
        } else if (may_have_partial_length(type)) {
            // A partial body chain is not followed: these packets are skipped anyway.
            *length = 0;
        } else {
            PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Packet format error.");
            PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "get_new_format_packet_length error.");
            return PELLAX_ERR_FILE_FORMAT;
        }
    }
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_get_noend error.");
        PX_LOG_ERROR(plt, rc, "get_new_format_packet_length error.");
    }
    return rc;
}

PELLAX_ERROR_CODE get_org_format_packet_length(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                               PX_UINT32 type, int length_type, PX_UINT32 *length) {
    static const int kOctets[3] = {1, 2, 4};
    if (length_type == 3) {
        if (may_have_indeterminate_length(type)) {
            *length = 0;
            return PELLAX_OK;
        }
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Packet format error.");
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "get_org_format_packet_length error.");
        return PELLAX_ERR_FILE_FORMAT;
    }
    PELLAX_ERROR_CODE rc = read_length_octets(plt, stream, kOctets[length_type], length);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_get error.");
        PX_LOG_ERROR(plt, rc, "get_org_format_packet_length error.");
    }
    return rc;
}

// The header octet and the length; *eof when the data end before a header.
PELLAX_ERROR_CODE read_packet_header(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                     PacketHeader *header, int *eof) {
    PX_BYTE ctb = 0;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get(plt, stream, &ctb, eof);
    if (rc != PELLAX_OK) {
        PX_LOG_INFO(plt, rc, "pellax_iobuf_get error.");
        PX_LOG_ERROR(plt, rc, "%s", kHeaderStep);
        return rc;
    }
    if (*eof != 0) {
        PX_LOG_INFO(plt, PELLAX_OK, "Data is over.");
        PX_LOG_INFO(plt, PELLAX_OK, "Data is over.");
        return PELLAX_OK;
    }
    if ((ctb & 0x80) == 0) {
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Packet format error, ctb data: 0x%02x.", ctb);
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "%s", kHeaderStep);
        return PELLAX_ERR_FILE_FORMAT;
    }
    if ((ctb & 0x40) != 0) {
        header->type = ctb & 0x3Fu;
        rc = get_new_format_packet_length(plt, stream, header->type, &header->length);
    } else {
        header->type = (ctb >> 2) & 0x0Fu;
        rc = get_org_format_packet_length(plt, stream, header->type, ctb & 0x03, &header->length);
    }
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "%s", kHeaderStep);
    }
    return rc;
}

/* ---- public key and public subkey ------------------------------------------------------- */

const char kKeyStep[] = "parse_pubkey_and_check";
const char kKeyUnusable[] = "Key data is not usable.";

// A key is taken, dropped for its version or algorithm, or dropped for a body the packet holds
// whole but the library cannot use (a value beyond the packet or the limits).
enum class KeyVerdict { kAccept, kDrop, kUnusable };

// The common tail of a failed key parse.
PELLAX_ERROR_CODE key_failed(const PELLAX_PLT_FUNCS *plt, PELLAX_ERROR_CODE rc) {
    PX_LOG_ERROR(plt, rc, "parse_key error");
    PX_LOG_ERROR(plt, rc, kStepFailed, kKeyStep);
    return rc;
}

// The version octet; *left counts the body octets not read yet.
PELLAX_ERROR_CODE check_key_version(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                    PX_UINT32 pkttype, PX_UINT32 *left, KeyVerdict *verdict,
                                    PX_BYTE *read) {
    PX_BYTE version = 0;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_noend(plt, stream, &version);
    *read = version;
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_get_noend error.");
        PX_LOG_ERROR(plt, rc, "check_key_version error.");
        return rc;
    }
    --*left;
    if (version == 4 || version == 6) {
        *verdict = KeyVerdict::kAccept;
        return PELLAX_OK;
    }
    if (pkttype == PKT_PUBLIC_SUBKEY && version == 0x23) {
        PX_LOG_ERROR(plt, PELLAX_OK, "Sub key is not supported, key version: #, pkttype: %u.",
                     static_cast<unsigned>(pkttype));
    } else if (version == 2 || version == 3) {
        PX_LOG_INFO(plt, PELLAX_OK, "Sub key is not supported, key version: %d, pkttype: %u.",
                    version, static_cast<unsigned>(pkttype));
    } else {
        // Version 5 among them: one producer's draft form, left out without ending the file.
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Invalid key version, version: %d.", version);
    }
    PX_LOG_INFO(plt, PELLAX_OK, "Public key is not support error.");
    *verdict = KeyVerdict::kDrop;
    return PELLAX_OK;
}

// A key body held in memory, read front to back.
struct KeyReader {
    const PX_BYTE *at;
    PX_UINT32 left;
};

PX_UINT32 take_be(KeyReader *in, PX_UINT32 octets) {
    PX_UINT32 value = 0;
    for (PX_UINT32 i = 0; i < octets; ++i) {
        value = (value << 8) | in->at[i];
    }
    in->at += octets;
    in->left -= octets;
    return value;
}

// octets of the body into slot; false, logged with what they are, when they end beyond it.
bool read_octets(const PELLAX_PLT_FUNCS *plt, KeyReader *in, PX_UINT32 octets, PELLAX_BIGINT *slot,
                 const char *what) {
    if (octets > in->left) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT,
                    "%s is beyond the key packet, bytes count: 0x%x, left length: 0x%x.", what,
                    octets, in->left);
        return false;
    }
    slot->len = octets;
    for (PX_UINT32 i = 0; i < octets; ++i) {
        slot->data[i] = in->at[i];
    }
    in->at += octets;
    in->left -= octets;
    return true;
}

// One MPI into slot; false, logged, for one that would end beyond the body or lies beyond the
// limits.
bool read_key_mpi(const PELLAX_PLT_FUNCS *plt, KeyReader *in, PELLAX_BIGINT *slot) {
    if (in->left < 2) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT,
                    "Big integer header is beyond the key packet, left length: 0x%x.", in->left);
        return false;
    }
    const PX_UINT32 nbits = take_be(in, 2);
    if (nbits > PELLAX_MPI_MAX_BITS) {
        PX_LOG_INFO(plt, PELLAX_ERR_TOO_LONG, "Big integer data is too long, nbits count: 0x%x.",
                    nbits);
        return false;
    }
    const PX_UINT32 octets = (nbits + 7) / 8;
    if (octets > PELLAX_BIGINT_MAX_BYTES) {
        PX_LOG_INFO(plt, PELLAX_ERR_TOO_LONG, "Big integer data is too long, bytes count: 0x%x.",
                    octets);
        return false;
    }
    return read_octets(plt, in, octets, slot, "Big integer data");
}

// The curve OID of an ECDSA or EdDSA key (a length octet, then the OID) into pk->curve; kUnusable
// for an OID the body cannot hold. A curve the table does not hold for the key's algorithm (the
// reserved lengths 0 and 0xFF included) leaves the curve NONE: the key is read on, and its
// signatures are then named as not supported rather than as made by no key of the file.
KeyVerdict read_curve(const PELLAX_PLT_FUNCS *plt, KeyReader *in, PELLAX_PUBLIC_KEY *pk) {
    if (in->left < 1) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Curve OID is beyond the key packet.");
        return KeyVerdict::kUnusable;
    }
    const PX_UINT32 length = take_be(in, 1);
    if (length > in->left) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT,
                    "Curve OID is beyond the key packet, length: 0x%x, left length: 0x%x.", length,
                    in->left);
        return KeyVerdict::kUnusable;
    }
    // 0 and 0xFF are kept for later extensions; neither names a curve.
    const PELLAX_CURVE_INFO *info =
        length == 0 || length == 0xFF ? nullptr : pellax_curve_by_oid(in->at, length);
    if (info == nullptr || info->algorithm != pk->algorithm) {
        static const char kDigits[] = "0123456789ABCDEF";
        char oid[2 * 16 + 1] = {0};
        const PX_UINT32 shown = length < 16 ? length : 16;
        for (PX_UINT32 i = 0; i < shown; ++i) {
            oid[2 * i] = kDigits[in->at[i] >> 4];
            oid[2 * i + 1] = kDigits[in->at[i] & 0x0F];
        }
        PX_LOG_INFO(plt, PELLAX_OK,
                    "Key's curve is not supported. Algorithm id: %d, OID: %s%s (%u octets).",
                    pk->algorithm, oid, length > shown ? "..." : "", length);
    } else {
        pk->curve = static_cast<PX_BYTE>(info->curve);
    }
    in->at += length;
    in->left -= length;
    return KeyVerdict::kAccept;
}

// How many integers follow the fixed fields (and the curve OID) for an algorithm; 0 for one
// the library does not verify with.
PX_UINT32 key_values(PX_BYTE algorithm) {
    switch (algorithm) {
        case PELLAX_PK_RSA:
        case PELLAX_PK_RSA_SIGN:
            return 2;  // n, e
        case PELLAX_PK_DSA:
            return 4;  // p, q, g, y
        case PELLAX_PK_ECDSA:
        case PELLAX_PK_EDDSA:
            return 1;  // the point, after the curve OID
        case PELLAX_PK_ED25519:
        case PELLAX_PK_ED448:
            return 1;  // the raw key
        default:
            return 0;
    }
}

// The values after the fixed fields of a key (the curve OID first for ECDSA and EdDSA), from its
// body in memory.
KeyVerdict parse_key_values(const PELLAX_PLT_FUNCS *plt, KeyReader *in, PELLAX_PUBLIC_KEY *pk) {
    if (pellax_native_key_octets(pk->algorithm) != 0) {
        return read_octets(plt, in, pellax_native_key_octets(pk->algorithm), &pk->key_material[0],
                           "Key data")
                   ? KeyVerdict::kAccept
                   : KeyVerdict::kUnusable;
    }
    if (pk->algorithm == PELLAX_PK_ECDSA || pk->algorithm == PELLAX_PK_EDDSA) {
        const KeyVerdict curve = read_curve(plt, in, pk);
        if (curve != KeyVerdict::kAccept) {
            return curve;
        }
    }
    const PX_UINT32 values = key_values(pk->algorithm);
    for (PX_UINT32 slot = 0; slot < values; ++slot) {
        if (!read_key_mpi(plt, in, &pk->key_material[slot])) {
            return KeyVerdict::kUnusable;
        }
    }
    // Octets after the last value carry nothing the library uses; the body keeps them for the
    // key's id.
    return KeyVerdict::kAccept;
}

// The octets before the values: version, creation time, algorithm; a version 6 key adds the
// four-octet length of its values.
constexpr PX_UINT32 kKeyHead = 6;
constexpr PX_UINT32 kKeyHeadV6 = 10;

// The whole body into a host block owned by pk: the head already read, then the rest from the
// stream. The stream's code when the data end first.
PELLAX_ERROR_CODE read_key_body(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                const PX_BYTE *head, PX_UINT32 head_length, PX_UINT32 length,
                                PELLAX_PUBLIC_KEY *pk) {
    PX_BYTE *body = static_cast<PX_BYTE *>(pellax_malloc(&plt->sys, length));
    if (body == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "pellax_malloc error, alloc memory size: 0x%x", length);
        return PELLAX_ERR_ALLOC;
    }
    pk->body = body;
    for (PX_UINT32 i = 0; i < head_length; ++i) {
        body[i] = head[i];
    }
    PX_UINT32 got = head_length;
    while (got < length) {
        PX_UINT32 read = length - got;
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_read_noalloc(plt, stream, body, got, &read);
        if (rc == PELLAX_OK && read == 0) {
            rc = PELLAX_ERR_DATA_OVER;
        }
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_read_noalloc error, read data length: 0x%x.",
                         length - got);
            return rc;
        }
        got += read;
    }
    pk->body_length = length;
    return PELLAX_OK;
}

// Releases a key the library does not take, after skipping the rest of its body; parse_packet
// then skips its key block, or for a subkey the subkey's own packets.
PELLAX_ERROR_CODE drop_key(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, PELLAX_PACKET *packet,
                           PX_UINT32 left, const char *why, bool *dropped) {
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_skip_rest(plt, stream, left);
    if (rc != PELLAX_OK) {
        // The body runs past the end of the data: a truncated packet, not a dropped key.
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_skip_rest error.");
        PX_LOG_ERROR(plt, rc, kStepFailed, kKeyStep);
        return rc;
    }
    PX_LOG_INFO(plt, PELLAX_OK, "%s", why);
    // Named by what is known of it: its id needs the whole body, which is not kept.
    const PELLAX_PUBLIC_KEY *key = static_cast<const PELLAX_PUBLIC_KEY *>(packet->data);
    if (key != nullptr) {
        PX_LOG_INFO(plt, PELLAX_OK,
                    "Key left out of the key ring: version %d, algorithm %d, created 0x%08x.",
                    key->version, key->algorithm, key->timestamp);
    }
    free_packet(plt, packet);
    packet->pkttype = PKT_NONE;
    PX_LOG_INFO(plt, PELLAX_OK, "skip public key.");
    *dropped = true;
    return PELLAX_OK;
}

// Types 6 and 14. *dropped: the key was released and its key block is to be skipped.
PELLAX_ERROR_CODE parse_pubkey_and_check(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                         PELLAX_PACKET *packet, PX_UINT32 length, bool *dropped) {
    *dropped = false;
    PELLAX_PUBLIC_KEY *pk = static_cast<PELLAX_PUBLIC_KEY *>(
        pellax_malloc_zeroed(&plt->sys, sizeof(PELLAX_PUBLIC_KEY)));
    if (pk == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "pellax_malloc error, alloc memory size: 0x%x",
                     static_cast<unsigned>(sizeof(PELLAX_PUBLIC_KEY)));
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, kStepFailed, kKeyStep);
        return PELLAX_ERR_ALLOC;
    }
    packet->data = pk;
    // An empty body has no version octet to read.
    if (length == 0) {
        PX_LOG_INFO(plt, PELLAX_ERR_INVALID_DATA,
                    "The length of key packet is too short. Packet length: 0x%08x", 0u);
        return drop_key(plt, stream, packet, 0, kKeyUnusable, dropped);
    }
    PX_UINT32 left = length;
    KeyVerdict verdict = KeyVerdict::kDrop;
    PX_BYTE head[kKeyHeadV6] = {0};
    PELLAX_ERROR_CODE rc =
        check_key_version(plt, stream, packet->pkttype, &left, &verdict, &head[0]);
    pk->version = head[0];
    if (rc != PELLAX_OK) {
        skip_quietly(plt, stream, left);
        return key_failed(plt, rc);
    }
    if (verdict == KeyVerdict::kDrop) {
        return drop_key(plt, stream, packet, left, "key version not support", dropped);
    }
    if (length < PELLAX_KEY_MIN_PACKET_LEN) {
        PX_LOG_INFO(plt, PELLAX_ERR_INVALID_DATA,
                    "The length of key packet is too short. Packet length: 0x%08x", left);
        return drop_key(plt, stream, packet, left, kKeyUnusable, dropped);
    }
    const PX_UINT32 head_length = head[0] == 6 ? kKeyHeadV6 : kKeyHead;
    if (length < head_length) {
        PX_LOG_INFO(plt, PELLAX_ERR_INVALID_DATA,
                    "The length of key packet is too short. Packet length: 0x%08x", left);
        return drop_key(plt, stream, packet, left, kKeyUnusable, dropped);
    }
    for (PX_UINT32 i = 1; i < head_length; ++i) {
        rc = fips_pellax_iobuf_get_noend(plt, stream, &head[i]);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_get_noend error.");
            return key_failed(plt, rc);
        }
    }
    left -= head_length - 1;
    KeyReader in = {head + 1, head_length - 1};
    pk->version = head[0];
    pk->timestamp = take_be(&in, 4);
    pk->algorithm = static_cast<PX_BYTE>(take_be(&in, 1));
    // Version 6 keys count their values; the count must be what the values take.
    const PX_UINT32 counted = head[0] == 6 ? take_be(&in, 4) : left;
    // EdDSA in its legacy form belongs to version 4 keys only.
    if (key_values(pk->algorithm) == 0 || (head[0] == 6 && pk->algorithm == PELLAX_PK_EDDSA)) {
        PX_LOG_INFO(plt, PELLAX_OK, "Key's algorithm type is not supported. Algorithm id: %d",
                    pk->algorithm);
        return drop_key(plt, stream, packet, left, "Key algorithm not support", dropped);
    }
    if (length > PELLAX_KEY_MAX_PACKET_LEN) {
        PX_LOG_INFO(plt, PELLAX_ERR_TOO_LONG,
                    "The length of key packet is too long. Packet length: 0x%08x", length);
        return drop_key(plt, stream, packet, left, kKeyUnusable, dropped);
    }
    if ((rc = read_key_body(plt, stream, head, head_length, length, pk)) != PELLAX_OK) {
        return key_failed(plt, rc);
    }
    in = KeyReader{pk->body + head_length, length - head_length};
    if (parse_key_values(plt, &in, pk) == KeyVerdict::kUnusable) {
        return drop_key(plt, stream, packet, 0, kKeyUnusable, dropped);
    }
    if (head[0] == 6 && (in.left != 0 || counted != length - head_length)) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT,
                    "Key values take 0x%x octets, their count says 0x%x.",
                    length - head_length - in.left, counted);
        return drop_key(plt, stream, packet, 0, kKeyUnusable, dropped);
    }
    return PELLAX_OK;
}

/* ---- user id ---------------------------------------------------------------------------- */

// Room for the record and a terminated name of name_length characters.
PX_ULONG user_id_size(PX_ULONG name_length) {
    return offsetof(PELLAX_USER_ID, name) + name_length + 1;
}

PELLAX_ERROR_CODE parse_user_id(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                PELLAX_PACKET *packet, PX_UINT32 length) {
    if (length > PELLAX_USER_ID_MAX_LEN) {
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT,
                     "User id packet data length is too long, length is: 0x%x.", length);
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, kStepFailed, "parse_user_id");
        return PELLAX_ERR_FILE_FORMAT;
    }
    const PX_ULONG size = user_id_size(length);
    PELLAX_USER_ID *uid = static_cast<PELLAX_USER_ID *>(pellax_malloc_zeroed(&plt->sys, size));
    if (uid == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc new memory error, alloc length: 0x%x.",
                     static_cast<unsigned>(size));
        return PELLAX_ERR_ALLOC;
    }
    packet->data = uid;
    uid->length = length;
    char *name = uid->name;
    for (PX_UINT32 i = 0; i < length; ++i) {
        PX_BYTE octet = 0;
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_noend(plt, stream, &octet);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "Can't read enough user id data, pellax_iobuf_get error.");
            PX_LOG_ERROR(plt, rc, kStepFailed, "parse_user_id");
            return rc;
        }
        name[i] = static_cast<char>(octet);
    }
    name[length] = '\0';
    return PELLAX_OK;
}

/* ---- user attribute --------------------------------------------------------------------- */

const char kAttribStep[] = "parse_attribute";
constexpr PX_UINT32 kAttribFirstChunk = 4096;

// Reads length octets into a block that grows with the data actually there, so a length field
// alone never makes the parser reserve memory. 114 when the data end early.
PELLAX_ERROR_CODE read_attribute_body(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                      PX_UINT32 length, PX_BYTE **body) {
    PX_UINT32 capacity = length < kAttribFirstChunk ? length : kAttribFirstChunk;
    PX_BYTE *block = static_cast<PX_BYTE *>(pellax_malloc(&plt->sys, capacity));
    if (block == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "pellax_malloc error, alloc memory size: 0x%x.",
                     capacity);
        return PELLAX_ERR_ALLOC;
    }
    PX_UINT32 got = 0;
    while (got < length) {
        if (got == capacity) {
            const PX_UINT32 grown = capacity > length / 2 ? length : capacity * 2;
            void *moved = nullptr;
            PELLAX_ERROR_CODE rc = pellax_common_realloc(plt, block, got, grown, &moved);
            if (rc != PELLAX_OK) {
                PX_LOG_ERROR(plt, rc, "pellax_malloc error, alloc memory size: 0x%x.", grown);
                pellax_free(&plt->sys, block);
                return rc;
            }
            block = static_cast<PX_BYTE *>(moved);
            capacity = grown;
        }
        PX_UINT32 read = capacity - got;
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_read_noalloc(plt, stream, block, got, &read);
        if (rc == PELLAX_OK && read == 0) {
            rc = PELLAX_ERR_DATA_OVER;
        }
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_get_noend error.");
            pellax_free(&plt->sys, block);
            return rc;
        }
        got += read;
    }
    *body = block;
    return PELLAX_OK;
}

enum class SubpktScan { kFound, kShort, kEmpty };

// The attribute subpacket at p: header octets and length, only when it lies wholly in left.
SubpktScan scan_attribute_subpkt(const PX_BYTE *p, uint64_t left, uint64_t *header,
                                 uint64_t *length) {
    const PX_BYTE first = p[0];
    if (first < 192) {
        *header = 1;
        *length = first;
    } else if (first < 255) {
        if (left - 1 < 2) {
            return SubpktScan::kShort;
        }
        *header = 2;
        *length = (static_cast<uint64_t>(first) - 192) * 256 + p[1] + 192;
    } else {
        if (left - 1 < 4) {
            return SubpktScan::kShort;
        }
        *header = 5;
        *length = be32(p + 1);
    }
    if (left - *header < *length) {
        return SubpktScan::kShort;
    }
    return *length == 0 ? SubpktScan::kEmpty : SubpktScan::kFound;
}

// Counts the whole subpackets at the start of the body; the first broken one ends the list.
PX_UINT32 count_attribute_subpkts(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *body,
                                  uint64_t length) {
    PX_UINT32 count = 0;
    uint64_t pos = 0;
    while (pos < length) {
        uint64_t header = 0;
        uint64_t sublen = 0;
        const SubpktScan scan = scan_attribute_subpkt(body + pos, length - pos, &header, &sublen);
        if (scan == SubpktScan::kShort) {
            PX_LOG_INFO(plt, PELLAX_OK, "Buffer shorter than attribute sub packet.");
            break;
        }
        if (scan == SubpktScan::kEmpty) {
            PX_LOG_INFO(plt, PELLAX_OK, "Attribute sub packet without type, stop splitting.");
            break;
        }
        ++count;
        pos += header + sublen;
    }
    return count;
}

// Splits the body in two passes (count, then fill one array of exactly that size), so many
// small subpackets cost linear time.
PELLAX_ERROR_CODE parse_attribute_subpkts(const PELLAX_PLT_FUNCS *plt, PELLAX_USER_ID *uid) {
    PX_BYTE *body = uid->attribute_data;
    const PX_UINT32 count = count_attribute_subpkts(plt, body, uid->attribute_length);
    if (count == 0) {
        return PELLAX_OK;
    }
    const PX_ULONG entry = sizeof(PELLAX_ATTRIB_SUBPKT);
    // Can only hold where PX_ULONG has four bytes; the cast keeps clang from calling it dead.
    if (static_cast<PX_ULONG>(count) > static_cast<PX_ULONG>(-1) / entry) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc new memory error, alloc memory size: 0x%x.",
                     0xFFFFFFFFu);
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "parse_attribute_subpkts error.");
        return PELLAX_ERR_ALLOC;
    }
    const PX_ULONG size = count * entry;
    PELLAX_ATTRIB_SUBPKT *list =
        static_cast<PELLAX_ATTRIB_SUBPKT *>(pellax_malloc_zeroed(&plt->sys, size));
    if (list == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc new memory error, alloc memory size: 0x%x.",
                     static_cast<unsigned>(size));
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "parse_attribute_subpkts error.");
        return PELLAX_ERR_ALLOC;
    }
    uint64_t pos = 0;
    for (PX_UINT32 i = 0; i < count; ++i) {
        uint64_t header = 0;
        uint64_t sublen = 0;
        (void)scan_attribute_subpkt(body + pos, uid->attribute_length - pos, &header, &sublen);
        list[i].type = body[pos + header];
        list[i].data = body + pos + header + 1;
        list[i].length = static_cast<PX_UINT32>(sublen - 1);
        pos += header + sublen;
    }
    uid->attributes = list;
    uid->attribute_count = count;
    return PELLAX_OK;
}

// The description of a single image subpacket (RFC 4880, 5.12.1).
void describe_image(const PELLAX_PLT_FUNCS *plt, const PELLAX_ATTRIB_SUBPKT *image, char *name,
                    PX_ULONG size) {
    const PX_UINT32 length = image->length;
    const PX_BYTE *data = image->data;
    const char *invalid = "[invalid image]";
    if (length < 3) {
        PX_LOG_ERROR(plt, PELLAX_OK, "Image header data is too short, length: 0x%x.", length);
        pellax_snprintf_s(&plt->sys, name, size, size - 1, "%s", invalid);
        return;
    }
    const PX_UINT32 header =
        static_cast<PX_UINT32>(data[0]) | (static_cast<PX_UINT32>(data[1]) << 8);
    if (length < header) {
        PX_LOG_ERROR(plt, PELLAX_OK,
                     "Image header data is longer than data length: header length: 0x%x, "
                     "attribute data length: 0x%x.",
                     header, length);
        pellax_snprintf_s(&plt->sys, name, size, size - 1, "%s", invalid);
        return;
    }
    const PX_BYTE encoding = (length > 3 && data[2] == 1) ? data[3] : 0;
    if (length == header) {
        PX_LOG_ERROR(plt, PELLAX_OK, "Left data length is 0.");
        pellax_snprintf_s(&plt->sys, name, size, size - 1, "%s", invalid);
        return;
    }
    pellax_snprintf_s(&plt->sys, name, size, size - 1, "[%.20s image of size %lu]",
                      encoding == 1 ? "jpeg" : "unknown", static_cast<PX_ULONG>(length - header));
}

void describe_attribute(const PELLAX_PLT_FUNCS *plt, PELLAX_USER_ID *uid) {
    char *name = uid->name;
    const PX_ULONG size = PELLAX_ATTRIB_DESC_MAX + 1;
    if (uid->attribute_count == 0) {
        pellax_snprintf_s(&plt->sys, name, size, size - 1, "[bad attribute packet of size %lu]",
                          static_cast<PX_ULONG>(uid->attribute_length));
    } else if (uid->attribute_count > 1) {
        pellax_snprintf_s(&plt->sys, name, size, size - 1, "[%d attributes of size %lu]",
                          static_cast<int>(uid->attribute_count),
                          static_cast<PX_ULONG>(uid->attribute_length));
    } else if (uid->attributes[0].type != 1) {
        pellax_snprintf_s(&plt->sys, name, size, size - 1, "[unknown attribute of size %lu]",
                          static_cast<PX_ULONG>(uid->attributes[0].length));
    } else {
        describe_image(plt, &uid->attributes[0], name, size);
    }
    // Whatever the formatter left, the name ends inside its room.
    name[PELLAX_ATTRIB_DESC_MAX] = '\0';
    PX_UINT32 used = 0;
    while (name[used] != '\0') {
        ++used;
    }
    uid->length = used;
}

// Reads past an attribute body in pieces, with the codes reading it whole gives, so that its
// length costs no memory.
PELLAX_ERROR_CODE read_past_attribute(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                      PX_UINT32 length) {
    PX_BYTE piece[256];
    for (PX_UINT32 got = 0; got < length;) {
        PX_UINT32 read = length - got < sizeof piece ? length - got : sizeof piece;
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_read_noalloc(plt, stream, piece, 0, &read);
        if (rc == PELLAX_OK && read == 0) {
            rc = PELLAX_ERR_DATA_OVER;
        }
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_get_noend error.");
            PX_LOG_ERROR(plt, rc, kStepFailed, kAttribStep);
            return rc;
        }
        got += read;
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE attribute_failed(const PELLAX_PLT_FUNCS *plt, PELLAX_PACKET *packet,
                                   PELLAX_ERROR_CODE rc) {
    free_packet(plt, packet);
    PX_LOG_ERROR(plt, rc, kStepFailed, kAttribStep);
    return rc;
}

PELLAX_ERROR_CODE parse_attribute(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                  PELLAX_PACKET *packet, PX_UINT32 length) {
    packet->pkttype = PKT_USER_ID;
    packet->data = nullptr;
    const PX_ULONG size = user_id_size(PELLAX_ATTRIB_DESC_MAX);
    PELLAX_USER_ID *uid = static_cast<PELLAX_USER_ID *>(pellax_malloc_zeroed(&plt->sys, size));
    if (uid == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "pellax_malloc error, alloc memory size: 0x%x.",
                     static_cast<unsigned>(size));
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, kStepFailed, kAttribStep);
        return PELLAX_ERR_ALLOC;
    }
    packet->data = uid;
    if (length > PELLAX_ATTRIB_MAX_LEN) {
        // No picture needs a megabyte; a larger body is not kept, so its certifications (which
        // cover the body) cannot count, and the key stands on its user ids.
        PELLAX_ERROR_CODE rc = read_past_attribute(plt, stream, length);
        if (rc != PELLAX_OK) {
            free_packet(plt, packet);  // the failure is logged
            return rc;
        }
        PX_LOG_INFO(plt, PELLAX_OK, "User attribute of %lu octets read past, not kept.",
                    static_cast<PX_ULONG>(length));
        pellax_snprintf_s(&plt->sys, uid->name, PELLAX_ATTRIB_DESC_MAX + 1, PELLAX_ATTRIB_DESC_MAX,
                          "[attribute of size %lu, not kept]", static_cast<PX_ULONG>(length));
        uid->length = static_cast<PX_UINT32>(pellax_strlen(&plt->sys, uid->name));
        return PELLAX_OK;
    }
    if (length > 0) {
        PELLAX_ERROR_CODE rc = read_attribute_body(plt, stream, length, &uid->attribute_data);
        if (rc != PELLAX_OK) {
            return attribute_failed(plt, packet, rc);
        }
    }
    uid->attribute_length = length;
    PELLAX_ERROR_CODE rc = parse_attribute_subpkts(plt, uid);
    if (rc != PELLAX_OK) {
        return attribute_failed(plt, packet, rc);
    }
    describe_attribute(plt, uid);
    return PELLAX_OK;
}

/* ---- trust ------------------------------------------------------------------------------ */

PELLAX_ERROR_CODE parse_trust_body(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                   PELLAX_PACKET *packet, PX_UINT32 length) {
    PX_BYTE value = 0;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_noend(plt, stream, &value);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_get error.");
        return rc;
    }
    PELLAX_TRUST *trust =
        static_cast<PELLAX_TRUST *>(pellax_malloc_zeroed(&plt->sys, sizeof(PELLAX_TRUST)));
    if (trust == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "pellax_malloc error, alloc memory size: 0x%x.",
                     static_cast<unsigned>(sizeof(PELLAX_TRUST)));
        return PELLAX_ERR_ALLOC;
    }
    packet->data = trust;
    trust->trust_value = value;
    if (length == 2) {
        rc = fips_pellax_iobuf_get_noend(plt, stream, &value);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_get error.");
            return rc;
        }
        if ((value & 0x80) == 0) {
            trust->cache_flags = value;
        }
        return PELLAX_OK;
    }
    rc = fips_pellax_iobuf_skip_rest(plt, stream, length - 1);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_skip_rest error.");
    }
    return rc;
}

PELLAX_ERROR_CODE parse_trust(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                              PELLAX_PACKET *packet, PX_UINT32 length) {
    if (length == 0) {
        return PELLAX_OK;
    }
    PELLAX_ERROR_CODE rc = parse_trust_body(plt, stream, packet, length);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, kStepFailed, "parse_trust");
    }
    return rc;
}

/* ---- signature value -------------------------------------------------------------------- */

// Where the parse of one signature body stands, and what its failure means.
struct SigBody {
    PX_UINT32 length;  // of the whole body
    PX_UINT32 left;    // body octets not read yet
    int depth;         // 0: a packet's body; 1: a body embedded in a subpacket of one
    // Set with a failure that lies in the body's content while the octets around it are whole
    // and counted: the signature is consumed and dropped, and the parse goes on.
    bool unusable;
};

PELLAX_ERROR_CODE unusable(SigBody *body, PELLAX_ERROR_CODE rc) {
    body->unusable = true;
    return rc;
}

const char kSigDataStep[] = "read_signature_data error.";

PELLAX_ERROR_CODE signature_data_failed(const PELLAX_PLT_FUNCS *plt, PELLAX_ERROR_CODE rc) {
    PX_LOG_ERROR(plt, rc, "%s", kSigDataStep);
    return rc;
}

// One signature MPI into value. A value the packet cannot hold, or one beyond the limits, makes
// the body unusable; data that end early fail. A value of no bits is kept where may_be_zero
// (r and s, which the check then finds bad).
PELLAX_ERROR_CODE read_signature_value(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                       SigBody *body, PELLAX_BIGINT *value, bool may_be_zero) {
    if (body->left < 2) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Signature data error, data is too short: 0x%08x.",
                    body->left);
        return unusable(body, PELLAX_ERR_FILE_FORMAT);
    }
    PX_BYTE high = 0;
    PX_BYTE low = 0;
    if (fips_pellax_iobuf_get_noend(plt, stream, &high) != PELLAX_OK) {
        PX_LOG_ERROR(plt, PELLAX_ERR_READ_MORE, "pellax_iobuf_get_noend error.");
        return signature_data_failed(plt, PELLAX_ERR_READ_MORE);
    }
    if (fips_pellax_iobuf_get_noend(plt, stream, &low) != PELLAX_OK) {
        PX_LOG_ERROR(plt, PELLAX_ERR_READ_MORE, "pellax_iobuf_get error.");
        return signature_data_failed(plt, PELLAX_ERR_READ_MORE);
    }
    body->left -= 2;
    const PX_UINT32 octets = ((static_cast<PX_UINT32>(high) << 8 | low) + 7) / 8;
    if (octets > PELLAX_BIGINT_MAX_BYTES || octets > body->left) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Length of the data is too long, length is: 0x%x.",
                    octets);
        return unusable(body, PELLAX_ERR_FILE_FORMAT);
    }
    if (octets == 0 && may_be_zero) {
        value->len = 0;
        return PELLAX_OK;
    }
    // A signature value of no bits is malformed data, not a bad read request.
    if (octets == 0) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Signature data error, data is too short: 0x%08x.",
                    0u);
        return unusable(body, PELLAX_ERR_FILE_FORMAT);
    }
    PX_BYTE *block = nullptr;
    PX_UINT32 size = 0;
    PX_UINT32 read = octets;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_read(plt, stream, &block, 0, &size, &read);
    HostBlock guard(plt, block);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_read error.");
        return signature_data_failed(plt, rc);
    }
    if (read == 0) {
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "pellax_iobuf_read error, data is over.");
        return signature_data_failed(plt, PELLAX_ERR_FILE_FORMAT);
    }
    if (read < octets) {
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT,
                     "Length of the data is too long, length is: 0x%x.", read);
        return signature_data_failed(plt, PELLAX_ERR_FILE_FORMAT);
    }
    if (pellax_memcpy_s(&plt->sys, value->data, sizeof value->data, block, octets) != 0) {
        PX_LOG_ERROR(plt, PELLAX_ERR_BAD_LOGIC, "pellax_memcpy_s error.");
        return signature_data_failed(plt, PELLAX_ERR_BAD_LOGIC);
    }
    value->len = octets;
    body->left -= octets;
    return PELLAX_OK;
}

// A native Ed25519 or Ed448 signature: raw, its two halves into r and s.
PELLAX_ERROR_CODE read_native_signature(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                        SigBody *body, PELLAX_SIGNATURE *sig, PX_UINT32 half) {
    if (body->left < 2 * half) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Signature data error, data is too short: 0x%08x.",
                    body->left);
        return unusable(body, PELLAX_ERR_FILE_FORMAT);
    }
    for (PELLAX_BIGINT &value : sig->signature_value) {
        PX_UINT32 read = half;
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_read_noalloc(plt, stream, value.data, 0, &read);
        if (rc == PELLAX_OK && read < half) {
            rc = PELLAX_ERR_FILE_FORMAT;
        }
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_read_noalloc error.");
            return signature_data_failed(plt, rc);
        }
        value.len = half;
        body->left -= half;
    }
    return PELLAX_OK;
}

// The signature values: r and s for DSA, ECDSA and EdDSA, the raw halves of Ed25519 and Ed448,
// one value for every other algorithm.
PELLAX_ERROR_CODE read_signature_data(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                      SigBody *body, PELLAX_SIGNATURE *sig) {
    const PX_BYTE algorithm = sig->key_algorithm;
    if (pellax_native_key_octets(algorithm) != 0) {
        return read_native_signature(plt, stream, body, sig, pellax_native_key_octets(algorithm));
    }
    const bool pair =
        algorithm == PELLAX_PK_DSA || algorithm == PELLAX_PK_ECDSA || algorithm == PELLAX_PK_EDDSA;
    PELLAX_ERROR_CODE rc = read_signature_value(plt, stream, body, &sig->signature_value[0], pair);
    if (rc == PELLAX_OK && pair) {
        rc = read_signature_value(plt, stream, body, &sig->signature_value[1], true);
    }
    return rc;
}

PELLAX_ERROR_CODE skip_signature_rest(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                      PX_UINT32 left) {
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_skip_rest(plt, stream, left);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_skip_rest error, skip data length: %d.",
                     static_cast<int>(left));
    }
    return rc;
}

/* ---- signature subpackets --------------------------------------------------------------- */

constexpr PX_UINT32 kTimeOctets = 4;
constexpr PX_UINT32 kKeyIdOctets = 8;

// How parse mode takes an area. Only the hashed area, which the signature covers, may set what
// the checks of time and revocation rely on; at depth 1 no embedded signature is read.
struct AreaRole {
    bool hashed;
    int depth;
};

// Embedded signatures are parsed as signature bodies (below): one level of recursion at most.
PELLAX_ERROR_CODE parse_embedded(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *data, PX_UINT32 length,
                                 PELLAX_SIGNATURE *sig);

PX_UINT32 minimum_data_octets(int type) {
    switch (type) {
        case SIGSUBPKT_SIG_CREATED:
        case SIGSUBPKT_SIG_EXPIRE:
        case SIGSUBPKT_KEY_EXPIRE:
            return kTimeOctets;
        case SIGSUBPKT_ISSUER:
            return kKeyIdOctets;
        default:
            return 0;
    }
}

// Whether a subpacket marked critical may stand: every type the standards define but a
// notation (whose meaning the library never knows). An unknown type or a critical notation
// puts the signature in error: its signer said it must not count where it is not understood.
bool critical_understood(int type) {
    switch (type) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 9:
        case 11:
        case 12:
        case 16:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
        case 32:
        case 33:
        case 34:
        case 35:
        case 37:
        case 38:
        case 39:
            return true;
        default:
            return false;
    }
}

// A malformed subpacket is an error to a lookup, and to parse mode the reason to drop its
// signature.
PELLAX_LOG_TYPE fault_level(bool lookup) {
    return lookup ? PELLAX_LOG_ERROR : PELLAX_LOG_INFO;
}

PELLAX_ERROR_CODE subpkt_data_failed(const PELLAX_PLT_FUNCS *plt, PELLAX_LOG_TYPE level,
                                     PELLAX_ERROR_CODE rc, const char *what, const char *step) {
    if (what != nullptr) {
        PX_LOG_AT(plt, level, rc, "%s", what);
    }
    PX_LOG_AT(plt, level, rc, "%s", step);
    PX_LOG_AT(plt, level, rc, "parse_sig_subpkt_data_by_type error.");
    return rc;
}

PELLAX_ERROR_CODE parse_sig_expire(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *data,
                                   PELLAX_SIGNATURE *sig) {
    const PX_UINT32 value = be32(data);
    sig->expire_time = value;
    const int64_t now = pellax_get_utc_time(&plt->sys);
    if (now == 0) {
        return subpkt_data_failed(plt, PELLAX_LOG_ERROR, PELLAX_ERR_TIME, "Get current time error.",
                                  "parse_sig_expire error.");
    }
    // Whether the signature itself has expired is decided once both areas are read
    // (mark_signature_expiry): it needs the signed creation time, which may come later.
    return PELLAX_OK;
}

// A version 4 or 6 key's fingerprint (the key version, then 20 or 32 octets), from either area;
// the first one read stands, so a hashed one wins over an unhashed one. Fingerprints of other key
// versions are passed over. Without an issuer subpacket (version 6 signatures carry none) the key
// id comes from it: the end of a version 4 fingerprint, the start of a version 6 one.
void take_issuer_fingerprint(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *data, PX_UINT32 length,
                             PELLAX_SIGNATURE *sig) {
    const bool v4 = length == 1 + PELLAX_FINGERPRINT_LEN && data[0] == 4;
    const bool v6 = length == 1 + PELLAX_FINGERPRINT_MAX && data[0] == 6;
    if (sig->has_issuer_fingerprint != 0 || (!v4 && !v6)) {
        return;
    }
    (void)pellax_memcpy_s(&plt->sys, sig->issuer_fingerprint, sizeof sig->issuer_fingerprint,
                          data + 1, length - 1);
    sig->issuer_fingerprint_len = static_cast<PX_BYTE>(length - 1);
    sig->has_issuer_fingerprint = 1;
    if ((sig->keyid[0] | sig->keyid[1]) == 0) {
        const PX_BYTE *id = v4 ? data + 1 + PELLAX_FINGERPRINT_LEN - 8 : data + 1;
        sig->keyid[0] = be32(id);
        sig->keyid[1] = be32(id + 4);
    }
}

PELLAX_ERROR_CODE parse_sig_subpkt_data_by_type(const PELLAX_PLT_FUNCS *plt, int type,
                                                const PX_BYTE *data, PX_UINT32 length,
                                                PELLAX_SIGNATURE *sig, AreaRole role) {
    const PELLAX_LOG_TYPE level = fault_level(false);  // parse mode
    switch (type) {
        case SIGSUBPKT_SIG_CREATED:
            if (length < kTimeOctets) {
                return subpkt_data_failed(plt, level, PELLAX_ERR_SUBPACKET,
                                          "Create message's length is error.",
                                          "parse_sig_create_time error.");
            }
            // Anyone can change the unhashed area, so a creation time there is not taken.
            if (role.hashed) {
                sig->timestamp = be32(data);
            }
            return PELLAX_OK;
        case SIGSUBPKT_SIG_EXPIRE:
        case SIGSUBPKT_KEY_EXPIRE:
            if (length < kTimeOctets) {
                return subpkt_data_failed(plt, level, PELLAX_ERR_SUBPACKET,
                                          "Invalid expire date sub packet.",
                                          "parse_sig_expire error.");
            }
            return parse_sig_expire(plt, data, sig);
        case SIGSUBPKT_ISSUER:
            if (length < kKeyIdOctets) {
                return subpkt_data_failed(plt, level, PELLAX_ERR_SUBPACKET,
                                          "Invalid issuer sub packet.", "parse_issuer error.");
            }
            sig->keyid[0] = be32(data);
            sig->keyid[1] = be32(data + 4);
            return PELLAX_OK;
        case SIGSUBPKT_REVOCATION_REASON:
            // The reason code only; a subpacket without one gives no reason, which counts for
            // all time.
            if (role.hashed) {
                sig->revocation_reason =
                    length > 0 ? data[0] : static_cast<PX_BYTE>(PELLAX_REVOCATION_NO_REASON);
            }
            return PELLAX_OK;
        case SIGSUBPKT_ISSUER_FINGERPRINT:
            take_issuer_fingerprint(plt, data, length, sig);
            return PELLAX_OK;
        case SIGSUBPKT_EMBEDDED_SIGNATURE:
            // A subkey binding carries the subkey's own signature over the binding; the first
            // one stands.
            if (role.depth == 0 && sig->signature_class == SIG_CLASS_SUBKEY_BINDING &&
                sig->embedded == nullptr) {
                return parse_embedded(plt, data, length, sig);
            }
            return PELLAX_OK;
        default:
            return PELLAX_OK;
    }
}

PELLAX_ERROR_CODE subpkt_length_failed(const PELLAX_PLT_FUNCS *plt, PELLAX_LOG_TYPE level) {
    PX_LOG_AT(plt, level, PELLAX_ERR_SUBPACKET, "Sub packet is too short.");
    PX_LOG_AT(plt, level, PELLAX_ERR_SUBPACKET, "get_sig_sub_pkt_length error");
    return PELLAX_ERR_SUBPACKET;
}

// Length of the subpacket at p and the octets its length took; every read stays inside left.
PELLAX_ERROR_CODE get_sig_sub_pkt_length(const PELLAX_PLT_FUNCS *plt, PELLAX_LOG_TYPE level,
                                         const PX_BYTE *p, uint64_t left, uint64_t *header,
                                         uint64_t *length) {
    const PX_BYTE first = p[0];
    if (first < 192) {
        *header = 1;
        *length = first;
    } else if (first < 255) {
        // The second length octet and at least the type octet.
        if (left - 1 < 2) {
            return subpkt_length_failed(plt, level);
        }
        *header = 2;
        *length = (static_cast<uint64_t>(first) - 192) * 256 + p[1] + 192;
    } else {
        if (left - 1 < 4) {
            return subpkt_length_failed(plt, level);
        }
        *header = 5;
        *length = be32(p + 1);
    }
    if (left - *header < *length) {
        PX_LOG_AT(plt, level, PELLAX_ERR_SUBPACKET,
                  "Sub packet is too short, buffer length: 0x%08x, length data: 0x%08x.",
                  static_cast<unsigned>(left - *header), static_cast<unsigned>(*length));
        return PELLAX_ERR_SUBPACKET;
    }
    // Without a type octet there is nothing to interpret.
    if (*length == 0) {
        return subpkt_length_failed(plt, level);
    }
    return PELLAX_OK;
}

// parse_sig_subpkt's walk; role says how parse mode takes the area.
PELLAX_ERROR_CODE walk_subpkts(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *octets, uint64_t length,
                               PELLAX_SIGNATURE *sig, AreaRole role, int wanted_type,
                               PX_UINT32 *out_length, const PX_BYTE **out_data) {
    const bool lookup = out_length != nullptr;
    const PELLAX_LOG_TYPE level = fault_level(lookup);
    uint64_t pos = 0;
    while (pos < length) {
        uint64_t header = 0;
        uint64_t sublen = 0;
        PELLAX_ERROR_CODE rc =
            get_sig_sub_pkt_length(plt, level, octets + pos, length - pos, &header, &sublen);
        if (rc != PELLAX_OK) {
            return rc;
        }
        const int type = octets[pos + header] & 0x7F;
        const bool critical = (octets[pos + header] & 0x80) != 0;
        const PX_BYTE *data = octets + pos + header + 1;
        const PX_UINT32 data_length = static_cast<PX_UINT32>(sublen - 1);
        pos += header + sublen;
        if (!lookup && role.hashed && critical && !critical_understood(type) &&
            sig->critical_unknown == 0) {
            // Type 0 is reserved; it is named as 128 so that the mark is never lost.
            sig->critical_unknown = static_cast<PX_BYTE>(type != 0 ? type : 128);
            PX_LOG_INFO(plt, PELLAX_OK,
                        "Signature holds a critical subpacket of type %d that is not "
                        "understood.",
                        type);
        }
        if (lookup) {
            if (type != wanted_type) {
                continue;
            }
            if (data_length < minimum_data_octets(type)) {
                *out_length = data_length;
                PX_LOG_ERROR(plt, PELLAX_ERR_SUBPACKET, "Sub packet is too short.");
                return PELLAX_ERR_SUBPACKET;
            }
            *out_length = data_length;
            *out_data = data;
            return PELLAX_OK;
        }
        rc = parse_sig_subpkt_data_by_type(plt, type, data, data_length, sig, role);
        if (rc != PELLAX_OK) {
            return rc;
        }
    }
    return PELLAX_OK;
}

// The first subpacket of type in an area; *data stays null when there is none.
PELLAX_ERROR_CODE find_in_area(const PELLAX_PLT_FUNCS *plt, const PELLAX_SUBPKT_AREA *area,
                               int type, PX_UINT32 *length, const PX_BYTE **data) {
    *length = 0;
    *data = nullptr;
    if (area == nullptr) {
        return PELLAX_OK;
    }
    return walk_subpkts(plt, area->octets, area->length, nullptr, AreaRole{true, 1}, type, length,
                        data);
}

// A signature has expired when its signed expiration (seconds after its signed creation time)
// lies in the past. Only the hashed area counts: anyone can edit the unhashed one. A key
// expiration subpacket speaks of the key, not of the signature, and a stored value is never
// compared with the clock as an absolute time (that would let a key's direct expiry be ignored).
// sig_expire_time keeps the same instant for checks at other times.
PELLAX_ERROR_CODE mark_signature_expiry(const PELLAX_PLT_FUNCS *plt, PELLAX_SIGNATURE *sig) {
    sig->expired = 0;
    sig->sig_expire_time = 0;
    PX_UINT32 length = 0;
    const PX_BYTE *data = nullptr;
    PELLAX_ERROR_CODE rc =
        find_in_area(plt, sig->hashed_area, SIGSUBPKT_SIG_EXPIRE, &length, &data);
    if (rc != PELLAX_OK || data == nullptr || be32(data) == 0) {
        return rc;
    }
    const uint64_t lifetime = be32(data);
    rc = find_in_area(plt, sig->hashed_area, SIGSUBPKT_SIG_CREATED, &length, &data);
    if (rc != PELLAX_OK) {
        return rc;
    }
    // Without a signed creation time the lifetime counts from 1970: expired, to be safe.
    const uint64_t created = data != nullptr ? be32(data) : 0;
    const uint64_t ends = created + lifetime;
    // Past the last 32-bit time it never ends within the times a signature can state.
    sig->sig_expire_time = ends > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<PX_UINT32>(ends);
    const int64_t now = pellax_get_utc_time(&plt->sys);
    if (now == 0) {
        PX_LOG_ERROR(plt, PELLAX_ERR_TIME, "Get current time error.");
        return PELLAX_ERR_TIME;
    }
    if (static_cast<uint64_t>(now) > ends) {
        sig->expired = 1;
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE parse_sig_sub_packets(const PELLAX_PLT_FUNCS *plt, PELLAX_SIGNATURE *sig,
                                        SigBody *body) {
    const PELLAX_SUBPKT_AREA *areas[2] = {sig->hashed_area, sig->unhashed_area};
    const char *failed[2] = {"Parse signature hashed data error, data length: 0x%08x.",
                             "Parse signature unhashed data error, data length: 0x%08x."};
    for (int i = 0; i < 2; ++i) {
        const PELLAX_SUBPKT_AREA *area = areas[i];
        if (area == nullptr) {
            continue;
        }
        PELLAX_ERROR_CODE rc = walk_subpkts(plt, area->octets, area->length, sig,
                                            AreaRole{i == 0, body->depth}, 0, nullptr, nullptr);
        if (rc == PELLAX_ERR_SUBPACKET) {
            PX_LOG_INFO(plt, rc, failed[i], static_cast<unsigned>(area->length));
            return unusable(body, rc);
        }
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, failed[i], static_cast<unsigned>(area->length));
            PX_LOG_ERROR(plt, rc, "parse_sig_sub_packets error.");
            return rc;
        }
    }
    return mark_signature_expiry(plt, sig);
}

/* ---- subpacket areas -------------------------------------------------------------------- */

// read_hashed_or_unhashed_data; *unusable set with a count beyond the limit or the packet.
// Version 6 signatures count their areas in four octets, the others in two.
PELLAX_ERROR_CODE read_area(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, PX_UINT32 *remaining,
                            PELLAX_SUBPKT_AREA **area, bool *unusable, bool wide = false) {
    // The count itself must lie inside the packet; reading it anyway would eat the next one.
    const PX_UINT32 count_octets = wide ? 4 : 2;
    if (*remaining < count_octets) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Signature data is too short.");
        return PELLAX_OK;
    }
    PX_UINT32 count = 0;
    uint16_t halves[2] = {0, 0};
    for (PX_UINT32 i = 0; i < count_octets / 2; ++i) {
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_read_16(plt, stream, &halves[i]);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_read_16 error.");
            return rc;
        }
        count = (count << 16) | halves[i];
    }
    *remaining -= count_octets;
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    if (count > PELLAX_SUBPKT_AREA_MAX) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT,
                    "Length of the extra data is too long, Extra data length: 0x%x.", count);
        *unusable = true;
        return PELLAX_ERR_FILE_FORMAT;
    }
    if (count == 0) {
        return PELLAX_OK;
    }
    if (count > *remaining) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Signature data is too short.");
        *unusable = true;
        return PELLAX_ERR_FILE_FORMAT;
    }
    const PX_ULONG size = offsetof(PELLAX_SUBPKT_AREA, octets) + count;
    PELLAX_SUBPKT_AREA *block =
        static_cast<PELLAX_SUBPKT_AREA *>(pellax_malloc_zeroed(&plt->sys, size));
    if (block == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc more memory error, alloc memory size: 0x%x.",
                     static_cast<unsigned>(size));
        return PELLAX_ERR_ALLOC;
    }
    HostBlock guard(plt, block);
    block->capacity = count;
    block->length = count;
    PX_UINT32 read = count;
    rc = fips_pellax_iobuf_read_noalloc(plt, stream, block->octets, 0, &read);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_read_noalloc error, read data length: 0x%x.", count);
        return rc;
    }
    if (read < count) {
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT,
                     "Haven't read enough unhashed data, data length: 0x%x, need to read length: "
                     "0x%x.",
                     read, count);
        return PELLAX_ERR_FILE_FORMAT;
    }
    *remaining -= count;
    *area = static_cast<PELLAX_SUBPKT_AREA *>(guard.release());
    return PELLAX_OK;
}

/* ---- signature bodies ------------------------------------------------------------------- */

// A version 3 signature hashes 5 octets after the data: class and creation time.
constexpr PX_BYTE kV3HashedLength = 5;
// Class, creation time, issuer key id, the two algorithms and the hash prefix.
constexpr PX_UINT32 kV3FixedOctets = 17;

void release_signature(const PELLAX_PLT_FUNCS *plt, PELLAX_SIGNATURE *sig) {
    PELLAX_PACKET envelope = {PKT_SIGNATURE, sig};
    free_packet(plt, &envelope);
}

// The version octet, and the least length that version needs; an empty body has none to read.
PELLAX_ERROR_CODE read_sig_version(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, SigBody *body,
                                   PX_BYTE *version) {
    if (body->length == 0) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Packet is too short, length is 0x%08x.", 0u);
        return unusable(body, PELLAX_ERR_FILE_FORMAT);
    }
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_noend(plt, stream, version);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_get_noend error.");
        return rc;
    }
    --body->left;
    if (*version != 3 && *version != 4 && *version != 6) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Signature is not supported, version: %d.",
                    *version);
        return unusable(body, PELLAX_ERR_FILE_FORMAT);
    }
    const PX_UINT32 least =
        *version == 3 ? PELLAX_SIG_V3_MIN_PACKET_LEN : PELLAX_SIG_MIN_PACKET_LEN;
    if (body->length < least) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Packet is too short, length is 0x%08x.",
                    body->length);
        return unusable(body, PELLAX_ERR_FILE_FORMAT);
    }
    return PELLAX_OK;
}

// A version 6 signature's salt: its size octet, then the salt, which must lie in the body and
// fit the record (no hash takes more than 32 octets; a size that does not fit its hash is the
// signature check's to refuse).
PELLAX_ERROR_CODE read_salt(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, SigBody *body,
                            PELLAX_SIGNATURE *sig) {
    PX_BYTE size = 0;
    if (body->left < 1 || fips_pellax_iobuf_get_noend(plt, stream, &size) != PELLAX_OK) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT, "Signature salt is beyond the packet.");
        return unusable(body, PELLAX_ERR_FILE_FORMAT);
    }
    --body->left;
    if (size > PELLAX_SALT_MAX || size >= body->left) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT,
                    "Signature salt of 0x%x octets is too long, left length: 0x%x.", size,
                    body->left);
        return unusable(body, PELLAX_ERR_FILE_FORMAT);
    }
    PX_UINT32 read = size;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_read_noalloc(plt, stream, sig->salt, 0, &read);
    if (rc == PELLAX_OK && read < size) {
        rc = PELLAX_ERR_FILE_FORMAT;
    }
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_read_noalloc error, read data length: 0x%x.", size);
        return rc;
    }
    sig->salt_len = size;
    body->left -= size;
    return PELLAX_OK;
}

// Versions 4 and 6 after the version octet: class and algorithms, the two subpacket areas, the
// hash prefix; version 6 counts its areas in four octets and adds its salt.
PELLAX_ERROR_CODE read_v4_head(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, SigBody *body,
                               PELLAX_SIGNATURE *sig) {
    const bool v6 = sig->version == 6;
    PX_BYTE *fields[3] = {&sig->signature_class, &sig->key_algorithm, &sig->hash_algorithm};
    for (PX_BYTE *field : fields) {
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_noend(plt, stream, field);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_get error.");
            return rc;
        }
    }
    body->left -= 3;
    PELLAX_ERROR_CODE rc =
        read_area(plt, stream, &body->left, &sig->hashed_area, &body->unusable, v6);
    if (rc != PELLAX_OK) {
        if (!body->unusable) {
            PX_LOG_ERROR(plt, rc, "read_hashed_data error.");
        }
        return rc;
    }
    rc = read_area(plt, stream, &body->left, &sig->unhashed_area, &body->unusable, v6);
    if (rc != PELLAX_OK) {
        if (!body->unusable) {
            PX_LOG_ERROR(plt, rc, "read_unhashed_data error.");
        }
        return rc;
    }
    if (body->left <= 4) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT,
                    "Length of the packet is too short, packet length: 0x%08x.", body->left);
        return unusable(body, PELLAX_ERR_FILE_FORMAT);
    }
    // The two leading octets of the signed hash take part in no check.
    PX_BYTE prefix = 0;
    if (fips_pellax_iobuf_get_noend(plt, stream, &prefix) != PELLAX_OK) {
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Get signature first digest integer error.");
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "parse_sig_digest_header error.");
        return PELLAX_ERR_FILE_FORMAT;
    }
    if (fips_pellax_iobuf_get_noend(plt, stream, &prefix) != PELLAX_OK) {
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Get signature second digest integer error.");
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "parse_sig_digest_header error.");
        return PELLAX_ERR_FILE_FORMAT;
    }
    body->left -= 2;
    if (!v6) {
        return PELLAX_OK;
    }
    return read_salt(plt, stream, body, sig);
}

// Version 3 after its version octet: the length of the hashed material, then class, creation
// time, issuer key id, algorithms and the hash prefix; it has no subpacket areas.
PELLAX_ERROR_CODE read_v3_head(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, SigBody *body,
                               PELLAX_SIGNATURE *sig) {
    PX_BYTE hashed_length = 0;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_noend(plt, stream, &hashed_length);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_get_noend error.");
        return rc;
    }
    --body->left;
    if (hashed_length != kV3HashedLength) {
        PX_LOG_INFO(plt, PELLAX_ERR_FILE_FORMAT,
                    "Hashed data length of version 3 signature is not 5, length: %d.",
                    hashed_length);
        return unusable(body, PELLAX_ERR_FILE_FORMAT);
    }
    PX_BYTE fixed[kV3FixedOctets];
    for (PX_BYTE &octet : fixed) {
        rc = fips_pellax_iobuf_get_noend(plt, stream, &octet);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_get_noend error.");
            return rc;
        }
    }
    body->left -= kV3FixedOctets;
    sig->signature_class = fixed[0];
    sig->timestamp = be32(fixed + 1);
    sig->keyid[0] = be32(fixed + 5);
    sig->keyid[1] = be32(fixed + 9);
    sig->key_algorithm = fixed[13];
    sig->hash_algorithm = fixed[14];
    // fixed[15] and fixed[16], the hash prefix, take part in no check.
    return PELLAX_OK;
}

// Everything after the version octet. Key algorithm 0 has no value, and its subpackets are not
// looked at.
PELLAX_ERROR_CODE read_sig_rest(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, SigBody *body,
                                PELLAX_SIGNATURE *sig) {
    PELLAX_ERROR_CODE rc = sig->version == 3 ? read_v3_head(plt, stream, body, sig)
                                             : read_v4_head(plt, stream, body, sig);
    if (rc != PELLAX_OK) {
        return rc;
    }
    if (sig->key_algorithm != 0) {
        if (sig->version != 3 && (rc = parse_sig_sub_packets(plt, sig, body)) != PELLAX_OK) {
            return rc;
        }
        if ((rc = read_signature_data(plt, stream, body, sig)) != PELLAX_OK) {
            return rc;
        }
    }
    return skip_signature_rest(plt, stream, body->left);
}

// Releases the record of an unusable body and skips what is left of the body; only data that
// end before the body does keep the failure.
PELLAX_ERROR_CODE drop_signature(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                 const SigBody &body, PX_BYTE version, PELLAX_ERROR_CODE cause,
                                 PELLAX_SIGNATURE **sig) {
    release_signature(plt, *sig);
    *sig = nullptr;
    PELLAX_ERROR_CODE rc = skip_signature_rest(plt, stream, body.left);
    if (rc != PELLAX_OK) {
        return rc;
    }
    PX_LOG_INFO(plt, PELLAX_OK, "Skip signature packet, version: %d, code: %d, length: %u.",
                version, static_cast<int>(cause), body.length);
    return PELLAX_OK;
}

// One signature body of length octets into a new record in *sig. 0 with *sig null: the body was
// unusable, consumed and logged. Another code: *sig holds the partly filled record, if any.
PELLAX_ERROR_CODE parse_signature_body(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                       PX_UINT32 length, int depth, PELLAX_SIGNATURE **sig) {
    *sig = nullptr;
    SigBody body = {length, length, depth, false};
    PX_BYTE version = 0;
    PELLAX_ERROR_CODE rc = read_sig_version(plt, stream, &body, &version);
    if (rc == PELLAX_OK) {
        PELLAX_SIGNATURE *created = static_cast<PELLAX_SIGNATURE *>(
            pellax_malloc_zeroed(&plt->sys, sizeof(PELLAX_SIGNATURE)));
        if (created == nullptr) {
            PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "pellax_malloc memory, alloc memory size: 0x%x.",
                         static_cast<unsigned>(sizeof(PELLAX_SIGNATURE)));
            return PELLAX_ERR_ALLOC;
        }
        created->version = version;
        created->revocation_reason = PELLAX_REVOCATION_NO_REASON;
        *sig = created;
        rc = read_sig_rest(plt, stream, &body, created);
    }
    if (rc != PELLAX_OK && body.unusable) {
        return drop_signature(plt, stream, body, version, rc, sig);
    }
    return rc;
}

// The body of an embedded signature, read from the subpacket's data as from a stream, into
// sig->embedded. A body the library cannot use leaves embedded null; only the host's failures
// (memory, clock) are errors.
PELLAX_ERROR_CODE parse_embedded(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *data, PX_UINT32 length,
                                 PELLAX_SIGNATURE *sig) {
    PELLAX_MEMFILTER_CTX source = {nullptr, 0};
    StreamGuard stream(plt);
    PELLAX_ERROR_CODE rc = pellax_open_mem_filter(plt, data, length, &source, stream.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_open_mem_filter error.");
        return rc;
    }
    PELLAX_SIGNATURE *inner = nullptr;
    rc = parse_signature_body(plt, stream.get(), length, 1, &inner);
    if (rc == PELLAX_OK && inner != nullptr) {
        sig->embedded = inner;
        return PELLAX_OK;
    }
    release_signature(plt, inner);
    if (rc == PELLAX_ERR_ALLOC || rc == PELLAX_ERR_TIME) {
        PX_LOG_ERROR(plt, rc, kStepFailed, "parse_embedded_signature");
        return rc;
    }
    PX_LOG_INFO(plt, rc, "Embedded signature is not usable, ignored, length: %u.", length);
    return PELLAX_OK;
}

/* ---- framing ---------------------------------------------------------------------------- */

// What the framing loop skips: nothing, the packets of a dropped subkey (up to the next key or
// subkey), or the rest of a key block (up to the next primary key).
enum class SkipMode { kOff, kSubkey, kKeyBlock };

bool ends_skip(SkipMode mode, PX_UINT32 type) {
    return type == PKT_PUBLIC_KEY || (mode == SkipMode::kSubkey && type == PKT_PUBLIC_SUBKEY);
}

bool is_kept_type(PX_UINT32 type) {
    return type == PKT_SIGNATURE || type == PKT_PUBLIC_KEY || type == PKT_RING_TRUST ||
           type == PKT_USER_ID || type == PKT_PUBLIC_SUBKEY || type == PKT_ATTRIBUTE;
}

// An attribute in a signature file is of no use there: its body is read past in pieces, with the
// codes reading it whole gives, so that its length costs no memory.
PELLAX_ERROR_CODE pass_attribute(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                 PELLAX_PACKET *packet, PX_UINT32 length) {
    packet->pkttype = PKT_USER_ID;
    packet->data = nullptr;
    return read_past_attribute(plt, stream, length);
}

PELLAX_ERROR_CODE parse_next(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                             PELLAX_PACKET *packet, int *end, bool signature_file) {
    if (plt == nullptr || stream == nullptr || packet == nullptr || end == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    SkipMode skip = SkipMode::kOff;
    for (;;) {
        *end = 0;
        PacketHeader header = {0, 0};
        int eof = 0;
        PELLAX_ERROR_CODE rc = read_packet_header(plt, stream, &header, &eof);
        if (rc != PELLAX_OK) {
            return rc;
        }
        if (eof != 0) {
            *end = 1;
            return PELLAX_OK;
        }
        // A marker or padding says nothing about the packets around it, wherever it stands.
        if (header.type == PKT_MARKER || header.type == PKT_PADDING) {
            rc = fips_pellax_iobuf_skip_rest(plt, stream, header.length);
            if (rc != PELLAX_OK) {
                PX_LOG_ERROR(plt, rc, kStepFailed, "pellax_iobuf_skip_rest");
                return rc;
            }
            PX_LOG_INFO(plt, PELLAX_OK, "Skip %s packet, skip length: %d.",
                        header.type == PKT_MARKER ? "marker" : "padding",
                        static_cast<int>(header.length));
            continue;
        }
        if (skip != SkipMode::kOff && !ends_skip(skip, header.type)) {
            // A packet of an unlisted type among a dropped subkey's drops the rest of the block.
            if (!is_kept_type(header.type)) {
                skip = SkipMode::kKeyBlock;
            }
            rc = fips_pellax_iobuf_skip_rest(plt, stream, header.length);
            if (rc != PELLAX_OK) {
                PX_LOG_ERROR(plt, rc, kStepFailed, "pellax_iobuf_skip_rest");
            }
            PX_LOG_INFO(plt, PELLAX_OK, "Skip packet, skip type: %d, skip length: %d.",
                        static_cast<int>(header.type), static_cast<int>(header.length));
            if (rc != PELLAX_OK) {
                return rc;
            }
            continue;
        }
        skip = SkipMode::kOff;
        packet->pkttype = header.type;
        switch (header.type) {
            case PKT_SIGNATURE:
                rc = parse_signature(plt, stream, header.length, packet);
                if (rc != PELLAX_OK) {
                    PX_LOG_ERROR(plt, rc, kStepFailed, "parse_signature");
                    return rc;
                }
                if (packet->data == nullptr) {
                    continue;  // unusable, consumed and logged
                }
                return PELLAX_OK;
            case PKT_PUBLIC_KEY:
            case PKT_PUBLIC_SUBKEY: {
                bool dropped = false;
                rc = parse_pubkey_and_check(plt, stream, packet, header.length, &dropped);
                if (rc != PELLAX_OK || !dropped) {
                    return rc;
                }
                // A dropped subkey takes only its own signatures with it.
                skip = header.type == PKT_PUBLIC_SUBKEY ? SkipMode::kSubkey : SkipMode::kKeyBlock;
                continue;
            }
            case PKT_USER_ID:
                return parse_user_id(plt, stream, packet, header.length);
            case PKT_ATTRIBUTE:
                return signature_file ? pass_attribute(plt, stream, packet, header.length)
                                      : parse_attribute(plt, stream, packet, header.length);
            case PKT_RING_TRUST:
                return parse_trust(plt, stream, packet, header.length);
            default:
                rc = fips_pellax_iobuf_skip_rest(plt, stream, header.length);
                if (rc != PELLAX_OK) {
                    PX_LOG_ERROR(plt, rc, kStepFailed, "pellax_iobuf_skip_rest");
                    return rc;
                }
                skip = SkipMode::kKeyBlock;
                continue;
        }
    }
}

}  // namespace

PELLAX_ERROR_CODE parse_packet(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                               PELLAX_PACKET *packet, int *end) {
    return parse_next(plt, stream, packet, end, false);
}

PELLAX_ERROR_CODE parse_signature_file_packet(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                              PELLAX_PACKET *packet, int *end) {
    return parse_next(plt, stream, packet, end, true);
}

/* ---- signature packets ------------------------------------------------------------------ */

PELLAX_ERROR_CODE parse_signature(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                  PX_UINT32 packet_length, PELLAX_PACKET *packet) {
    PELLAX_SIGNATURE *sig = nullptr;
    const PELLAX_ERROR_CODE rc = parse_signature_body(plt, stream, packet_length, 0, &sig);
    packet->data = sig;
    return rc;
}

PELLAX_ERROR_CODE read_hashed_or_unhashed_data(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                               PX_UINT32 *remaining, PELLAX_SUBPKT_AREA **area) {
    bool unusable_area = false;
    return read_area(plt, stream, remaining, area, &unusable_area);
}

PELLAX_ERROR_CODE parse_sig_subpkt(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *octets,
                                   uint64_t length, PELLAX_SIGNATURE *sig, int wanted_type,
                                   PX_UINT32 *out_length, const PX_BYTE **out_data) {
    const bool lookup = out_length != nullptr && out_data != nullptr;
    if ((!lookup && (out_length != nullptr || out_data != nullptr)) ||
        (!lookup && sig == nullptr) || (length > 0 && octets == nullptr)) {
        return PELLAX_ERR_PARAM;
    }
    // Parse mode takes the area as a hashed one; embedded signatures are parse_signature's.
    return walk_subpkts(plt, octets, length, sig, AreaRole{true, 1}, wanted_type, out_length,
                        out_data);
}

/* ---- self-signature readers ------------------------------------------------------------- */

namespace {

// The first subpacket of type in the hashed area; *data stays null when there is none.
PELLAX_ERROR_CODE find_hashed(const PELLAX_PLT_FUNCS *plt, const PELLAX_SIGNATURE *sig, int type,
                              PX_UINT32 *length, const PX_BYTE **data) {
    return find_in_area(plt, sig->hashed_area, type, length, data);
}

}  // namespace

PELLAX_ERROR_CODE parse_key_usage(const PELLAX_PLT_FUNCS *plt, const PELLAX_SIGNATURE *sig,
                                  PX_UINT32 *usage) {
    *usage = 0;
    PX_UINT32 length = 0;
    const PX_BYTE *flags = nullptr;
    PELLAX_ERROR_CODE rc = find_hashed(plt, sig, SIGSUBPKT_KEY_FLAGS, &length, &flags);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Find key usage error.");
        return rc;
    }
    if (flags == nullptr || length == 0) {
        return PELLAX_OK;
    }
    // Key flags (RFC 4880, 5.2.3.21): only the first octet carries flags we map.
    const PX_BYTE f = flags[0];
    PX_UINT32 bits = 0;
    if ((f & 0x01) != 0) {
        bits |= PX_USAGE_CERTIFY;
    }
    if ((f & 0x02) != 0) {
        bits |= PX_USAGE_SIGN;
    }
    if ((f & (0x04 | 0x08)) != 0) {
        bits |= PX_USAGE_ENCRYPT;
    }
    if ((f & 0x20) != 0) {
        bits |= PX_USAGE_AUTH;
    }
    if ((f & (0x10 | 0x40 | 0x80)) != 0) {
        bits |= PX_USAGE_UNKNOWN;
    }
    *usage = bits;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE parse_key_expire(const PELLAX_PLT_FUNCS *plt, const PELLAX_SIGNATURE *sig,
                                   PX_UINT32 *expire) {
    *expire = 0;
    PX_UINT32 length = 0;
    const PX_BYTE *data = nullptr;
    PELLAX_ERROR_CODE rc = find_hashed(plt, sig, SIGSUBPKT_KEY_EXPIRE, &length, &data);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Get key expire time error.");
        return rc;
    }
    if (data != nullptr) {
        *expire = be32(data);
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE fixup_uidnode(const PELLAX_PLT_FUNCS *plt, PELLAX_USER_ID *uid,
                                const PELLAX_SIGNATURE *sig, PX_UINT32 key_created) {
    uid->selfsig_time = sig->timestamp;
    PX_UINT32 usage = 0;
    PELLAX_ERROR_CODE rc = parse_key_usage(plt, sig, &usage);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Get key usage error.");
        return rc;
    }
    uid->key_usage = usage;
    PX_UINT32 length = 0;
    const PX_BYTE *data = nullptr;
    rc = find_hashed(plt, sig, SIGSUBPKT_KEY_EXPIRE, &length, &data);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "parse_sig_subpkt error.");
        return rc;
    }
    const PX_UINT32 value = data != nullptr ? be32(data) : 0;
    // Unsigned 32-bit time arithmetic, as every OpenPGP time.
    uid->key_expire_time = value != 0 ? key_created + value : 0;
    return PELLAX_OK;
}

PX_UINT32 buffer_to_u32(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *octets) {
    (void)plt;
    return be32(octets);
}

/* ---- key ids and key material hashing --------------------------------------------------- */

namespace {

// The wire forms of a key's MPIs, released on every path.
struct KeyMaterial {
    explicit KeyMaterial(const PELLAX_PLT_FUNCS *plt_in) : plt(plt_in) {}
    ~KeyMaterial() {
        for (PX_BYTE *block : buffers) {
            release(plt, block);
        }
    }
    KeyMaterial(const KeyMaterial &) = delete;
    KeyMaterial &operator=(const KeyMaterial &) = delete;

    const PELLAX_PLT_FUNCS *plt;
    PX_BYTE *buffers[PELLAX_KEY_MATERIAL_SLOTS] = {nullptr, nullptr, nullptr, nullptr};
    PX_UINT32 lengths[PELLAX_KEY_MATERIAL_SLOTS] = {0, 0, 0, 0};
    PX_UINT32 total = 6;
};

// The octets before the MPIs: 0x99, the two-octet body length, version, time, algorithm.
void key_prefix(const PELLAX_PUBLIC_KEY *key, PX_UINT32 total, PX_BYTE prefix[9]) {
    prefix[0] = 0x99;
    prefix[1] = static_cast<PX_BYTE>(total >> 8);
    prefix[2] = static_cast<PX_BYTE>(total & 0xFF);
    prefix[3] = key->version;
    prefix[4] = static_cast<PX_BYTE>(key->timestamp >> 24);
    prefix[5] = static_cast<PX_BYTE>(key->timestamp >> 16);
    prefix[6] = static_cast<PX_BYTE>(key->timestamp >> 8);
    prefix[7] = static_cast<PX_BYTE>(key->timestamp);
    prefix[8] = key->algorithm;
}

// Digest and verification contexts take the same octets through different wrappers.
struct KeySink {
    PELLAX_ERROR_CODE (*put)(const PELLAX_CALLBACK_FUNCS *, void *, int);
    PELLAX_ERROR_CODE (*update)(const PELLAX_CALLBACK_FUNCS *, void *, const PX_BYTE *, PX_UINT32);
    const char *update_failed;
    const char *step_failed;
};

const KeySink kDigestSink = {pellax_crypto_md_put, pellax_crypto_md_update,
                             "pellax_crypto_md_update error.",
                             "update_md_ctx_by_pubkey_material error."};
PELLAX_ERROR_CODE verifier_put(const PELLAX_CALLBACK_FUNCS *funcs, void *verifier, int value) {
    return pellax_verifier_put(funcs, static_cast<const PELLAX_VERIFIER *>(verifier), value);
}
PELLAX_ERROR_CODE verifier_update(const PELLAX_CALLBACK_FUNCS *funcs, void *verifier,
                                  const PX_BYTE *data, PX_UINT32 length) {
    return pellax_verifier_update(funcs, static_cast<const PELLAX_VERIFIER *>(verifier), data,
                                  length);
}
const KeySink kVerifySink = {verifier_put, verifier_update, "pellax_crypto_vrf_update error.",
                             "update_verify_ctx_by_pubkey_material error."};

// Octets one by one, as the digest and verification contexts take them.
PELLAX_ERROR_CODE put_octets(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx, const KeySink &sink,
                             const PX_BYTE *octets, PX_UINT32 count) {
    for (PX_UINT32 i = 0; i < count; ++i) {
        const PELLAX_ERROR_CODE rc = sink.put(funcs, ctx, octets[i]);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(&funcs->plt, rc, "pellax_crypto_md_put error.");
            PX_LOG_ERROR(&funcs->plt, rc, "%s", sink.step_failed);
            return rc;
        }
    }
    return PELLAX_OK;
}

// The key packet's body as the parser kept it, after 0x99 and its two-octet length (version 4),
// or 0x9B and its four-octet length (version 6).
PELLAX_ERROR_CODE feed_key_body(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx,
                                const PELLAX_PUBLIC_KEY *key, const KeySink &sink) {
    const PX_UINT32 length = key->body_length;
    if (length == 0 || length > 0xFFFF) {
        PX_LOG_ERROR(&funcs->plt, PELLAX_ERR_TOO_LONG, "Key body length error, length: 0x%x.",
                     length);
        return PELLAX_ERR_TOO_LONG;
    }
    const bool v6 = key->version == 6;
    const PX_BYTE prefix[5] = {static_cast<PX_BYTE>(v6 ? 0x9B : 0x99),
                               static_cast<PX_BYTE>(length >> (v6 ? 24 : 8)),
                               static_cast<PX_BYTE>(v6 ? length >> 16 : length),
                               static_cast<PX_BYTE>(length >> 8), static_cast<PX_BYTE>(length)};
    PELLAX_ERROR_CODE rc = put_octets(funcs, ctx, sink, prefix, v6 ? 5 : 3);
    if (rc == PELLAX_OK && (rc = sink.update(funcs, ctx, key->body, length)) != PELLAX_OK) {
        PX_LOG_ERROR(&funcs->plt, rc, "%s", sink.update_failed);
        PX_LOG_ERROR(&funcs->plt, rc, "%s", sink.step_failed);
    }
    return rc;
}

PELLAX_ERROR_CODE feed_public_key(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx,
                                  const PELLAX_PUBLIC_KEY *key, const KeySink &sink) {
    if (key->body != nullptr) {
        return feed_key_body(funcs, ctx, key, sink);
    }
    // A record made by hand: its octets are written from the fields.
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    const PELLAX_CURVE_INFO *curve = nullptr;
    if (key->algorithm == PELLAX_PK_ECDSA || key->algorithm == PELLAX_PK_EDDSA) {
        curve = pellax_curve_by_id(key->curve);
        if (curve == nullptr) {
            PX_LOG_ERROR(plt, PELLAX_ERR_CRYPT_ALGO, "Key's curve is not known, curve: %d.",
                         key->curve);
            return PELLAX_ERR_CRYPT_ALGO;
        }
    }
    KeyMaterial material(plt);
    if (curve != nullptr) {
        material.total += 1 + curve->oid_len;
    }
    PELLAX_ERROR_CODE rc = get_public_key_material_and_total_bytes(
        plt, key, material.buffers, material.lengths, &material.total);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "get_public_key_material_and_total_bytes error.");
        return rc;
    }
    PX_BYTE prefix[9];
    key_prefix(key, material.total, prefix);
    rc = put_octets(funcs, ctx, sink, prefix, sizeof prefix);
    if (rc == PELLAX_OK && curve != nullptr) {
        rc = put_octets(funcs, ctx, sink, &curve->oid_len, 1);
        if (rc == PELLAX_OK) {
            rc = put_octets(funcs, ctx, sink, curve->oid, curve->oid_len);
        }
    }
    if (rc != PELLAX_OK) {
        return rc;
    }
    for (PX_UINT32 slot = 0; slot < PELLAX_KEY_MATERIAL_SLOTS; ++slot) {
        if (material.buffers[slot] == nullptr) {
            continue;
        }
        rc = sink.update(funcs, ctx, material.buffers[slot], material.lengths[slot]);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "%s", sink.update_failed);
            PX_LOG_ERROR(plt, rc, "%s", sink.step_failed);
            return rc;
        }
    }
    return PELLAX_OK;
}

// The wire form of one MPI in a new host block; *block stays null for an empty slot.
PELLAX_ERROR_CODE print_mpi(const PELLAX_PLT_FUNCS *plt, const PELLAX_BIGINT *mpi, PX_BYTE **block,
                            PX_UINT32 *length) {
    // A record not made by the parser may claim more octets than a slot holds.
    if (mpi->len > PELLAX_BIGINT_MAX_BYTES) {
        PX_LOG_ERROR(plt, PELLAX_ERR_TOO_LONG, "Big integer data is too long, bytes count: 0x%x.",
                     mpi->len);
        return PELLAX_ERR_TOO_LONG;
    }
    PX_UINT32 size = 0;
    PELLAX_ERROR_CODE rc = pellax_common_bigint_print(plt, mpi, nullptr, nullptr, &size);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_common_bigint_print error.");
        return rc;
    }
    if (size <= 2) {
        return PELLAX_OK;
    }
    HostBlock out(plt, pellax_malloc(&plt->sys, size));
    if (out.get() == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc data length: 0x%x.", size);
        return PELLAX_ERR_ALLOC;
    }
    rc = pellax_common_bigint_print(plt, mpi, static_cast<PX_BYTE *>(out.get()), length, &size);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_common_bigint_print error.");
        return rc;
    }
    *block = static_cast<PX_BYTE *>(out.release());
    return PELLAX_OK;
}

}  // namespace

PELLAX_ERROR_CODE get_public_key_material_and_total_bytes(const PELLAX_PLT_FUNCS *plt,
                                                          const PELLAX_PUBLIC_KEY *key,
                                                          PX_BYTE *buffers[4], PX_UINT32 lengths[4],
                                                          PX_UINT32 *total) {
    for (PX_UINT32 slot = 0; slot < PELLAX_KEY_MATERIAL_SLOTS; ++slot) {
        buffers[slot] = nullptr;
        lengths[slot] = 0;
    }
    PX_UINT32 sum = *total;
    for (PX_UINT32 slot = 0; slot < PELLAX_KEY_MATERIAL_SLOTS; ++slot) {
        PELLAX_ERROR_CODE rc =
            print_mpi(plt, &key->key_material[slot], &buffers[slot], &lengths[slot]);
        if (rc != PELLAX_OK) {
            for (PX_UINT32 i = 0; i < PELLAX_KEY_MATERIAL_SLOTS; ++i) {
                release(plt, buffers[i]);
                buffers[i] = nullptr;
                lengths[i] = 0;
            }
            return rc;
        }
        sum += lengths[slot];
    }
    *total = sum;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE hash_public_key(const PELLAX_CALLBACK_FUNCS *funcs, void *md_ctx,
                                  const PELLAX_PUBLIC_KEY *key) {
    if (key->version != 4 && (key->version != 6 || key->body == nullptr)) {
        PX_LOG_ERROR(&funcs->plt, PELLAX_ERR_PK_VERSION, "Key is not supported, key version: %d.",
                     key->version);
        return PELLAX_ERR_PK_VERSION;
    }
    return feed_public_key(funcs, md_ctx, key, kDigestSink);
}

PELLAX_ERROR_CODE update_by_public_key(const PELLAX_CALLBACK_FUNCS *funcs,
                                       const PELLAX_VERIFIER *verifier,
                                       const PELLAX_PUBLIC_KEY *key) {
    if (key->version <= 3) {
        PX_LOG_INFO(&funcs->plt, PELLAX_ERR_PK_VERSION,
                    "Key's version is not supported, version is %d.", key->version);
        return PELLAX_ERR_PK_VERSION;
    }
    return feed_public_key(funcs, const_cast<PELLAX_VERIFIER *>(verifier), key, kVerifySink);
}

namespace {

// The fingerprint of the key's serialization into digest: SHA-1 for version 4 (20 octets),
// SHA-256 for version 6 (32); 15 when the callback delivers another length.
PELLAX_ERROR_CODE fingerprint_of(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_PUBLIC_KEY *key,
                                 PX_BYTE digest[PELLAX_FINGERPRINT_MAX], PX_UINT32 *length) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    PellaxMdCtxGuard md(funcs);
    PELLAX_ERROR_CODE rc = pellax_crypto_md_ctx_create(funcs, md.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_crypto_md_ctx_create error.");
        return rc;
    }
    void *ctx = md.get();
    const bool v6 = key->version == 6;
    const PX_UINT32 expected = v6 ? PELLAX_FINGERPRINT_MAX : PELLAX_FINGERPRINT_LEN;
    *length = PELLAX_FINGERPRINT_MAX;
    rc = pellax_crypto_md_init(funcs, ctx, v6 ? PELLAX_HASH_SHA256 : PELLAX_HASH_SHA1);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_crypto_md_init error.");
    } else if ((rc = hash_public_key(funcs, ctx, key)) != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Hash public key error.");
    } else if ((rc = pellax_crypto_md_final(funcs, ctx, digest, length)) != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_crypto_md_final error.");
    } else if (*length != expected) {
        rc = PELLAX_ERR_MD_FINAL;
        PX_LOG_ERROR(plt, rc,
                     "Generate public key's key id error, digest length is not equal to 0x%08x, "
                     "length is 0x%08x, please check your message digest callback method.",
                     expected, *length);
    }
    return rc;
}

}  // namespace

PELLAX_ERROR_CODE keyid_from_pk(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_PUBLIC_KEY *key,
                                PX_UINT32 *keyid) {
    if (key->keyid[0] == 0 && key->keyid[1] == 0) {
        if (key->version <= 3) {
            PX_LOG_ERROR(&funcs->plt, PELLAX_ERR_PK_VERSION,
                         "Public key is not support, version: %d.", key->version);
            return PELLAX_ERR_PK_VERSION;
        }
        PX_BYTE digest[PELLAX_FINGERPRINT_MAX] = {0};
        PX_UINT32 length = 0;
        PELLAX_ERROR_CODE rc = fingerprint_of(funcs, key, digest, &length);
        if (rc != PELLAX_OK) {
            return rc;
        }
        pellax_memcpy_s(&funcs->plt.sys, key->fingerprint, sizeof key->fingerprint, digest, length);
        key->fingerprint_len = static_cast<PX_BYTE>(length);
        // The key id: the low 64 bits of a version 4 fingerprint, the high 64 bits of a version
        // 6 one.
        const PX_BYTE *id = length == PELLAX_FINGERPRINT_LEN ? digest + 12 : digest;
        key->keyid[0] = be32(id);
        key->keyid[1] = be32(id + 4);
    }
    if (keyid != nullptr) {
        keyid[0] = key->keyid[0];
        keyid[1] = key->keyid[1];
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE keystr_from_pk(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_PUBLIC_KEY *key,
                                 char *text, PX_ULONG size) {
    PX_UINT32 keyid[2] = {0, 0};
    PELLAX_ERROR_CODE rc = keyid_from_pk(funcs, key, keyid);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(&funcs->plt, rc, "keyid_from_pk error.");
        return rc;
    }
    char formatted[32] = {0};
    const int written = pellax_snprintf_s(
        &funcs->plt.sys, formatted, sizeof formatted, sizeof formatted - 1, "%08lX %08lX",
        static_cast<PX_ULONG>(keyid[0]), static_cast<PX_ULONG>(keyid[1]));
    if (written > 0 && text != nullptr && size > static_cast<PX_ULONG>(written)) {
        pellax_memcpy_s(&funcs->plt.sys, text, size, formatted, static_cast<PX_ULONG>(written) + 1);
    }
    return PELLAX_OK;
}
