#include "keybox_filter.h"

#include "pellax_log.h"

const char KEYBOX_FILTER_NAME[] = "keybox";

namespace {

const char kModule[] = "keybox_filter";

enum : PX_BYTE { kHeaderBlob = 1, kOpenPgpBlob = 2, kX509Blob = 3 };
constexpr PX_UINT32 kFixedPart = 8;      // length, type, version, flags
constexpr PX_UINT32 kOpenPgpFixed = 16;  // and the key packets' offset and length
constexpr PX_UINT32 kFirstRoom = 4096;   // a blob's room to begin with; it doubles as needed

PX_UINT32 be32(const PX_BYTE *p) {
    return static_cast<PX_UINT32>(p[0]) << 24 | static_cast<PX_UINT32>(p[1]) << 16 |
           static_cast<PX_UINT32>(p[2]) << 8 | p[3];
}

// Reads up to count octets of source into out; *got says how many (fewer only at its end).
PELLAX_ERROR_CODE read_some(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *source, PX_BYTE *out,
                            PX_UINT32 count, PX_UINT32 *got) {
    *got = 0;
    while (*got < count) {
        PX_UINT32 n = count - *got;
        const PELLAX_ERROR_CODE rc = fips_pellax_iobuf_read_noalloc(plt, source, out, *got, &n);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_read_noalloc error.");
            return rc;
        }
        if (n == 0) {
            break;
        }
        *got += n;
    }
    return PELLAX_OK;
}

// Reads past count octets of a blob not held; false when the file ends first.
PELLAX_ERROR_CODE read_past(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *source, PX_UINT32 count,
                            bool *whole) {
    PX_BYTE piece[256];
    while (count > 0) {
        const PX_UINT32 want = count < sizeof piece ? count : sizeof piece;
        PX_UINT32 got = 0;
        const PELLAX_ERROR_CODE rc = read_some(plt, source, piece, want, &got);
        if (rc != PELLAX_OK) {
            return rc;
        }
        count -= got;
        if (got < want) {
            *whole = false;
            return PELLAX_OK;
        }
    }
    *whole = true;
    return PELLAX_OK;
}

// Room for at least need octets at ctx->blob, keeping the first kept ones. The room grows with
// what the file really holds, never with what a length merely claims.
PELLAX_ERROR_CODE make_room(const PELLAX_PLT_FUNCS *plt, PELLAX_KEYBOXFILTER_CTX *ctx,
                            PX_UINT32 need, PX_UINT32 kept) {
    if (ctx->blob_room >= need) {
        return PELLAX_OK;
    }
    PX_BYTE *grown = static_cast<PX_BYTE *>(pellax_malloc(&plt->sys, need));
    if (grown == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%x.", need);
        return PELLAX_ERR_ALLOC;
    }
    for (PX_UINT32 i = 0; i < kept; ++i) {
        grown[i] = ctx->blob[i];
    }
    if (ctx->blob != nullptr) {
        pellax_free(&plt->sys, ctx->blob);
    }
    ctx->blob = grown;
    ctx->blob_room = need;
    return PELLAX_OK;
}

// Reads the rest of a blob of length octets after its first four (at ctx->blob already);
// *whole false when the file ends first.
PELLAX_ERROR_CODE read_blob(const PELLAX_PLT_FUNCS *plt, PELLAX_KEYBOXFILTER_CTX *ctx,
                            PX_UINT32 length, bool *whole) {
    PX_UINT32 have = 4;
    while (have < length) {
        if (have == ctx->blob_room) {
            const PX_UINT32 doubled = ctx->blob_room < length / 2 ? 2 * ctx->blob_room : length;
            const PELLAX_ERROR_CODE rc = make_room(plt, ctx, doubled, have);
            if (rc != PELLAX_OK) {
                return rc;
            }
        }
        const PX_UINT32 want = (ctx->blob_room < length ? ctx->blob_room : length) - have;
        PX_UINT32 got = 0;
        const PELLAX_ERROR_CODE rc = read_some(plt, ctx->source, ctx->blob + have, want, &got);
        if (rc != PELLAX_OK) {
            return rc;
        }
        have += got;
        if (got < want) {
            *whole = false;
            return PELLAX_OK;
        }
    }
    *whole = true;
    return PELLAX_OK;
}

// What a blob held whole at ctx->blob (length octets) gives: the key packets of an OpenPGP
// blob in [at, end), nothing for the others. Only the first blob decides whether this is a
// keybox at all.
PELLAX_ERROR_CODE take_blob(const PELLAX_PLT_FUNCS *plt, PELLAX_KEYBOXFILTER_CTX *ctx,
                            PX_UINT32 length) {
    const PX_BYTE *blob = ctx->blob;
    const PX_UINT32 n = ctx->blobs;
    const PX_BYTE type = blob[4];
    if (n == 1) {
        if (type != kHeaderBlob || length < 12 || blob[8] != 'K' || blob[9] != 'B' ||
            blob[10] != 'X' || blob[11] != 'f') {
            PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT,
                         "Not a keybox: the first blob is no header blob.");
            return PELLAX_ERR_FILE_FORMAT;
        }
        PX_LOG_INFO(plt, PELLAX_OK, "Keybox, version %u.", static_cast<unsigned>(blob[5]));
        return PELLAX_OK;
    }
    if (type == kX509Blob) {
        PX_LOG_INFO(plt, PELLAX_OK, "Keybox blob %u skipped: an X.509 certificate.", n);
        return PELLAX_OK;
    }
    if (type != kOpenPgpBlob) {
        PX_LOG_INFO(plt, PELLAX_OK, "Keybox blob %u skipped: type %u is not an OpenPGP key.", n,
                    static_cast<unsigned>(type));
        return PELLAX_OK;
    }
    if (length < kOpenPgpFixed) {
        PX_LOG_INFO(plt, PELLAX_OK,
                    "Keybox blob %u skipped: %u octets leave no room for its key's place.", n,
                    length);
        return PELLAX_OK;
    }
    const PX_UINT32 offset = be32(blob + 8);
    const PX_UINT32 size = be32(blob + 12);
    if (size == 0 || offset < kOpenPgpFixed || offset > length || size > length - offset) {
        PX_LOG_INFO(plt, PELLAX_OK,
                    "Keybox blob %u skipped: its key at offset %u, %u octets, is not inside its "
                    "%u octets.",
                    n, offset, size, length);
        return PELLAX_OK;
    }
    ctx->at = offset;
    ctx->end = offset + size;
    return PELLAX_OK;
}

// Reads the next blob; sets ctx->ended at the end of the keybox.
PELLAX_ERROR_CODE next_blob(const PELLAX_PLT_FUNCS *plt, PELLAX_KEYBOXFILTER_CTX *ctx) {
    PX_BYTE head[4];
    PX_UINT32 got = 0;
    PELLAX_ERROR_CODE rc = read_some(plt, ctx->source, head, sizeof head, &got);
    if (rc != PELLAX_OK) {
        return rc;
    }
    if (got < sizeof head) {
        if (got != 0) {
            PX_LOG_INFO(plt, PELLAX_OK, "Keybox ends inside the length of blob %u.",
                        ctx->blobs + 1);
        }
        if (ctx->blobs == 0) {
            PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Not a keybox: no header blob.");
            return PELLAX_ERR_FILE_FORMAT;
        }
        ctx->ended = 1;
        return PELLAX_OK;
    }
    const PX_UINT32 length = be32(head);
    const PX_UINT32 n = ++ctx->blobs;
    if (length < kFixedPart || length > PELLAX_KEYBOX_BLOB_LIMIT) {
        // Read past what the length claims, at least its own four octets: the next blob starts
        // after it, and the keybox always moves on.
        PX_LOG_INFO(plt, PELLAX_OK, "Keybox blob %u skipped: a length of %u octets.", n, length);
        if (n == 1) {
            PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Not a keybox: no header blob.");
            return PELLAX_ERR_FILE_FORMAT;
        }
        bool whole = true;
        if (length > sizeof head &&
            (rc = read_past(plt, ctx->source, length - 4, &whole)) != PELLAX_OK) {
            return rc;
        }
        if (!whole) {
            PX_LOG_INFO(plt, PELLAX_OK, "Keybox blob %u runs past the end of the file.", n);
            ctx->ended = 1;
        }
        return PELLAX_OK;
    }
    if ((rc = make_room(plt, ctx, length < kFirstRoom ? length : kFirstRoom, 0)) != PELLAX_OK) {
        return rc;
    }
    for (PX_UINT32 i = 0; i < sizeof head; ++i) {
        ctx->blob[i] = head[i];
    }
    bool whole = true;
    if ((rc = read_blob(plt, ctx, length, &whole)) != PELLAX_OK) {
        return rc;
    }
    if (!whole) {
        PX_LOG_INFO(plt, PELLAX_OK,
                    "Keybox blob %u skipped: its length of %u octets runs past the end of the "
                    "file.",
                    n, length);
        ctx->ended = 1;
        return n == 1 ? static_cast<PELLAX_ERROR_CODE>(PELLAX_ERR_FILE_FORMAT)
                      : static_cast<PELLAX_ERROR_CODE>(PELLAX_OK);
    }
    return take_blob(plt, ctx, length);
}

// Hands out key packets while the stream has room, reading blobs until one gives some or the
// keybox ends (nothing appended: the end of the data).
PELLAX_ERROR_CODE on_underflow(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                               PELLAX_KEYBOXFILTER_CTX *ctx) {
    PX_UINT32 space = 0;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_space_size(plt, stream, &space);
    if (rc != PELLAX_OK || space == 0) {
        return rc;
    }
    while (ctx->at == ctx->end && ctx->ended == 0) {
        if ((rc = next_blob(plt, ctx)) != PELLAX_OK) {
            ctx->ended = 1;
            return rc;
        }
    }
    if (ctx->at == ctx->end) {
        return PELLAX_OK;
    }
    const PX_UINT32 count = ctx->end - ctx->at < space ? ctx->end - ctx->at : space;
    rc = fips_pellax_iobuf_write(plt, stream, ctx->blob + ctx->at, count);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_write error.");
        return rc;
    }
    ctx->at += count;
    return PELLAX_OK;
}

}  // namespace

int pellax_check_data_is_keybox(PX_BYTE first) {
    return first == 0 ? 1 : 0;
}

PELLAX_ERROR_CODE pellax_open_keybox_filter(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *source,
                                            PELLAX_IOBUF **stream) {
    if (plt == nullptr || source == nullptr || stream == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    *stream = nullptr;
    PELLAX_KEYBOXFILTER_CTX *ctx = static_cast<PELLAX_KEYBOXFILTER_CTX *>(
        pellax_malloc_zeroed(&plt->sys, sizeof(PELLAX_KEYBOXFILTER_CTX)));
    if (ctx == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%x.",
                     static_cast<unsigned>(sizeof(PELLAX_KEYBOXFILTER_CTX)));
        return PELLAX_ERR_ALLOC;
    }
    ctx->source = source;
    const PELLAX_ERROR_CODE rc = fips_pellax_iobuf_create_and_init(plt, keybox_filter, ctx, stream);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_create_and_init error.");
        pellax_free(&plt->sys, ctx);
        *stream = nullptr;
    }
    return rc;
}

PELLAX_ERROR_CODE keybox_filter(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, int command) {
    if (plt == nullptr || stream == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    PELLAX_KEYBOXFILTER_CTX *ctx = static_cast<PELLAX_KEYBOXFILTER_CTX *>(stream->filter_ctx);
    switch (command) {
        case FILTER_CMD_INIT:
            stream->filter_name = KEYBOX_FILTER_NAME;
            return PELLAX_OK;
        case FILTER_CMD_UNDERFLOW:
            return ctx != nullptr ? on_underflow(plt, stream, ctx)
                                  : static_cast<PELLAX_ERROR_CODE>(PELLAX_ERR_PARAM);
        case FILTER_CMD_FREE:
            if (ctx != nullptr) {
                if (ctx->blob != nullptr) {
                    pellax_free(&plt->sys, ctx->blob);
                }
                pellax_free(&plt->sys, ctx);
            }
            stream->filter_ctx = nullptr;
            stream->filter_name = nullptr;
            return PELLAX_OK;
        default:
            return PELLAX_OK;
    }
}
