/* OpenPGP packet envelope and the records of the packet types the library keeps. parse_packet
 * fills them; free_packet releases them. C-compatible: hosts may include this from C. */
#ifndef PELLAX_PACKET_H
#define PELLAX_PACKET_H

#include "pellax_types.h"

PELLAX_EXTERN_C_BEGIN

/* Packet types (RFC 4880, 4.3) the parser returns or names. */
enum {
    PKT_NONE = 0, /* envelope of a dropped key */
    PKT_SIGNATURE = 2,
    PKT_SECRET_KEY = 5,
    PKT_PUBLIC_KEY = 6,
    PKT_SECRET_SUBKEY = 7,
    PKT_COMPRESSED = 8,
    PKT_ENCRYPTED = 9,
    PKT_MARKER = 10,
    PKT_PLAINTEXT = 11,
    PKT_RING_TRUST = 12,
    PKT_USER_ID = 13,
    PKT_PUBLIC_SUBKEY = 14,
    PKT_ATTRIBUTE = 17, /* returned as PKT_USER_ID */
    PKT_ENCRYPTED_MDC = 18,
    PKT_PADDING = 21
};

/* Limits of the packet formats the library accepts. */
#define PELLAX_KEY_MIN_PACKET_LEN 12u
#define PELLAX_MPI_MAX_BITS 16384u /* checked before the octet limit of PELLAX_BIGINT */
#define PELLAX_USER_ID_MAX_LEN 255u
#define PELLAX_ATTRIB_DESC_MAX 72u /* characters of an attribute's description */
/* Longest attribute body a key file keeps; a longer one is read past. */
#define PELLAX_ATTRIB_MAX_LEN (1024u * 1024u)
#define PELLAX_SIG_MIN_PACKET_LEN 16u
#define PELLAX_SIG_V3_MIN_PACKET_LEN 19u /* every field before the signature value */
#define PELLAX_SUBPKT_AREA_MAX 10000u
#define PELLAX_FINGERPRINT_LEN 20u /* a version 4 key's (SHA-1) */
#define PELLAX_FINGERPRINT_MAX 32u /* a version 6 key's (SHA-256) */
#define PELLAX_SALT_MAX 32u
#define PELLAX_KEY_MATERIAL_SLOTS 4u
/* The longest key packet body the library reads (a DSA key of 4096 bits needs about 2060). */
#define PELLAX_KEY_MAX_PACKET_LEN 4096u

/* Key usage bits, as derived from the key flags subpacket. */
enum {
    PX_USAGE_SIGN = 0x01,
    PX_USAGE_ENCRYPT = 0x02,
    PX_USAGE_CERTIFY = 0x04,
    PX_USAGE_AUTH = 0x08,
    PX_USAGE_UNKNOWN = 0x80
};

/* Signature classes (RFC 4880, 5.2.1) the library tells apart: documents, then key signatures. */
enum {
    SIG_CLASS_BINARY = 0x00,
    SIG_CLASS_TEXT = 0x01,
    SIG_CLASS_CERT_GENERIC = 0x10,
    SIG_CLASS_CERT_PERSONA = 0x11,
    SIG_CLASS_CERT_CASUAL = 0x12,
    SIG_CLASS_CERT_POSITIVE = 0x13,
    SIG_CLASS_SUBKEY_BINDING = 0x18,
    SIG_CLASS_PRIMARY_KEY_BINDING = 0x19,
    SIG_CLASS_DIRECT_KEY = 0x1F,
    SIG_CLASS_KEY_REVOCATION = 0x20,
    SIG_CLASS_SUBKEY_REVOCATION = 0x28,
    SIG_CLASS_CERT_REVOCATION = 0x30
};

/* Signature subpacket types the library reads. */
enum {
    SIGSUBPKT_SIG_CREATED = 2,
    SIGSUBPKT_SIG_EXPIRE = 3,
    SIGSUBPKT_KEY_EXPIRE = 9,
    SIGSUBPKT_ISSUER = 16,
    SIGSUBPKT_KEY_FLAGS = 27,
    SIGSUBPKT_REVOCATION_REASON = 29,
    SIGSUBPKT_EMBEDDED_SIGNATURE = 32,
    SIGSUBPKT_ISSUER_FINGERPRINT = 33,
    SIGSUBPKT_NOTATION = 20
};

/* Reasons for revocation the library tells apart; any other code counts as compromised. */
enum {
    PELLAX_REVOCATION_UNSPECIFIED = 0,
    PELLAX_REVOCATION_SUPERSEDED = 1,
    PELLAX_REVOCATION_COMPROMISED = 2,
    PELLAX_REVOCATION_RETIRED = 3,
    PELLAX_REVOCATION_NO_REASON = 0xFF
};

/* The envelope: whoever holds it owns data (release with free_packet). */
typedef struct PELLAX_PACKET {
    PX_UINT32 pkttype;
    void *data;
} PELLAX_PACKET;

/* Public-key algorithms (RFC 4880, 9.1) the library verifies with. */
enum {
    PELLAX_PK_RSA = 1,
    PELLAX_PK_RSA_SIGN = 3,
    PELLAX_PK_DSA = 17,
    PELLAX_PK_ECDSA = 19,
    PELLAX_PK_EDDSA = 22,
    PELLAX_PK_ED25519 = 27,
    PELLAX_PK_ED448 = 28
};

/* Why a key is too weak to be trusted. */
enum { PELLAX_WEAK_MODULUS = 1, PELLAX_WEAK_EXPONENT = 2 };

/* Public key and public subkey (types 6 and 14): versions 4 and 6; RSA, DSA, ECDSA, EdDSA, and
 * the native Ed25519 and Ed448 keys. */
typedef struct PELLAX_PUBLIC_KEY {
    PX_UINT32 timestamp;   /* creation, seconds since 1970 */
    PX_UINT32 expire_time; /* absolute, 0: none */
    PX_BYTE version;
    PX_BYTE algorithm;
    PX_BYTE key_usage; /* PX_USAGE_* */
    PX_UINT32 has_expired;
    PX_UINT32 is_revoked;
    PX_UINT32 is_valid;
    PX_UINT32 keyid[2]; /* high word first; 0 0: not computed yet */
    PX_BYTE fingerprint[PELLAX_FINGERPRINT_MAX];
    PX_BYTE fingerprint_len; /* 20 (version 4) or 32 (version 6) once computed */
    /* RSA: n, e; DSA: p, q, g, y; ECDSA and EdDSA: the point as the packet's integer (EdDSA:
     * 0x40 then the 32-octet key); Ed25519 and Ed448: the raw 32 or 57 octets. Unused slots are
     * empty. */
    PELLAX_BIGINT key_material[PELLAX_KEY_MATERIAL_SLOTS];
    /* Revocation by a verified revocation signature, when is_revoked: its time and reason
     * (PELLAX_REVOCATION_NO_REASON without a reason subpacket). */
    PX_UINT32 revoked_at;
    PX_BYTE revocation_reason;
    /* PELLAX_CURVE_* of an ECDSA or EdDSA key (its OID is the table's); NONE for the others. */
    PX_BYTE curve;
    /* 1: the key cannot be verified with here (no provider slots for its algorithm, refused by
     * policy, or values the checks refuse). It stays in the key ring only to name it in a
     * cause, and never signs. */
    PX_BYTE unsupported;
    /* PELLAX_WEAK_*: why an unsupported key is too weak to be trusted; 0 when it is not. */
    PX_BYTE weak;
    /* The packet body as read, version octet first: key ids and key signatures hash exactly
     * these octets. Owned (free_packet); null in a record not made by the parser, whose
     * octets are then written from the fields above. */
    PX_BYTE *body;
    PX_UINT32 body_length;
    /* The newest verified self-signature that gave usage and expiry (a subkey: its binding);
     * 0 before the key block is judged. Of two copies of one key, the newer one's say counts. */
    PX_UINT32 selfsig_time;
    /* A context of the crypto provider kept between the document signatures of this key, so
     * that the provider builds its key object once per run: the set it belongs to, and its
     * destroy slot, through which the record's release ends it. Null while none is kept. */
    void *kept_ctx;
    int kept_set;
    void (*kept_destroy)(void *ctx);
    /* A primary key whose key block waits to be judged until a signature first needs it (its
     * file was read without a log callback): what the judging will use, shared by the waiting
     * blocks of that file (owned: one hold each), and the clock's reading when the block was
     * read, the time it is judged at. Null once judged. */
    struct PELLAX_KEY_DEFERRAL *deferred;
    int64_t read_at;
} PELLAX_PUBLIC_KEY;

/* A signature subpacket area, octets as they stand in the packet. The record is allocated with
 * room for length octets after its fixed part. */
typedef struct PELLAX_SUBPKT_AREA {
    uint64_t capacity;
    uint64_t length;
    PX_BYTE octets[1];
} PELLAX_SUBPKT_AREA;

/* Signature (type 2): versions 3, 4 and 6. A version 3 signature has no subpacket areas: its
 * class and creation time are what it hashes after the data. */
typedef struct PELLAX_SIGNATURE {
    PX_UINT32 verify_done;
    PX_UINT32 verify_ok;
    PX_UINT32 expired;
    PX_UINT32 keyid[2];    /* issuer, high word first */
    PX_UINT32 timestamp;   /* creation: from the hashed area, or a version 3 body */
    PX_UINT32 expire_time; /* last expiration subpacket (type 3 or 9), as stored */
    PX_BYTE version;
    PX_BYTE signature_class;
    PX_BYTE key_algorithm;
    PX_BYTE hash_algorithm;
    PELLAX_SUBPKT_AREA *hashed_area;   /* null when empty */
    PELLAX_SUBPKT_AREA *unhashed_area; /* null when empty */
    /* RSA: the value in slot 0; DSA, ECDSA and EdDSA: r, then s. */
    PELLAX_BIGINT signature_value[2];
    /* From the hashed area: the signature's own expiry (absolute, 0: never) and the reason of a
     * revocation (PELLAX_REVOCATION_NO_REASON: none). */
    PX_UINT32 sig_expire_time;
    PX_BYTE revocation_reason;
    /* The issuer fingerprint subpacket of a version 4 or 6 key, either area. */
    PX_UINT32 has_issuer_fingerprint;
    PX_BYTE issuer_fingerprint[PELLAX_FINGERPRINT_MAX];
    PX_BYTE issuer_fingerprint_len; /* 20 or 32: the key version it names */
    /* A version 6 signature's salt, hashed before the data. */
    PX_BYTE salt[PELLAX_SALT_MAX];
    PX_BYTE salt_len;
    /* A subkey binding's embedded primary-key binding signature (the subkey's own), owned;
     * null without one. */
    struct PELLAX_SIGNATURE *embedded;
    /* The type of the first subpacket of the hashed area marked critical that the library
     * does not understand (a notation among them), 0 for none: such a signature is in error. */
    PX_BYTE critical_unknown;
} PELLAX_SIGNATURE;

/* One subpacket of a user attribute; data points into the owning record's attribute_data. */
typedef struct PELLAX_ATTRIB_SUBPKT {
    PX_BYTE type;
    PX_BYTE *data;
    PX_UINT32 length; /* octets at data (the subpacket length less its type octet) */
} PELLAX_ATTRIB_SUBPKT;

/* User id (type 13) and user attribute (type 17, returned as 13). The record is allocated with
 * room for the terminated name after its fixed part. */
typedef struct PELLAX_USER_ID {
    PX_UINT32 length; /* characters in name */
    PELLAX_ATTRIB_SUBPKT *attributes;
    PX_UINT32 attribute_count;
    PX_BYTE *attribute_data; /* the whole attribute body */
    uint64_t attribute_length;
    PX_UINT32 key_usage;       /* from the chosen self-signature */
    PX_UINT32 key_expire_time; /* absolute, 0: none */
    PX_UINT32 selfsig_time;    /* 0 while no self-signature was chosen */
    char name[1];              /* user id octets, or an attribute's description */
} PELLAX_USER_ID;

/* Trust (type 12). */
typedef struct PELLAX_TRUST {
    PX_UINT32 trust_value;
    PX_UINT32 cache_flags;
} PELLAX_TRUST;

PELLAX_EXTERN_C_END

#endif
