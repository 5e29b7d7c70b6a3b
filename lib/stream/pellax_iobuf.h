/* Buffered byte stream with a filter chain. A stream holds at most 1024 bytes; when a reader
 * finds it empty, the stream asks its filter (FILTER_CMD_UNDERFLOW) to append more. */
#ifndef PELLAX_IOBUF_H
#define PELLAX_IOBUF_H

#include "pellax_sys.h"

PELLAX_EXTERN_C_BEGIN

#define PELLAX_IOBUF_CAPACITY 1024u

enum { FILTER_CMD_INIT = 0, FILTER_CMD_UNDERFLOW = 1, FILTER_CMD_FREE = 2 };

/* Declared ahead of the struct so that both filter typedefs can take a stream pointer before the
   struct itself is defined. */
struct PELLAX_IOBUF;
/* Style 0 (library filters): filter(plt, stream, command). */
typedef PELLAX_ERROR_CODE (*PELLAX_IOBUF_FILTER)(const PELLAX_PLT_FUNCS *plt,
                                                 struct PELLAX_IOBUF *stream, int command);
/* Style 1 (hosts' filters, attached by pellax_iobuf_create_and_init): filter(stream, command). */
typedef PELLAX_ERROR_CODE (*PELLAX_IOBUF_FILTER_NOPLT)(struct PELLAX_IOBUF *stream, int command);

/* The unread bytes are buf[read_pos, data_len). pellax_feed_stream hands them on and then sets
   read_pos to data_len to mark them consumed. For example, with read_pos 100 and data_len 300, 200
   bytes are still held. */
typedef struct PELLAX_IOBUF {
    PX_UINT32 buf_size; /* 0 until the buffer exists, then 1024 */
    /* Stays at or below data_len, because readers compute the held count as data_len - read_pos in
       unsigned arithmetic. */
    PX_UINT32 read_pos; /* next unread byte */
    PX_UINT32 data_len; /* valid bytes in buf */
    PX_BYTE *buf;
    void *filter_ctx;        /* owned by the filter */
    const char *filter_name; /* "file", "armor", ...: informational */
    PX_UINT32 filter_style;  /* 0: called with the platform table; 1: without */
    /* One untyped slot holds either pointer type. A caller must cast it back to the type that
       filter_style names before calling it, since calling through the other signature passes the
       wrong arguments. */
    void *filter;            /* PELLAX_IOBUF_FILTER or PELLAX_IOBUF_FILTER_NOPLT by style */
} PELLAX_IOBUF;

/* Lifecycle. */
PELLAX_ERROR_CODE fips_pellax_iobuf_create(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF **stream);
/* This lifecycle form takes a style-0 filter, which receives the platform table. The public form
   further down takes the style-1 type without it. */
PELLAX_ERROR_CODE fips_pellax_iobuf_create_and_init(const PELLAX_PLT_FUNCS *plt,
                                                    PELLAX_IOBUF_FILTER filter, void *filter_ctx,
                                                    PELLAX_IOBUF **stream);
void fips_pellax_iobuf_free(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream);
/* Separate from free. It takes the same platform table and stream but is declared under its own
   name, and its public form also returns a code. */
void fips_pellax_iobuf_clean_buffer(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream);

/* Reading. */
PELLAX_ERROR_CODE fips_pellax_iobuf_peek(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                         PX_BYTE *byte);
/* Reports the end through the eof flag. The noend form below has no such out-parameter. */
PELLAX_ERROR_CODE fips_pellax_iobuf_get(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                        PX_BYTE *byte, int *eof);
PELLAX_ERROR_CODE fips_pellax_iobuf_get_noend(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                              PX_BYTE *byte);
/* The count is 64 bits wide, so skips beyond what the 32-bit read lengths can express still fit. */
PELLAX_ERROR_CODE fips_pellax_iobuf_skip_rest(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                              uint64_t count);
PELLAX_ERROR_CODE fips_pellax_iobuf_read_16(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                            uint16_t *value);
PELLAX_ERROR_CODE fips_pellax_iobuf_read_32(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                            PX_UINT32 *value);
/* r_len is in and out. Both shown callers pass the room they have (sizeof piece, capacity - used)
   and get back the bytes read, with 0 meaning the stream ended. They pass offset 0 and advance the
   destination pointer themselves. */
PELLAX_ERROR_CODE fips_pellax_iobuf_read_noalloc(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                                 PX_BYTE *buffer, PX_UINT32 offset,
                                                 PX_UINT32 *r_len);
/* Unlike read_noalloc, the caller's block and its size are passed by address. */
PELLAX_ERROR_CODE fips_pellax_iobuf_read(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                         PX_BYTE **buffer, PX_UINT32 offset, PX_UINT32 *size,
                                         PX_UINT32 *r_len);
PELLAX_ERROR_CODE fips_pellax_iobuf_read_line(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                              PX_BYTE **buffer, PX_UINT32 *len, PX_UINT32 *size,
                                              PX_UINT32 *max_len);

/* Writing (filter side). */
PELLAX_ERROR_CODE fips_pellax_iobuf_get_space_size(const PELLAX_PLT_FUNCS *plt,
                                                   PELLAX_IOBUF *stream, PX_UINT32 *space);
/* Filters append here when answering FILTER_CMD_UNDERFLOW. The room is bounded by
   PELLAX_IOBUF_CAPACITY, and get_space_size above reports the room left. */
PELLAX_ERROR_CODE fips_pellax_iobuf_write(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                          const PX_BYTE *data, PX_UINT32 len);
/* The full flag reports a full buffer to the caller. The nofull form below has no such flag. */
PELLAX_ERROR_CODE fips_pellax_iobuf_put(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                        PX_BYTE byte, int *full);
PELLAX_ERROR_CODE fips_pellax_iobuf_put_nofull(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                               PX_BYTE byte);

/* Public forms on the global table: 214 before initialization, 206 for missing services. */
PELLAX_ERROR_CODE pellax_iobuf_create(PELLAX_IOBUF **stream);
/* Host filters come in as PELLAX_IOBUF_FILTER_NOPLT, so the stream records style 1 and never hands
   them the platform table. */
PELLAX_ERROR_CODE pellax_iobuf_create_and_init(PELLAX_IOBUF_FILTER_NOPLT filter, void *filter_ctx,
                                               PELLAX_IOBUF **stream);
PELLAX_ERROR_CODE pellax_iobuf_free(PELLAX_IOBUF *stream);
PELLAX_ERROR_CODE pellax_iobuf_clean_buffer(PELLAX_IOBUF *stream);
PELLAX_ERROR_CODE pellax_iobuf_get_space_size(PELLAX_IOBUF *stream, PX_UINT32 *space);
PELLAX_ERROR_CODE pellax_iobuf_peek(PELLAX_IOBUF *stream, PX_BYTE *byte);
PELLAX_ERROR_CODE pellax_iobuf_get(PELLAX_IOBUF *stream, PX_BYTE *byte, int *eof);
PELLAX_ERROR_CODE pellax_iobuf_get_noend(PELLAX_IOBUF *stream, PX_BYTE *byte);
/* Same 64-bit count as the lifecycle form, on the global table. */
PELLAX_ERROR_CODE pellax_iobuf_skip_rest(PELLAX_IOBUF *stream, uint64_t count);
PELLAX_ERROR_CODE pellax_iobuf_read_16(PELLAX_IOBUF *stream, uint16_t *value);
PELLAX_ERROR_CODE pellax_iobuf_read_32(PELLAX_IOBUF *stream, PX_UINT32 *value);
/* Same in/out contract for r_len as fips_pellax_iobuf_read_noalloc: room in, bytes read out, 0 at
   the end. */
PELLAX_ERROR_CODE pellax_iobuf_read_noalloc(PELLAX_IOBUF *stream, PX_BYTE *buffer, PX_UINT32 offset,
                                            PX_UINT32 *r_len);
PELLAX_ERROR_CODE pellax_iobuf_read(PELLAX_IOBUF *stream, PX_BYTE **buffer, PX_UINT32 offset,
                                    PX_UINT32 *size, PX_UINT32 *r_len);
PELLAX_ERROR_CODE pellax_iobuf_read_line(PELLAX_IOBUF *stream, PX_BYTE **buffer, PX_UINT32 *len,
                                         PX_UINT32 *size, PX_UINT32 *max_len);
PELLAX_ERROR_CODE pellax_iobuf_write(PELLAX_IOBUF *stream, const PX_BYTE *data, PX_UINT32 len);
PELLAX_ERROR_CODE pellax_iobuf_put(PELLAX_IOBUF *stream, PX_BYTE byte, int *full);
PELLAX_ERROR_CODE pellax_iobuf_put_nofull(PELLAX_IOBUF *stream, PX_BYTE byte);

PELLAX_EXTERN_C_END

#endif
