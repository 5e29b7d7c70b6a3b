/*
 * Serves a host file as a stream, read on demand. Opening allocates a zeroed context, opens the
 * file into it and stacks the file filter on a new stream, which then owns the context. Each
 * underflow fills the stream's free space from the file. The first empty read closes the file and
 * sets eof, and later underflows deliver nothing. Freeing closes the file, frees the context and
 * clears the stream's buffer. Other callers can test whether a stream is an open file stream, take
 * its handle, or mark it ended, which closes the file as an empty read would.
 */
#include "file_filter.h"

#include "pellax_log.h"
#include "pellax_plt_st_check.h"

const char FILE_FILTER_NAME[] = "file";

namespace {

const char kModule[] = "file_filter";

// Hosts are asked for at most this much per read.
constexpr PX_UINT32 kReadChunk = 256;

// The zeroed block leaves fp null and eof 0 until the file is opened. On failure *ctx is left
// untouched.
PELLAX_ERROR_CODE filefilter_ctx_create(const PELLAX_PLT_FUNCS *plt, PELLAX_FILEFILTER_CTX **ctx) {
    PELLAX_FILEFILTER_CTX *created =
        static_cast<PELLAX_FILEFILTER_CTX *>(pellax_malloc_zeroed(&plt->sys, sizeof *created));
    if (created == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%x.",
                     static_cast<unsigned>(sizeof *created));
        return PELLAX_ERR_ALLOC;
    }
    *ctx = created;
    return PELLAX_OK;
}

// Nulling fp makes a second close do nothing, for example pellax_file_stream_ended followed by
// on_free.
void close_file(const PELLAX_PLT_FUNCS *plt, PELLAX_FILEFILTER_CTX *ctx) {
    if (ctx->fp != nullptr) {
        pellax_fclose(&plt->sys, ctx->fp);
        ctx->fp = nullptr;
    }
}

// Fills the stream's free space from the file in host reads of at most 256 bytes. A read of
// nothing is the end of the file: the file is closed at once, whatever the stream still holds.
PELLAX_ERROR_CODE on_underflow(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                               PELLAX_FILEFILTER_CTX *ctx) {
    if (ctx->eof) {
        PX_LOG_INFO(plt, PELLAX_OK, "file stream is over, iobuf: 0x%08x.", PX_PTR(stream));
        return PELLAX_OK;
    }
    PX_UINT32 space = 0;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_space_size(plt, stream, &space);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc,
                     "pellax_iobuf_get_space_size error, iobuf: 0x%08x, &space_size: 0x%08x.",
                     PX_PTR(stream), PX_PTR(&space));
        return rc;
    }
    // A full stream gets no read, since a request for zero bytes returns 0 and would be taken for
    // the end of the file.
    if (space == 0) {
        return PELLAX_OK;
    }
    PX_BYTE *chunk = static_cast<PX_BYTE *>(pellax_malloc(&plt->sys, kReadChunk));
    if (chunk == nullptr || pellax_memset_s(&plt->sys, chunk, kReadChunk, 0, kReadChunk) != 0) {
        if (chunk != nullptr) {
            pellax_free(&plt->sys, chunk);
        }
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%x.", kReadChunk);
        return PELLAX_ERR_ALLOC;
    }
    // Reads repeat until the space is filled or the file ends. For example, 600 bytes of space are
    // asked for as 256, 256 and 88, and a short read of 100 out of 256 leaves 500 still to ask
    // for.
    PX_UINT32 remaining = space;
    for (;;) {
        const PX_UINT32 ask = remaining < kReadChunk ? remaining : kReadChunk;
        PX_ULONG got = pellax_fread(&plt->sys, chunk, ask, ctx->fp);
        if (got == 0) {
            pellax_free(&plt->sys, chunk);
            close_file(plt, ctx);
            ctx->eof = 1;
            return PELLAX_OK;
        }
        // A host answering more than asked must not push the stream past its space.
        const PX_UINT32 n = got > ask ? ask : static_cast<PX_UINT32>(got);
        // On a write failure the file stays open and eof stays 0, so a later underflow reads
        // again.
        rc = fips_pellax_iobuf_write(plt, stream, chunk, n);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_write error.");
            pellax_free(&plt->sys, chunk);
            return rc;
        }
        remaining -= n;
        if (remaining == 0) {
            pellax_free(&plt->sys, chunk);
            return PELLAX_OK;
        }
    }
}

// Clearing filter_ctx keeps the stream from pointing at the freed context. A null context is
// accepted, and only the buffer is cleaned.
PELLAX_ERROR_CODE on_free(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                          PELLAX_FILEFILTER_CTX *ctx) {
    if (ctx != nullptr) {
        close_file(plt, ctx);
        filefilter_ctx_free(plt, ctx);
    }
    stream->filter_ctx = nullptr;
    stream->filter_name = nullptr;
    fips_pellax_iobuf_clean_buffer(plt, stream);
    return PELLAX_OK;
}

}  // namespace

PELLAX_ERROR_CODE pellax_open_file_filter(const PELLAX_PLT_FUNCS *plt, const char *path,
                                          const char *mode, PELLAX_IOBUF **stream) {
    PELLAX_ERROR_CODE rc = pellax_plt_check_funcs_valid(plt);
    if (rc != PELLAX_OK) {
        return rc;
    }
    // Checked after plt, since the log call needs valid platform functions.
    if (path == nullptr || mode == nullptr || stream == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM,
                     "Parameter error, path: 0x%08x, mode: 0x%08x, iobuf: 0x%08x.", PX_PTR(path),
                     PX_PTR(mode), PX_PTR(stream));
        return PELLAX_ERR_PARAM;
    }
    *stream = nullptr;
    PELLAX_FILEFILTER_CTX *ctx = nullptr;
    rc = filefilter_ctx_create(plt, &ctx);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "filefilter_ctx_create error.");
        return rc;
    }
    ctx->fp = pellax_fopen(&plt->sys, path, mode);
    if (ctx->fp == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_OK, "pellax_fopen error, file path: %s, mode: %s.", path, mode);
        filefilter_ctx_free(plt, ctx);
        return PELLAX_ERR_OPEN_FILE;
    }
    // The filter's initialisation cannot fail, so a failure here comes before it owns ctx.
    rc = fips_pellax_iobuf_create_and_init(plt, file_filter, ctx, stream);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_create_and_init error.");
        close_file(plt, ctx);
        filefilter_ctx_free(plt, ctx);
        return rc;
    }
    return PELLAX_OK;
}

// INIT only names the filter, and unknown commands succeed without doing anything. Only UNDERFLOW
// needs a context.
PELLAX_ERROR_CODE file_filter(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, int command) {
    if (plt == nullptr || stream == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    PELLAX_FILEFILTER_CTX *ctx = static_cast<PELLAX_FILEFILTER_CTX *>(stream->filter_ctx);
    switch (command) {
        case FILTER_CMD_INIT:
            stream->filter_name = FILE_FILTER_NAME;
            return PELLAX_OK;
        case FILTER_CMD_UNDERFLOW:
            if (ctx == nullptr) {
                return PELLAX_ERR_PARAM;
            }
            return on_underflow(plt, stream, ctx);
        case FILTER_CMD_FREE:
            return on_free(plt, stream, ctx);
        default:
            return PELLAX_OK;
    }
}

int pellax_file_stream_open(const PELLAX_IOBUF *stream) {
    const PELLAX_FILEFILTER_CTX *ctx =
        static_cast<const PELLAX_FILEFILTER_CTX *>(stream->filter_ctx);
    // Gives 1 only for a stream driven by file_filter in calling style 0 whose file is still open
    // and not yet ended.
    return stream->filter_style == 0 && stream->filter == reinterpret_cast<void *>(file_filter) &&
                   ctx != nullptr && ctx->eof == 0 && ctx->fp != nullptr
               ? 1
               : 0;
}

void *pellax_file_stream_handle(const PELLAX_IOBUF *stream) {
    // There is no check here: the caller must already know this is a file stream, for example from
    // pellax_file_stream_open.
    return static_cast<const PELLAX_FILEFILTER_CTX *>(stream->filter_ctx)->fp;
}

// Same precondition as pellax_file_stream_handle. Afterwards, underflows return PELLAX_OK with
// nothing, and on_free's close does nothing.
void pellax_file_stream_ended(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream) {
    PELLAX_FILEFILTER_CTX *ctx = static_cast<PELLAX_FILEFILTER_CTX *>(stream->filter_ctx);
    close_file(plt, ctx);
    ctx->eof = 1;
}

// Does nothing when plt or ctx is null. The file is not closed here, so callers close it first.
void filefilter_ctx_free(const PELLAX_PLT_FUNCS *plt, PELLAX_FILEFILTER_CTX *ctx) {
    if (plt != nullptr && ctx != nullptr) {
        pellax_free(&plt->sys, ctx);
    }
}
