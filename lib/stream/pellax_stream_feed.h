/* The loops over a stream's or a host file's bytes (C++ internals): read to the end, each piece
 * handed on, as hashing a file needs. A host file goes to the caller in place when the host lends
 * its bytes (pellax_set_file_lender), else straight from the host's reads in pieces of
 * PELLAX_FILE_HASH_PIECE octets: one block, no copy between. A stream reading a file through the
 * file filter hands on what it holds, then its file as above. Other streams are read in pieces
 * of PELLAX_HASH_PIECE octets. */
#ifndef PELLAX_STREAM_FEED_H
#define PELLAX_STREAM_FEED_H

#include "file_filter.h"
#include "pellax_guard.h"
#include "pellax_iobuf.h"
#include "pellax_limits.h"
#include "pellax_log.h"
#include "pellax_sys.h"

/* feed(bytes, length) returns a code and logs its own failure; the end of the file is a read of
 * nothing, a read error included (as fread). The handle stays open. */
template <typename Feed>
PELLAX_ERROR_CODE pellax_feed_host_file(const PELLAX_PLT_FUNCS *plt, const char *module,
                                        void *handle, Feed &&feed) {
    const PELLAX_FILE_LEND lend = pellax_file_lend_slot();
    HostBlock<PX_BYTE> block(plt);
    if (lend == nullptr && !block.allocate(PELLAX_FILE_HASH_PIECE)) {
        pellax_log_func(plt, PELLAX_LOG_ERROR, module, __LINE__, PELLAX_ERR_ALLOC,
                        "Alloc memory error, alloc size: 0x%x.", PELLAX_FILE_HASH_PIECE);
        return PELLAX_ERR_ALLOC;
    }
    // One update takes fewer octets than a host may lend at once.
    constexpr PX_ULONG kMost = 1ul << 30;
    for (;;) {
        const PX_BYTE *bytes = block.get();
        PX_ULONG got = 0;
        if (lend != nullptr) {
            got = lend(&bytes, handle);
        } else {
            got = pellax_fread(&plt->sys, block.get(), PELLAX_FILE_HASH_PIECE, handle);
            // A host answering more than asked must not be read past the block.
            got = got > PELLAX_FILE_HASH_PIECE ? PELLAX_FILE_HASH_PIECE : got;
        }
        if (got == 0 || bytes == nullptr) {
            return PELLAX_OK;
        }
        while (got != 0) {
            const PX_UINT32 piece = static_cast<PX_UINT32>(got > kMost ? kMost : got);
            const PELLAX_ERROR_CODE rc = feed(bytes, piece);
            if (rc != PELLAX_OK) {
                return rc;
            }
            bytes += piece;
            got -= piece;
        }
    }
}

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
        const PELLAX_ERROR_CODE rc =
            pellax_feed_host_file(plt, module, pellax_file_stream_handle(stream), hand_on);
        if (rc == PELLAX_OK) {
            pellax_file_stream_ended(plt, stream);
        }
        return rc;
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
