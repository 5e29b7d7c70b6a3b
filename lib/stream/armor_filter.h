/* ASCII armor (the radix-64 text form of OpenPGP data): tells armored from binary input by its
 * first byte, and decodes every armored block read from another stream into one stream of
 * bytes, the blocks' contents in order, so that their packets simply follow each other.
 *
 * The text it reads:
 * - Lines outside blocks (before the first, between blocks, after the last) are ignored,
 *   except a line that starts with "-----BEGIN PGP ": that one must be a BEGIN line,
 *   "-----BEGIN PGP <kind>-----" (trailing blanks allowed), where the kind is 1 to
 *   PELLAX_ARMOR_KIND_MAX printable characters other than '-'. Any kind is decoded (PUBLIC KEY
 *   BLOCK, SIGNATURE, ARMORED FILE, MESSAGE, ...: the packet reader judges the packets), except
 *   SIGNED MESSAGE, whose body is clear text.
 * - Armor header lines up to the first blank line. Each must read "Key: value" (a key of
 *   printable characters other than ':', then ':' and a blank or the line's end). Known keys
 *   (Version, Comment, MessageID, Hash, Charset) are taken silently, unknown ones logged (info)
 *   and ignored; their values are never used.
 * - The radix-64 body, ended by padding, by an optional checksum line ("=" and four characters)
 *   that must match the CRC-24 of the block's bytes when present, or directly by the END line.
 * - The END line: after the body and its checksum line, the next line that is not blank must be
 *   "-----END PGP <kind>-----" with the kind of the block's BEGIN line (trailing blanks allowed),
 *   so that a block cut short and run into the next one is not taken for one block. Input may
 *   stop right after a matching checksum line (the checksum shows the block whole); anywhere
 *   else before the END line it is a block cut short. */
#ifndef PELLAX_ARMOR_FILTER_H
#define PELLAX_ARMOR_FILTER_H

#include "pellax_iobuf.h"

PELLAX_EXTERN_C_BEGIN

extern const char ARMOR_FILTER_NAME[]; /* "armor" */

/* Longest kind a BEGIN line may name ("PUBLIC KEY BLOCK" has 16 characters). */
#define PELLAX_ARMOR_KIND_MAX 64u

typedef struct PELLAX_ARMORFILTER_CTX {
    PX_UINT32 state;    /* where the reader is in the text (first line, between blocks, ...) */
    PX_UINT32 all_over; /* nothing more to deliver */
    PX_UINT32 binary;   /* pass-through: the input was binary after all */
    PELLAX_ERROR_CODE failure; /* a failure is final: later underflows report it again */
    PX_UINT32 crc;             /* running CRC-24 of the current block's decoded bytes */
    int32_t quad_index;        /* position (0..3) of the next character in its group of four */
    PX_BYTE partial;           /* high bits of the byte being assembled */
    PX_UINT32 truncated_lines; /* body lines of the current block cut at the line limit */
    PX_UINT32 crc_checked;     /* the current block's checksum line matched */
    PX_UINT32 blocks;          /* blocks begun so far */
    PX_UINT32 kind_len;
    PX_BYTE kind[PELLAX_ARMOR_KIND_MAX]; /* the current block's kind, as its BEGIN line names it */
    PX_BYTE decode_table[256]; /* radix-64 value of each byte, 0xFF outside the alphabet */
    PX_UINT32 crc_table[256];  /* CRC-24 lookup table */
    PELLAX_IOBUF *source;      /* the armored text; not owned */
    PX_BYTE *line;             /* current input line, owned */
    PX_UINT32 line_size;       /* capacity of line */
    PX_UINT32 line_len;        /* bytes in line */
    PX_UINT32 line_pos;        /* next unread byte of line */
} PELLAX_ARMORFILTER_CTX;

/* 1 when data starting with this byte is to be read as armor, 0 when it is a binary packet of
 * a type this library reads. Cannot fail. */
int pellax_check_data_is_armored(const PELLAX_PLT_FUNCS *plt, PX_BYTE byte);

/* Stacks an armor stream on source. The caller owns the new stream and frees it with
 * fips_pellax_iobuf_free before freeing source. 1: no memory. */
PELLAX_ERROR_CODE pellax_open_armor_filter(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *source,
                                           PELLAX_IOBUF **stream);

/* The stream filter (calling style 0). Underflow failures, in any block:
 * 101  a line starting "-----BEGIN PGP " that is no well-formed BEGIN line, or a block whose
 *      END line is missing or names another kind;
 * 102  no BEGIN line in the input, or the input ends inside a block (in its headers, its body,
 *      or after its padding), except right after a matching checksum line;
 * 104  an armor header line not of the "Key: value" form;
 * 105  a SIGNED MESSAGE block (clear-signed text);
 * 106  a checksum line that does not match or has more than its four characters, or a block
 *      without checksum line one of whose body lines was cut at the line limit;
 * 107  a character outside the radix-64 alphabet in a body or checksum;
 * 1    no memory; or a code of the source stream.
 * Bytes delivered before a failure (earlier blocks, and the failing block's bytes decoded so
 * far) stay in the stream. A failure is final: every later underflow returns the same code. */
PELLAX_ERROR_CODE armor_filter(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, int command);

/* Releases the line block and the context; nothing for null. The source is not touched. */
void armorfilter_ctx_free(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx);

PELLAX_EXTERN_C_END

#endif
