/* The one loop over a stream's bytes (C++ internals): reads the stream to its end and hands each
 * piece on, as hashing a file needs. A file read through the file filter goes straight from the
 * host's reads, in pieces of PELLAX_FILE_HASH_PIECE octets, to the caller: one block, no copy
 * between. Other streams are read in pieces of PELLAX_HASH_PIECE octets. */
#ifndef PELLAX_STREAM_FEED_H
#define PELLAX_STREAM_FEED_H

#include "file_filter.h"
#include "pellax_guard.h"
#include "pellax_iobuf.h"
#include "pellax_limits.h"
#include "pellax_log.h"

/* feed(bytes, length) returns a code and logs its own failure; a read failure is logged here
 * under the caller's module name. total (when given) counts the bytes handed on. */
template <typename Feed>
PELLAX_ERROR_CODE pellax_feed_stream(const PELLAX_PLT_FUNCS *plt, const char *module,
                                     PELLAX_IOBUF *stream, Feed &&feed, uint64_t *total) {
    // Every piece goes on through here, counted once handed on.
    const auto hand_on = [&feed, total](const PX_BYTE *bytes, PX_UINT32 length) {
        const PELLAX_ERROR_CODE rc = feed(bytes, length);
        if (rc == PELLAX_OK && total != nullptr) {
            *total += length;
        }
        return rc;
    };
    if (pellax_file_stream_open(stream) != 0) {
        HostBlock<PX_BYTE> block(plt);
        if (!block.allocate(PELLAX_FILE_HASH_PIECE)) {
            pellax_log_func(plt, PELLAX_LOG_ERROR, module, __LINE__, PELLAX_ERR_ALLOC,
                            "Alloc memory error, alloc size: 0x%x.", PELLAX_FILE_HASH_PIECE);
            return PELLAX_ERR_ALLOC;
        }
        // What the stream holds already comes first.
        const PX_UINT32 held = stream->data_len - stream->read_pos;
        if (held != 0) {
            const PX_BYTE *from = stream->buf + stream->read_pos;
            stream->read_pos = stream->data_len;
            const PELLAX_ERROR_CODE rc = hand_on(from, held);
            if (rc != PELLAX_OK) {
                return rc;
            }
        }
        for (;;) {
            const PX_UINT32 got =
                pellax_file_stream_read(plt, stream, block.get(), PELLAX_FILE_HASH_PIECE);
            if (got == 0) {
                return PELLAX_OK;
            }
            const PELLAX_ERROR_CODE rc = hand_on(static_cast<const PX_BYTE *>(block.get()), got);
            if (rc != PELLAX_OK) {
                return rc;
            }
        }
    }
    PX_BYTE piece[PELLAX_HASH_PIECE];
    for (;;) {
        PX_UINT32 got = sizeof piece;
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_read_noalloc(plt, stream, piece, 0, &got);
        if (rc != PELLAX_OK) {
            pellax_log_func(plt, PELLAX_LOG_ERROR, module, __LINE__, rc,
                            "pellax_iobuf_read_noalloc parameter error.");
            return rc;
        }
        if (got == 0) {
            return PELLAX_OK;
        }
        if ((rc = hand_on(piece, got)) != PELLAX_OK) {
            return rc;
        }
    }
}

#endif
