#include "cleartext.h"

#include "algorithm_names.h"
#include "pellax_guard.h"
#include "pellax_log.h"

namespace {

const char kModule[] = "cleartext";

const char kMessageLine[] = "-----BEGIN PGP SIGNED MESSAGE-----";
const char kSignatureLine[] = "-----BEGIN PGP SIGNATURE-----";

struct Span {
    const PX_BYTE *p;
    PX_ULONG len;
};

bool is_blank(PX_BYTE c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A line without its line feed and without the blanks before it.
Span trimmed(Span line) {
    while (line.len > 0 && is_blank(line.p[line.len - 1])) {
        --line.len;
    }
    return line;
}

bool equals(Span s, const char *text) {
    PX_ULONG i = 0;
    for (; i < s.len; ++i) {
        if (text[i] == '\0' || s.p[i] != static_cast<PX_BYTE>(text[i])) {
            return false;
        }
    }
    return text[i] == '\0';
}

bool starts_with(Span s, const char *text) {
    for (PX_ULONG i = 0; text[i] != '\0'; ++i) {
        if (i >= s.len || s.p[i] != static_cast<PX_BYTE>(text[i])) {
            return false;
        }
    }
    return true;
}

// Walks data line by line; next() gives each line without its line feed.
class Lines {
  public:
    Lines(const PX_BYTE *data, PX_ULONG length) : data_(data), length_(length) {}
    bool next(Span *line) {
        if (at_ >= length_) {
            return false;
        }
        start_ = at_;
        PX_ULONG end = at_;
        while (end < length_ && data_[end] != '\n') {
            ++end;
        }
        *line = Span{data_ + at_, end - at_};
        at_ = end < length_ ? end + 1 : end;
        return true;
    }
    // Where the line last given begins.
    PX_ULONG start() const { return start_; }

  private:
    const PX_BYTE *data_;
    PX_ULONG length_;
    PX_ULONG at_ = 0;
    PX_ULONG start_ = 0;
};

// Every name of "Hash: A, B" is one the header may give; each one's bit goes into *named.
bool hash_header_known(Span value, PX_UINT32 *named) {
    PX_ULONG i = 0;
    while (i < value.len) {
        while (i < value.len && (value.p[i] == ' ' || value.p[i] == '\t')) {
            ++i;
        }
        const PX_ULONG start = i;
        while (i < value.len && value.p[i] != ',') {
            ++i;
        }
        const Span name = trimmed(Span{value.p + start, i - start});
        const PELLAX_HASH_INFO *hash =
            pellax_hash_by_name(reinterpret_cast<const char *>(name.p), name.len);
        if (hash == nullptr) {
            return false;
        }
        if (hash->number > 0 && hash->number < 32) {
            *named |= 1u << hash->number;
        }
        ++i;  // past the comma
    }
    return value.len > 0;
}

PELLAX_ERROR_CODE broken(const PELLAX_PLT_FUNCS *plt, const char *what) {
    PX_LOG_ERROR(plt, PELLAX_ERR_CLEARSIGN, "Clear-signed message error: %s.", what);
    return PELLAX_ERR_CLEARSIGN;
}

// The signed text's lines after the headers, handed to emit as the signer hashed them: dash
// escapes undone, trailing blanks dropped, CR LF between lines and none after the last. Stops at
// the signature's first line, whose offset goes to *armor_at.
template <typename Emit>
PELLAX_ERROR_CODE walk_text(const PELLAX_PLT_FUNCS *plt, Lines lines, PX_ULONG *armor_at,
                            Emit &&emit) {
    static const PX_BYTE kCrLf[2] = {'\r', '\n'};
    bool first = true;
    Span line{};
    while (lines.next(&line)) {
        Span text = trimmed(line);
        if (equals(text, kSignatureLine)) {
            *armor_at = lines.start();
            return PELLAX_OK;
        }
        if (text.len > 0 && text.p[0] == '-') {
            if (!starts_with(text, "- ")) {
                return broken(plt, "a line begins with a dash that is not escaped");
            }
            text = Span{text.p + 2, text.len - 2};
        }
        if (!first) {
            emit(kCrLf, 2);
        }
        emit(text.p, text.len);
        first = false;
    }
    return broken(plt, "no signature follows the text");
}

}  // namespace

int cleartext_begins(const PX_BYTE *data, PX_ULONG length) {
    if (data == nullptr) {
        return 0;
    }
    Lines lines(data, length);
    Span first{};
    return lines.next(&first) && equals(trimmed(first), kMessageLine) ? 1 : 0;
}

PELLAX_ERROR_CODE cleartext_split(const PELLAX_PLT_FUNCS *plt, const PX_BYTE *data, PX_ULONG length,
                                  PELLAX_CLEARTEXT *out) {
    if (plt == nullptr || data == nullptr || out == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    *out = PELLAX_CLEARTEXT{};
    Lines lines(data, length);
    Span line{};
    if (!lines.next(&line) || !equals(trimmed(line), kMessageLine)) {
        return broken(plt, "it does not begin with its first line");
    }
    // Headers up to a blank line: only Hash headers naming known hashes. Anything else could
    // show a reader words that no signature covers.
    for (;;) {
        if (!lines.next(&line)) {
            return broken(plt, "the headers never end");
        }
        const Span header = trimmed(line);
        if (header.len == 0) {
            break;
        }
        if (!starts_with(header, "Hash:") ||
            !hash_header_known(Span{header.p + 5, header.len - 5}, &out->hashes_named)) {
            return broken(plt, "a header other than a known Hash header");
        }
    }
    // Measured first, then copied: the text is never larger than it needs to be.
    PX_ULONG needed = 0;
    PX_ULONG armor_at = 0;
    PELLAX_ERROR_CODE rc =
        walk_text(plt, lines, &armor_at, [&](const PX_BYTE *, PX_ULONG n) { needed += n; });
    if (rc != PELLAX_OK) {
        return rc;
    }
    HostBlock<PX_BYTE> text(plt);
    if (needed > 0) {
        if (!text.allocate(needed)) {
            PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%lx.", needed);
            return PELLAX_ERR_ALLOC;
        }
        PX_ULONG used = 0;
        rc = walk_text(plt, lines, &armor_at, [&](const PX_BYTE *p, PX_ULONG n) {
            if (n > 0) {
                pellax_memcpy_s(&plt->sys, text.get() + used, needed - used, p, n);
                used += n;
            }
        });
        if (rc != PELLAX_OK) {
            return rc;
        }
    }
    out->text = text.release();
    out->text_len = needed;
    out->armor = data + armor_at;
    out->armor_len = length - armor_at;
    return PELLAX_OK;
}

int cleartext_hashes_agree(const PELLAX_CLEARTEXT *clear, int deciding_hash,
                           const PELLAX_SIGNATURE_REPORT *reports, PX_UINT32 count) {
    const auto named = [clear](int hash) {
        return hash > 0 && hash < 32 && (clear->hashes_named & (1u << hash)) != 0;
    };
    if (clear->hashes_named == 0) {
        return 1;
    }
    if (deciding_hash != 0 && !named(deciding_hash)) {
        return 0;
    }
    for (PX_UINT32 i = 0; i < count; ++i) {
        if (reports[i].result == 1 && !named(reports[i].hash_algorithm)) {
            return 0;
        }
    }
    return 1;
}
