/*
 * Serves a run of caller-owned bytes as a stream. pellax_open_mem_filter points the caller's
 * context at the bytes and registers mem_filter. Each underflow command then copies as many of the
 * remaining bytes as the stream's free space allows, moving data on and lowering left. Once left
 * reaches zero nothing is appended, which readers take as the end of the data. Neither the bytes
 * nor the context are freed here; the free command only detaches them from the stream.
 */
#include "mem_filter.h"

#include "pellax_log.h"

const char MEM_FILTER_NAME[] = "mem";

namespace {

const char kModule[] = "mem_filter";

// Appends as much as the stream has room for; nothing once the bytes are handed out, which
// readers see as the end of the data.
PELLAX_ERROR_CODE on_underflow(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                               PELLAX_MEMFILTER_CTX *ctx) {
    PX_UINT32 space = 0;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_space_size(plt, stream, &space);
    // With no room or nothing left, rc is PELLAX_OK here, so the caller gets no new bytes rather
    // than an error.
    if (rc != PELLAX_OK || space == 0 || ctx->left == 0) {
        return rc;
    }
    // left is 64-bit and space 32-bit, but the cast is reached only when left is below space, so
    // it cannot truncate; e.g. left 5000 and space 4096 give 4096, leaving 904.
    const PX_UINT32 count = ctx->left < space ? static_cast<PX_UINT32>(ctx->left) : space;
    rc = fips_pellax_iobuf_write(plt, stream, ctx->data, count);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_write error.");
        return rc;
    }
    // Advanced only after a successful write, so a failed write leaves the context at the same
    // bytes.
    ctx->data += count;
    ctx->left -= count;
    return PELLAX_OK;
}

}  // namespace

PELLAX_ERROR_CODE pellax_open_mem_filter(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *data,
                                         uint64_t length, PELLAX_MEMFILTER_CTX *ctx,
                                         PELLAX_IOBUF **stream) {
    if (plt == nullptr || ctx == nullptr || stream == nullptr || (data == nullptr && length != 0)) {
        return PELLAX_ERR_PARAM;
    }
    *stream = nullptr;
    ctx->data = data;
    ctx->left = length;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_create_and_init(plt, mem_filter, ctx, stream);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_create_and_init error.");
    }
    return rc;
}

PELLAX_ERROR_CODE mem_filter(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, int command) {
    if (plt == nullptr || stream == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    PELLAX_MEMFILTER_CTX *ctx = static_cast<PELLAX_MEMFILTER_CTX *>(stream->filter_ctx);
    switch (command) {
        case FILTER_CMD_INIT:
            stream->filter_name = MEM_FILTER_NAME;
            return PELLAX_OK;
        case FILTER_CMD_UNDERFLOW:
            if (ctx == nullptr) {
                return PELLAX_ERR_PARAM;
            }
            return on_underflow(plt, stream, ctx);
        case FILTER_CMD_FREE:
            // The bytes and the state are the caller's.
            stream->filter_ctx = nullptr;
            stream->filter_name = nullptr;
            return PELLAX_OK;
        default:
            return PELLAX_OK;
    }
}
