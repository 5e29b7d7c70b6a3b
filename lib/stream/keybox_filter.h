/* gpg's keybox files (pubring.kbx, trustedkeys.kbx) as a stream of the OpenPGP key packets they
 * hold, so that the packet parser and the key-block judging read them like any key file. A
 * keybox is a sequence of blobs, each starting with its length (4 octets, big-endian, counting
 * the whole blob), a type octet (1: the header blob, "KBXf" at offset 8; 2: an OpenPGP key;
 * 3: X.509), a version octet and 2 octets of flags; an OpenPGP blob then gives the offset (from
 * the blob's start) and the length of the key's packets, 4 octets each. One blob is held at a
 * time. A blob that cannot be used (too short, too large, another type, an offset or length
 * outside it) is skipped with a log line; a blob that runs past the end of the file ends it.
 * Logs under the module name "keybox_filter". */
#ifndef PELLAX_KEYBOX_FILTER_H
#define PELLAX_KEYBOX_FILTER_H

#include "pellax_iobuf.h"

PELLAX_EXTERN_C_BEGIN

extern const char KEYBOX_FILTER_NAME[]; /* "keybox" */

/* The largest blob held: a key with thousands of user ids and signatures fits; a larger blob is
 * read past, never held. */
#define PELLAX_KEYBOX_BLOB_LIMIT (4u * 1024u * 1024u)

typedef struct PELLAX_KEYBOXFILTER_CTX {
    PELLAX_IOBUF *source; /* the keybox; not owned */
    PX_BYTE *blob;        /* the blob being handed out (host memory, owned) */
    PX_UINT32 blob_room;  /* octets allocated at blob */
    PX_UINT32 at;         /* its key packets still to hand out: blob[at, end) */
    PX_UINT32 end;
    PX_UINT32 blobs; /* blobs read so far, to name one in the log */
    PX_BYTE ended;   /* no further blob is read */
} PELLAX_KEYBOXFILTER_CTX;

/* 1 when a key file's first octet may begin a keybox: the high octet of the header blob's
 * length, 0 for any blob the filter holds. No OpenPGP packet and no armored text begins so. */
int pellax_check_data_is_keybox(PX_BYTE first);

/* Stacks a keybox stream on source. The caller owns the new stream and frees it with
 * fips_pellax_iobuf_free before freeing source. 1: no memory; 201: a null pointer. Reading from
 * it gives 102 when source does not begin with a keybox header blob, or a code of source. */
PELLAX_ERROR_CODE pellax_open_keybox_filter(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *source,
                                            PELLAX_IOBUF **stream);
PELLAX_ERROR_CODE keybox_filter(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, int command);

PELLAX_EXTERN_C_END

#endif
