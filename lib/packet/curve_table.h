/* The curves of ECDSA and EdDSA keys the library takes: their OIDs as keys carry them, the
 * algorithm each signs with here, and the sizes and group orders the checks before the
 * provider need. */
#ifndef PELLAX_CURVE_TABLE_H
#define PELLAX_CURVE_TABLE_H

#include "pellax_tables.h"

PELLAX_EXTERN_C_BEGIN

/* The longest curve OID in the table. */
#define PELLAX_CURVE_OID_MAX 9u

typedef struct PELLAX_CURVE_INFO {
    int curve;        /* PELLAX_CURVE_* */
    const char *name; /* for logs and tests */
    int algorithm;    /* 19 ECDSA or 22 EdDSA: the one a key on this curve signs with */
    PX_BYTE oid_len;
    PX_BYTE oid[PELLAX_CURVE_OID_MAX];
    /* ECDSA: octets of one coordinate; EdDSA: octets of the public key and of each signature
     * half. */
    PX_UINT32 field_octets;
    /* The group order, big-endian, without leading zero octets. */
    PX_UINT32 order_len;
    PX_BYTE order[66];
} PELLAX_CURVE_INFO;

/* The entry of an OID as a key packet carries it (without its length octet); null for one the
 * table does not hold. */
const PELLAX_CURVE_INFO *pellax_curve_by_oid(const PX_BYTE *oid, PX_UINT32 oid_len);

/* The entry of a PELLAX_CURVE_* number; null for NONE and numbers outside the table. */
const PELLAX_CURVE_INFO *pellax_curve_by_id(int curve);

PELLAX_EXTERN_C_END

#endif
