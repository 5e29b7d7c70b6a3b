#include "armor_filter.h"

#include "pellax_common.h"
#include "pellax_limits.h"
#include "pellax_log.h"
#include "pellax_plt_st_check.h"

const char ARMOR_FILTER_NAME[] = "armor";

namespace {

const char kModule[] = "armor_filter";

constexpr PX_UINT32 kCapacity = PELLAX_IOBUF_CAPACITY;

// RFC 4880, 6.1: CRC-24 with generator 0x864CFB, initialised with 0xB704CE, computed on the
// data before it is converted to radix-64.
constexpr PX_UINT32 kCrcInit = 0xB704CEu;
constexpr PX_UINT32 kCrcPoly = 0x864CFBu;

// Where the reader is in the text; the context starts zeroed, in kFirstLine.
enum State : PX_UINT32 {
    kFirstLine = 0,  // nothing read yet: armor or binary?
    kBetween,        // outside blocks, looking for a BEGIN line
    kHeaders,        // armor header lines, up to the blank line
    kBody,           // radix-64 body
    kChecksum,       // after the body's first '=': more padding, then a checksum line or END
    kEndLine,        // after the body and its checksum: blank lines, then the END line
};

const char kBeginPrefix[] = "-----BEGIN PGP ";
const char kEndPrefix[] = "-----END PGP ";
const char kDashes[] = "-----";
const char kClearSigned[] = "SIGNED MESSAGE";
const char *const armor_tags[] = {"Version", "Comment", "MessageID", "Hash", "Charset"};
const char bintoasc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr PX_BYTE kNotRadix64 = 0xFF;
// Input text quoted in a log line is cut to this many characters.
constexpr PX_UINT32 kLogTextMax = 64;

// Slicing tables: the CRC register held in the top 24 bits of 32, four bytes per step. Row 0 is
// the byte-wise table shifted left by 8.
struct CrcSlices {
    PX_UINT32 t[4][256];
};

constexpr CrcSlices make_crc_slices() {
    CrcSlices s{};
    for (PX_UINT32 i = 0; i < 256; ++i) {
        PX_UINT32 c = i << 24;
        for (int k = 0; k < 8; ++k) {
            c = (c & 0x80000000u) ? (c << 1) ^ (kCrcPoly << 8) : (c << 1);
        }
        s.t[0][i] = c;
    }
    for (PX_UINT32 i = 0; i < 256; ++i) {
        for (int k = 1; k < 4; ++k) {
            const PX_UINT32 prev = s.t[k - 1][i];
            s.t[k][i] = (prev << 8) ^ s.t[0][prev >> 24];
        }
    }
    return s;
}

constexpr CrcSlices kCrcSlices = make_crc_slices();

// The running CRC over a block of decoded bytes, four at a time.
PX_UINT32 crc24_update(PX_UINT32 crc24, const PX_BYTE *data, PX_UINT32 len) {
    PX_UINT32 c = crc24 << 8;
    const auto &t = kCrcSlices.t;
    while (len >= 4) {
        c ^= (static_cast<PX_UINT32>(data[0]) << 24) | (static_cast<PX_UINT32>(data[1]) << 16) |
             (static_cast<PX_UINT32>(data[2]) << 8) | data[3];
        c = t[3][c >> 24] ^ t[2][(c >> 16) & 0xFF] ^ t[1][(c >> 8) & 0xFF] ^ t[0][c & 0xFF];
        data += 4;
        len -= 4;
    }
    while (len-- != 0) {
        c = (c << 8) ^ t[0][(c >> 24) ^ *data++];
    }
    return c >> 8;
}

inline bool is_blank_char(PX_BYTE c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0;
}

inline PX_UINT32 unread(const PELLAX_IOBUF *stream) {
    return stream->data_len - stream->read_pos;
}

// How many bytes put would take before it reports the stream full: it compacts only a buffer
// whose last byte is in use.
PX_UINT32 put_capacity(const PELLAX_IOBUF *stream) {
    if (stream->buf == nullptr) {
        return kCapacity;
    }
    if (stream->data_len >= kCapacity) {
        return stream->buf_size - unread(stream);
    }
    return stream->buf_size - stream->data_len;
}

// Appends a block as the same number of puts would: the buffer is created by put (so its
// failure reads as put's), the rest goes in one write.
PELLAX_ERROR_CODE deliver(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, const PX_BYTE *data,
                          PX_UINT32 n) {
    if (n == 0) {
        return PELLAX_OK;
    }
    if (stream->buf == nullptr) {
        int full = 0;
        PELLAX_ERROR_CODE rc = fips_pellax_iobuf_put(plt, stream, data[0], &full);
        if (rc != PELLAX_OK) {
            return rc;
        }
        ++data;
        --n;
    }
    if (n == 0) {
        return PELLAX_OK;
    }
    return fips_pellax_iobuf_write(plt, stream, data, n);
}

// ---- Lines ----

PELLAX_ERROR_CODE read_source_line(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx,
                                   bool *eof, bool *cut) {
    PX_UINT32 max_len = PELLAX_LINE_LIMIT;
    PX_UINT32 len = 0;
    PELLAX_ERROR_CODE rc =
        fips_pellax_iobuf_read_line(plt, ctx->source, &ctx->line, &len, &ctx->line_size, &max_len);
    if (rc != PELLAX_OK) {
        return rc;
    }
    ctx->line_len = len;
    ctx->line_pos = 0;
    *eof = len == 0;
    *cut = max_len == 0;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE ensure_line_room(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx,
                                   PX_UINT32 used) {
    if (ctx->line != nullptr && used + PELLAX_LINE_SLACK <= ctx->line_size) {
        return PELLAX_OK;
    }
    const PX_UINT32 grown = ctx->line == nullptr
                                ? PELLAX_LINE_BLOCK
                                : (ctx->line_size & ~(PELLAX_LINE_BLOCK - 1)) + PELLAX_LINE_BLOCK;
    const PX_UINT32 new_size = grown < PELLAX_LINE_LIMIT ? grown : PELLAX_LINE_LIMIT;
    void *block = nullptr;
    PELLAX_ERROR_CODE rc = pellax_common_realloc(plt, ctx->line, used, new_size, &block);
    if (rc != PELLAX_OK) {
        return rc;
    }
    ctx->line = static_cast<PX_BYTE *>(block);
    ctx->line_size = new_size;
    return PELLAX_OK;
}

// The first line, kept exactly as the source holds it: a line that reaches the limit is not cut
// short (its remainder stays in the source) and no line feed is added at the end of the data.
// If the input turns out to be binary, these bytes are replayed unchanged.
PELLAX_ERROR_CODE read_first_line(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx,
                                  bool *eof, bool *at_limit, bool *feed_missing) {
    PX_UINT32 n = 0;
    bool ended = false;
    *at_limit = false;
    for (;;) {
        if (n >= PELLAX_LINE_LIMIT - PELLAX_LINE_SLACK) {
            *at_limit = true;  // where the line reader would cut
            break;
        }
        PELLAX_ERROR_CODE rc = ensure_line_room(plt, ctx, n);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_common_realloc error.");
            return rc;
        }
        PX_BYTE byte = 0;
        int end = 0;
        rc = fips_pellax_iobuf_get(plt, ctx->source, &byte, &end);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_get error.");
            return rc;
        }
        if (end) {
            ended = true;
            break;
        }
        ctx->line[n++] = byte;
        if (byte == '\n') {
            break;
        }
    }
    ctx->line[n] = 0;
    ctx->line_len = n;
    ctx->line_pos = 0;
    *eof = ended && n == 0;
    *feed_missing = ended && n != 0;
    if (*eof) {
        PX_LOG_INFO(plt, PELLAX_OK, "Data is over.");
    }
    return PELLAX_OK;
}

// A body or checksum line; *eof at the end of the input.
PELLAX_ERROR_CODE load_body_line(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx,
                                 bool *eof) {
    bool cut = false;
    PELLAX_ERROR_CODE rc = read_source_line(plt, ctx, eof, &cut);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_read_line error.");
        return rc;
    }
    if (*eof) {
        PX_LOG_INFO(plt, PELLAX_OK, "pellax_iobuf_read_line is over.");
        return PELLAX_OK;
    }
    if (cut) {
        // The rest of this line is gone; the checksum will normally tell.
        PX_LOG_WARN(plt, PELLAX_OK, "line truncated.");
        ++ctx->truncated_lines;
    }
    return PELLAX_OK;
}

// ---- Line text ----

// Whether `len` bytes of line start with text (the host compares).
bool starts_with(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *line, PX_UINT32 len,
                 const char *text) {
    const PX_ULONG text_len = pellax_strlen(&plt->sys, text);
    return text_len <= len && pellax_memcmp(&plt->sys, line, text, text_len) == 0;
}

// The line's length without its trailing blanks (line feed, carriage return, spaces).
PX_UINT32 trimmed_len(const PX_BYTE *line, PX_UINT32 len) {
    while (len != 0 && is_blank_char(line[len - 1])) {
        --len;
    }
    return len;
}

bool is_blank_line(const PX_BYTE *line, PX_UINT32 len) {
    return trimmed_len(line, len) == 0;
}

// Input text for a log line: printable, bounded, "..." where it was cut.
struct LogText {
    char text[kLogTextMax + 4];
    LogText(const PX_BYTE *src, PX_UINT32 len) {
        const PX_UINT32 keep = len < kLogTextMax ? len : kLogTextMax;
        for (PX_UINT32 i = 0; i < keep; ++i) {
            const PX_BYTE c = src[i];
            text[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        PX_UINT32 n = keep;
        if (keep < len) {
            text[n++] = '.';
            text[n++] = '.';
            text[n++] = '.';
        }
        text[n] = 0;
    }
};

// The kind named by an armor line "<prefix><kind>-----" of trimmed length len: false unless
// the kind has 1 to PELLAX_ARMOR_KIND_MAX printable characters other than '-'.
bool armor_line_kind(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *line, PX_UINT32 len,
                     const char *prefix, const PX_BYTE **kind, PX_UINT32 *kind_len) {
    const PX_UINT32 prefix_len = static_cast<PX_UINT32>(pellax_strlen(&plt->sys, prefix));
    const PX_UINT32 dash_count = sizeof kDashes - 1;
    if (len < prefix_len + 1 + dash_count || !starts_with(plt, line, len, prefix) ||
        !starts_with(plt, line + len - dash_count, dash_count, kDashes)) {
        return false;
    }
    const PX_UINT32 n = len - prefix_len - dash_count;
    if (n > PELLAX_ARMOR_KIND_MAX) {
        return false;
    }
    for (PX_UINT32 i = 0; i < n; ++i) {
        const PX_BYTE c = line[prefix_len + i];
        if (c < 0x20 || c >= 0x7F || c == '-') {
            return false;
        }
    }
    *kind = line + prefix_len;
    *kind_len = n;
    return true;
}

// Whether len bytes hold exactly text.
bool same_text(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *bytes, PX_UINT32 len, const char *text) {
    return len == pellax_strlen(&plt->sys, text) && pellax_memcmp(&plt->sys, bytes, text, len) == 0;
}

// The next line to look at: the current one while it is not spent (the first line, or a line
// the body handed on as its END line), else a new one from the source.
PELLAX_ERROR_CODE next_line(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx, bool *eof) {
    *eof = false;
    if (ctx->line_pos < ctx->line_len) {
        return PELLAX_OK;
    }
    bool cut = false;
    PELLAX_ERROR_CODE rc = read_source_line(plt, ctx, eof, &cut);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_read_line error.");
    }
    return rc;
}

void spend_line(PELLAX_ARMORFILTER_CTX *ctx) {
    ctx->line_len = 0;
    ctx->line_pos = 0;
}

// ---- Between blocks ----

// A line that starts like a BEGIN line must be one: a BEGIN line that lost its form is more
// likely damage than text, and skipping it would drop a whole block unseen.
PELLAX_ERROR_CODE begin_block(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx) {
    const PX_UINT32 len = trimmed_len(ctx->line, ctx->line_len);
    const PX_BYTE *kind = nullptr;
    PX_UINT32 kind_len = 0;
    if (!armor_line_kind(plt, ctx->line, len, kBeginPrefix, &kind, &kind_len)) {
        PX_LOG_ERROR(plt, PELLAX_ERR_HEADER_LINE, "Malformed BEGIN line: %s.",
                     LogText(ctx->line, len).text);
        return PELLAX_ERR_HEADER_LINE;
    }
    if (same_text(plt, kind, kind_len, kClearSigned)) {
        PX_LOG_ERROR(plt, PELLAX_ERR_CLEARSIGN, "Clear signature verify is not supported.");
        return PELLAX_ERR_CLEARSIGN;
    }
    for (PX_UINT32 i = 0; i < kind_len; ++i) {
        ctx->kind[i] = kind[i];
    }
    ctx->kind_len = kind_len;
    ++ctx->blocks;
    PX_LOG_INFO(plt, PELLAX_OK, "Armored block %u: %s.", static_cast<unsigned>(ctx->blocks),
                LogText(kind, kind_len).text);
    ctx->crc = kCrcInit;
    ctx->crc_checked = 0;
    ctx->truncated_lines = 0;
    ctx->quad_index = 0;
    ctx->partial = 0;
    ctx->state = kHeaders;
    spend_line(ctx);
    return PELLAX_OK;
}

// The input ended where a block may end: nothing more to deliver.
PELLAX_ERROR_CODE input_over(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx) {
    PX_LOG_INFO(plt, PELLAX_OK, "armor data is over, blocks: %u.",
                static_cast<unsigned>(ctx->blocks));
    ctx->all_over = 1;
    return PELLAX_OK;
}

// Skips text up to the next BEGIN line; the end of the input ends the data after a block.
PELLAX_ERROR_CODE find_begin(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx) {
    for (;;) {
        bool eof = false;
        PELLAX_ERROR_CODE rc = next_line(plt, ctx, &eof);
        if (rc != PELLAX_OK) {
            return rc;
        }
        if (eof) {
            if (ctx->blocks == 0) {
                PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT,
                             "Get armor data header line error, data is over.");
                return PELLAX_ERR_FILE_FORMAT;
            }
            return input_over(plt, ctx);
        }
        if (starts_with(plt, ctx->line, ctx->line_len, kBeginPrefix)) {
            return begin_block(plt, ctx);
        }
        spend_line(ctx);
    }
}

// ---- Armor headers ----

// Length of the key of a "Key: value" line (a key of printable characters other than ':',
// then ':' and a blank or the end of the line), or 0 for a line of another form.
PX_UINT32 header_key_len(const PX_BYTE *line, PX_UINT32 len) {
    PX_UINT32 i = 0;
    while (i < len && line[i] > 0x20 && line[i] < 0x7F && line[i] != ':') {
        ++i;
    }
    if (i == 0 || i + 1 >= len || line[i] != ':' || !is_blank_char(line[i + 1])) {
        return 0;
    }
    return i;
}

bool is_known_key(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *key, PX_UINT32 key_len) {
    for (const char *tag : armor_tags) {
        if (same_text(plt, key, key_len, tag)) {
            return true;
        }
    }
    return false;
}

// Header lines up to the blank line. Values are never used, so a key the reader does not know
// costs nothing; a line of another form means the block is not what it claims.
PELLAX_ERROR_CODE read_headers(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx) {
    for (;;) {
        bool eof = false;
        PELLAX_ERROR_CODE rc = next_line(plt, ctx, &eof);
        if (rc != PELLAX_OK) {
            return rc;
        }
        if (eof) {
            PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Armor data ends inside the armor headers.");
            return PELLAX_ERR_FILE_FORMAT;
        }
        const PX_BYTE *line = ctx->line;
        const PX_UINT32 len = ctx->line_len;
        if (is_blank_line(line, len)) {
            spend_line(ctx);
            ctx->state = kBody;
            return PELLAX_OK;
        }
        const PX_UINT32 key_len = header_key_len(line, len);
        if (key_len == 0) {
            PX_LOG_ERROR(plt, PELLAX_ERR_ARMOR_TAG, "Invalid armor header line: %s.",
                         LogText(line, trimmed_len(line, len)).text);
            return PELLAX_ERR_ARMOR_TAG;
        }
        if (!is_known_key(plt, line, key_len)) {
            PX_LOG_INFO(plt, PELLAX_OK, "Unknown armor header key ignored: %s.",
                        LogText(line, key_len).text);
        }
        spend_line(ctx);
    }
}

// ---- Body ----

// Decodes the rest of the current body line into out (up to limit bytes in all), whole groups
// of four characters at a time where it can; the group state carries over lines. Returns true
// when a character that is not radix64 (a pad or a stray) stopped the line, in *stop_char.
bool decode_line(PELLAX_ARMORFILTER_CTX *ctx, PX_BYTE *out, PX_UINT32 *produced, PX_UINT32 limit,
                 PX_BYTE *stop_char) {
    const PX_BYTE *dec = ctx->decode_table;
    const PX_BYTE *p = ctx->line + ctx->line_pos;
    const PX_BYTE *const end = ctx->line + ctx->line_len;
    PX_UINT32 q = static_cast<PX_UINT32>(ctx->quad_index);
    PX_BYTE partial = ctx->partial;
    PX_UINT32 n = *produced;
    bool stopped = false;
    while (p < end && n < limit) {
        // Whole groups of four valid characters, three bytes each.
        if (q == 0 && end - p >= 4 && limit - n >= 3) {
            const PX_UINT32 v0 = dec[p[0]], v1 = dec[p[1]], v2 = dec[p[2]], v3 = dec[p[3]];
            if ((v0 | v1 | v2 | v3) < 64) {
                const PX_UINT32 group = (v0 << 18) | (v1 << 12) | (v2 << 6) | v3;
                out[n] = static_cast<PX_BYTE>(group >> 16);
                out[n + 1] = static_cast<PX_BYTE>(group >> 8);
                out[n + 2] = static_cast<PX_BYTE>(group);
                n += 3;
                p += 4;
                continue;
            }
        }
        const PX_BYTE c = *p++;
        const PX_BYTE v = dec[c];
        if (v == kNotRadix64) {
            if (is_blank_char(c)) {
                continue;
            }
            *stop_char = c;
            stopped = true;
            break;
        }
        switch (q) {
            case 0:
                partial = static_cast<PX_BYTE>(v << 2);
                break;
            case 1:
                out[n++] = static_cast<PX_BYTE>(partial | ((v >> 4) & 0x03));
                partial = static_cast<PX_BYTE>(v << 4);
                break;
            case 2:
                out[n++] = static_cast<PX_BYTE>(partial | ((v >> 2) & 0x0F));
                partial = static_cast<PX_BYTE>(v << 6);
                break;
            default:
                out[n++] = static_cast<PX_BYTE>(partial | v);
                partial = 0;
                break;
        }
        q = (q + 1) & 3;
    }
    ctx->line_pos = static_cast<PX_UINT32>(p - ctx->line);
    ctx->quad_index = static_cast<int32_t>(q);
    ctx->partial = partial;
    *produced = n;
    return stopped;
}

// The body ends at a pad character or, with neither pad nor checksum, at the END line (a '-'
// that starts its line); any other character is an error.
PELLAX_ERROR_CODE end_body(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx, PX_BYTE *out,
                           PX_UINT32 *produced, PX_BYTE stop_char) {
    const bool end_line = stop_char == '-' && ctx->line_pos == 1;
    if (stop_char != '=' && !end_line) {
        PX_LOG_ERROR(plt, PELLAX_ERR_BASE64, "invalid radix64 character.");
        return PELLAX_ERR_BASE64;
    }
    // A group cut after one character still carries its six bits as one byte. The stop was
    // seen with room left in out.
    if (ctx->quad_index == 1) {
        out[(*produced)++] = ctx->partial;
    }
    ctx->quad_index = 0;
    ctx->partial = 0;
    if (end_line) {
        ctx->line_pos = 0;  // the END line is read whole
        ctx->state = kEndLine;
    } else {
        ctx->state = kChecksum;
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE decode_body(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx,
                              PX_BYTE *out, PX_UINT32 *produced, PX_UINT32 limit) {
    if (ctx->line_pos >= ctx->line_len) {
        bool eof = false;
        PELLAX_ERROR_CODE rc = load_body_line(plt, ctx, &eof);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "get_char_from_radix64_data error, pctx: 0x%08x.", PX_PTR(ctx));
            return rc;
        }
        if (eof) {
            PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Armor data ends inside a block's body.");
            return PELLAX_ERR_FILE_FORMAT;
        }
        return PELLAX_OK;
    }
    PX_BYTE stop_char = 0;
    if (decode_line(ctx, out, produced, limit, &stop_char)) {
        return end_body(plt, ctx, out, produced, stop_char);
    }
    return PELLAX_OK;
}

// ---- Checksum and END line ----

PELLAX_ERROR_CODE crc_failure(const PELLAX_PLT_FUNCS *plt, PELLAX_ERROR_CODE rc) {
    PX_LOG_ERROR(plt, rc, "decode_radix64_crc error.");
    PX_LOG_ERROR(plt, rc, "check_crc error.");
    return rc;
}

// The four checksum characters at line_pos, compared with the CRC of the block's bytes; only
// blanks may follow them on their line.
PELLAX_ERROR_CODE check_crc(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx) {
    PX_UINT32 value = 0;
    PX_UINT32 pos = ctx->line_pos;
    for (int k = 0; k < 4; ++k, ++pos) {
        const PX_BYTE v = pos < ctx->line_len ? ctx->decode_table[ctx->line[pos]] : kNotRadix64;
        if (v == kNotRadix64) {
            PX_LOG_ERROR(plt, PELLAX_OK, "CRC error.");
            return crc_failure(plt, PELLAX_ERR_BASE64);
        }
        value = (value << 6) | v;
    }
    if (value != ctx->crc) {
        PX_LOG_ERROR(plt, PELLAX_OK, "CRC is not right.");
        PX_LOG_ERROR(plt, PELLAX_ERR_CRC, "check_crc error.");
        return PELLAX_ERR_CRC;
    }
    if (!is_blank_line(ctx->line + pos, ctx->line_len - pos)) {
        PX_LOG_ERROR(plt, PELLAX_ERR_CRC, "Malformed CRC line: %s.",
                     LogText(ctx->line, trimmed_len(ctx->line, ctx->line_len)).text);
        return PELLAX_ERR_CRC;
    }
    if (ctx->truncated_lines != 0) {
        PX_LOG_WARN(plt, PELLAX_OK, "line truncated.");
    }
    ctx->crc_checked = 1;
    ctx->state = kEndLine;
    spend_line(ctx);
    return PELLAX_OK;
}

// After the first pad: more pads and blanks, then the checksum line, or the END line directly.
PELLAX_ERROR_CODE read_checksum(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx) {
    for (;;) {
        if (ctx->line_pos >= ctx->line_len) {
            bool eof = false;
            PELLAX_ERROR_CODE rc = load_body_line(plt, ctx, &eof);
            if (rc != PELLAX_OK) {
                PX_LOG_ERROR(plt, rc, "get_char_from_radix64_data error.");
                return rc;
            }
            if (eof) {
                PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT,
                             "Armor data ends after the body, before its END line.");
                return PELLAX_ERR_FILE_FORMAT;
            }
        }
        const PX_BYTE c = ctx->line[ctx->line_pos];
        if (c == '-' && ctx->line_pos == 0) {
            ctx->state = kEndLine;
            return PELLAX_OK;
        }
        if (c != '=' && !is_blank_char(c)) {
            return check_crc(plt, ctx);
        }
        ++ctx->line_pos;
    }
}

// Blank lines, then the END line of the block's kind. The input may stop instead only after a
// checksum that matched: without one, nothing shows that the block is whole.
PELLAX_ERROR_CODE read_end_line(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx) {
    for (;;) {
        bool eof = false;
        PELLAX_ERROR_CODE rc = next_line(plt, ctx, &eof);
        if (rc != PELLAX_OK) {
            return rc;
        }
        if (eof) {
            if (ctx->crc_checked == 0) {
                PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT,
                             "Armor data ends after the body, before its END line.");
                return PELLAX_ERR_FILE_FORMAT;
            }
            return input_over(plt, ctx);
        }
        const PX_UINT32 len = trimmed_len(ctx->line, ctx->line_len);
        if (len == 0) {
            spend_line(ctx);
            continue;
        }
        const PX_BYTE *kind = nullptr;
        PX_UINT32 kind_len = 0;
        if (!armor_line_kind(plt, ctx->line, len, kEndPrefix, &kind, &kind_len) ||
            kind_len != ctx->kind_len || pellax_memcmp(&plt->sys, kind, ctx->kind, kind_len) != 0) {
            PX_LOG_ERROR(plt, PELLAX_ERR_HEADER_LINE, "END line of the %s block missing, line: %s.",
                         LogText(ctx->kind, ctx->kind_len).text, LogText(ctx->line, len).text);
            return PELLAX_ERR_HEADER_LINE;
        }
        spend_line(ctx);
        if (ctx->crc_checked == 0 && ctx->truncated_lines != 0) {
            // A cut line lost characters, and no checksum is there to tell what they held.
            PX_LOG_ERROR(plt, PELLAX_ERR_CRC, "line truncated in a block without CRC.");
            return PELLAX_ERR_CRC;
        }
        ctx->state = kBetween;
        return PELLAX_OK;
    }
}

// ---- Armored input ----

// Decodes into the stream's free space, block after block, resuming where the last call
// stopped. Bytes decoded before a failure are delivered with it.
PELLAX_ERROR_CODE read_armored(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                               PELLAX_ARMORFILTER_CTX *ctx) {
    PX_UINT32 space = 0;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_space_size(plt, stream, &space);
    if (rc != PELLAX_OK) {
        PX_LOG_INFO(plt, rc, "pellax_iobuf_get_space_size error.");
        return rc;
    }
    const PX_UINT32 cap = put_capacity(stream);
    const PX_UINT32 limit = space < cap ? space : cap;
    PX_BYTE out[kCapacity];
    PX_UINT32 produced = 0;
    PX_UINT32 block_start = 0;  // where the current block's bytes begin in out
    while (rc == PELLAX_OK && produced < limit && ctx->all_over == 0) {
        switch (ctx->state) {
            case kBetween:
                rc = find_begin(plt, ctx);
                break;
            case kHeaders:
                rc = read_headers(plt, ctx);
                break;
            case kBody:
                rc = decode_body(plt, ctx, out, &produced, limit);
                if (ctx->state != kBody) {
                    ctx->crc = crc24_update(ctx->crc, out + block_start, produced - block_start);
                    block_start = produced;
                }
                break;
            case kChecksum:
                rc = read_checksum(plt, ctx);
                break;
            default:
                rc = read_end_line(plt, ctx);
                break;
        }
    }
    if (ctx->state == kBody) {
        ctx->crc = crc24_update(ctx->crc, out + block_start, produced - block_start);
    }
    const PELLAX_ERROR_CODE put_rc = deliver(plt, stream, out, produced);
    if (put_rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, put_rc, "iobuf_put error.");
        if (rc == PELLAX_OK) {
            rc = put_rc;
        }
    }
    return rc;
}

// The first line tells armor from binary; it stays in ctx->line for the next step to look at.
PELLAX_ERROR_CODE check_input(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx) {
    bool eof = false, at_limit = false, feed_missing = false;
    PELLAX_ERROR_CODE rc = read_first_line(plt, ctx, &eof, &at_limit, &feed_missing);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_read_line error.");
        return rc;
    }
    if (eof) {
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Data is over.");
        return PELLAX_ERR_FILE_FORMAT;
    }
    if (at_limit || pellax_check_data_is_armored(plt, ctx->line[0]) == 0) {
        ctx->binary = 1;
        return PELLAX_OK;
    }
    if (feed_missing) {
        // Text lines always end with a line feed; there is room for it and the zero.
        ctx->line[ctx->line_len++] = '\n';
        ctx->line[ctx->line_len] = 0;
    }
    ctx->state = kBetween;
    return PELLAX_OK;
}
// ---- Pass-through ----

PELLAX_ERROR_CODE read_binary_data(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                                   PELLAX_ARMORFILTER_CTX *ctx) {
    // read_from_ctx: the first line's bytes, exactly as they came.
    if (ctx->line_pos < ctx->line_len) {
        const PX_UINT32 left = ctx->line_len - ctx->line_pos;
        const PX_UINT32 cap = put_capacity(stream);
        const PX_UINT32 n = left < cap ? left : cap;
        PELLAX_ERROR_CODE rc = deliver(plt, stream, ctx->line + ctx->line_pos, n);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_put error.");
            PX_LOG_ERROR(plt, rc, "read_from_ctx error.");
            return rc;
        }
        ctx->line_pos += n;
        if (ctx->line_pos == ctx->line_len) {
            ctx->line_len = 0;
            ctx->line_pos = 0;
        }
    }
    // read_from_lastbuf: then straight from the source.
    PX_UINT32 space = 0;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_get_space_size(plt, stream, &space);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_get_space_size error, error code: %d.",
                     static_cast<int>(rc));
        PX_LOG_ERROR(plt, rc, "read_from_lastbuf error.");
        return rc;
    }
    const PX_UINT32 cap = put_capacity(stream);
    const PX_UINT32 limit = space < cap ? space : cap;
    PX_BYTE out[kCapacity];
    PX_UINT32 produced = 0;
    PELLAX_ERROR_CODE read_rc = PELLAX_OK;
    while (produced < limit) {
        const PX_UINT32 avail = unread(ctx->source);
        if (avail != 0) {
            // What the source holds is taken at once; it is asked for more only when empty.
            PX_UINT32 n = limit - produced < avail ? limit - produced : avail;
            read_rc = fips_pellax_iobuf_read_noalloc(plt, ctx->source, out, produced, &n);
            if (read_rc != PELLAX_OK) {
                PX_LOG_ERROR(plt, read_rc, "pellax_iobuf_read_noalloc error.");
                break;
            }
            produced += n;
            continue;
        }
        PX_BYTE byte = 0;
        int eof = 0;
        read_rc = fips_pellax_iobuf_get(plt, ctx->source, &byte, &eof);
        if (read_rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, read_rc, "pellax_iobuf_get error.");
            break;
        }
        if (eof) {
            PX_LOG_INFO(plt, PELLAX_OK, "Data is over.");
            break;
        }
        out[produced++] = byte;
    }
    rc = deliver(plt, stream, out, produced);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_put error, error code: %d", static_cast<int>(rc));
        PX_LOG_ERROR(plt, rc, "read_from_lastbuf error.");
        return rc;
    }
    if (read_rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, read_rc, "read_from_lastbuf error.");
        return read_rc;
    }
    if (unread(stream) == 0) {
        ctx->all_over = 1;
    }
    return PELLAX_OK;
}

// ---- Filter ----

PELLAX_ERROR_CODE on_underflow(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                               PELLAX_ARMORFILTER_CTX *ctx) {
    if (ctx->failure != PELLAX_OK) {
        PX_LOG_ERROR(plt, ctx->failure, "armor data failed before.");
        return ctx->failure;
    }
    if (ctx->all_over) {
        PX_LOG_INFO(plt, PELLAX_OK, "armor data is over.");
        return PELLAX_OK;
    }
    if (ctx->state == kFirstLine && !ctx->binary) {
        const PELLAX_ERROR_CODE rc = check_input(plt, ctx);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "check_input error.");
            ctx->failure = rc;
            return rc;
        }
    }
    if (ctx->binary) {
        const PELLAX_ERROR_CODE rc = read_binary_data(plt, stream, ctx);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "read_binary_data error.");
        }
        return rc;
    }
    const PELLAX_ERROR_CODE rc = read_armored(plt, stream, ctx);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "read_armored error.");
        ctx->failure = rc;
    }
    return rc;
}

void on_init(PELLAX_IOBUF *stream, PELLAX_ARMORFILTER_CTX *ctx) {
    stream->filter_name = ARMOR_FILTER_NAME;
    for (PX_UINT32 i = 0; i < 256; ++i) {
        ctx->crc_table[i] = kCrcSlices.t[0][i] >> 8;
        ctx->decode_table[i] = kNotRadix64;
    }
    for (PX_BYTE i = 0; i < 64; ++i) {
        ctx->decode_table[static_cast<PX_BYTE>(bintoasc[i])] = i;
    }
}

}  // namespace

int pellax_check_data_is_armored(const PELLAX_PLT_FUNCS *, PX_BYTE byte) {
    if ((byte & 0x80) == 0) {
        return 1;  // text
    }
    const int type = (byte & 0x40) ? (byte & 0x3F) : ((byte >> 2) & 0x0F);
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
        case 9:
        case 10:
        case 11:
        case 16:
        case 21:  // padding, which may stand anywhere, the start of a file too
        case 61:
            return 0;
        default:
            return 1;
    }
}

PELLAX_ERROR_CODE pellax_open_armor_filter(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *source,
                                           PELLAX_IOBUF **stream) {
    PELLAX_ERROR_CODE rc = pellax_plt_check_funcs_valid(plt);
    if (rc != PELLAX_OK) {
        return rc;
    }
    if (source == nullptr || stream == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM, "Parameter error, source: 0x%08x, iobuf: 0x%08x.",
                     PX_PTR(source), PX_PTR(stream));
        return PELLAX_ERR_PARAM;
    }
    *stream = nullptr;
    PELLAX_ARMORFILTER_CTX *ctx =
        static_cast<PELLAX_ARMORFILTER_CTX *>(pellax_malloc_zeroed(&plt->sys, sizeof *ctx));
    if (ctx == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "pellax_malloc error, alloc memory size: 0x%x",
                     static_cast<unsigned>(sizeof *ctx));
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "armorfilter_ctx_create error.");
        return PELLAX_ERR_ALLOC;
    }
    ctx->crc = kCrcInit;
    ctx->source = source;
    // The filter's initialisation cannot fail, so a failure here comes before it owns ctx.
    rc = fips_pellax_iobuf_create_and_init(plt, armor_filter, ctx, stream);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_iobuf_create_and_init error.");
        armorfilter_ctx_free(plt, ctx);
        return rc;
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE armor_filter(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream, int command) {
    if (plt == nullptr || stream == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    PELLAX_ARMORFILTER_CTX *ctx = static_cast<PELLAX_ARMORFILTER_CTX *>(stream->filter_ctx);
    switch (command) {
        case FILTER_CMD_INIT:
            if (ctx == nullptr) {
                return PELLAX_ERR_PARAM;
            }
            on_init(stream, ctx);
            return PELLAX_OK;
        case FILTER_CMD_UNDERFLOW:
            if (ctx == nullptr) {
                return PELLAX_ERR_PARAM;
            }
            return on_underflow(plt, stream, ctx);
        case FILTER_CMD_FREE:
            armorfilter_ctx_free(plt, ctx);
            stream->filter_ctx = nullptr;
            stream->filter_name = nullptr;
            fips_pellax_iobuf_clean_buffer(plt, stream);
            return PELLAX_OK;
        default:
            return PELLAX_OK;
    }
}

void armorfilter_ctx_free(const PELLAX_PLT_FUNCS *plt, PELLAX_ARMORFILTER_CTX *ctx) {
    if (plt == nullptr || ctx == nullptr) {
        return;
    }
    if (ctx->line != nullptr) {
        pellax_free(&plt->sys, ctx->line);
    }
    pellax_free(&plt->sys, ctx);
}
