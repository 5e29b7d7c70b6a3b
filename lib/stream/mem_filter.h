/* Bytes already in memory as a stream, for bodies that sit inside other data (a signature
 * embedded in a subpacket) and are read by the same parsers as a stream. */
#ifndef PELLAX_MEM_FILTER_H
#define PELLAX_MEM_FILTER_H

#include "pellax_iobuf.h"

PELLAX_EXTERN_C_BEGIN

extern const char MEM_FILTER_NAME[]; /* "mem" */

/* The caller's: it must outlive the stream. The filter moves data on and lowers left as it hands
 * bytes to the stream. */
typedef struct PELLAX_MEMFILTER_CTX {
    const PX_BYTE *data;
    uint64_t left;
} PELLAX_MEMFILTER_CTX;

/* A new stream over length bytes at data (borrowed), with ctx as its filter's state; the stream
 * ends after the last byte. 1 when the host has no memory (*stream stays null), 201 for a null
 * pointer. The caller frees the stream with fips_pellax_iobuf_free. */
PELLAX_ERROR_CODE pellax_open_mem_filter(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *data,
                                         uint64_t length, PELLAX_MEMFILTER_CTX *ctx,
                                         PELLAX_IOBUF **stream);
PELLAX_ERROR_CODE mem_filter(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, int command);

PELLAX_EXTERN_C_END

#endif
