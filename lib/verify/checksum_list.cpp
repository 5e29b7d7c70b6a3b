/*
 * Checks a signed list of file checksums. The list stream is read whole into one host block,
 * capped at PELLAX_CHECKSUM_LIST_LIMIT. A clear-signed list is split into its text and armor;
 * otherwise the separate signature stream is used. The covered octets are wrapped in a
 * memory-filter stream and verified as a detached signature. Only a verdict result of 1, plus a
 * Hash header that agrees for clear-signed text, lets the lines be parsed. Each line goes through
 * checksum_parse_line, then checksum_name_is_safe, the host's open_entry hook and
 * verify_handle_digest. Each outcome is counted into the summary through the shared Run state and
 * passed to report_entry.
 */
#include "checksum_list.h"

#include "algorithm_names.h"
#include "cleartext.h"
#include "mem_filter.h"
#include "pellax_common.h"
#include "pellax_crypto.h"
#include "pellax_guard.h"
#include "pellax_log.h"
#include "pellax_stream_guard.h"
#include "pellax_vrf_internal.h"

namespace {

const char kModule[] = "checksum_list";

// A view that is not zero-terminated; every scan is bounded by len.
struct Span {
    const char *p;
    PX_ULONG len;
};

// matched is written only on success. For example, rest "SHA256 (a)" against "SHA256" sets it to
// 6.
bool starts_with(Span s, const char *text, PX_ULONG *matched) {
    PX_ULONG i = 0;
    for (; text[i] != '\0'; ++i) {
        if (i >= s.len || s.p[i] != text[i]) {
            return false;
        }
    }
    *matched = i;
    return true;
}

// Decodes hex of exactly the length a digest of bytes octets has; false for anything else.
bool decode_hex(Span hex, PX_UINT32 bytes, CHECKSUM_LINE *out) {
    // A 32-octet digest must be exactly 64 hex characters, so 63 or 65 is refused. A zero or
    // oversized digest length is refused too.
    if (bytes == 0 || bytes > CHECKSUM_MAX_DIGEST || hex.len != 2ul * bytes) {
        return false;
    }
    for (PX_UINT32 i = 0; i < bytes; ++i) {
        // The cast keeps octets above 127 from turning negative before lookup; a negative result
        // marks a non-hex character.
        const int high = pellax_common_hex_value(static_cast<unsigned char>(hex.p[2 * i]));
        const int low = pellax_common_hex_value(static_cast<unsigned char>(hex.p[2 * i + 1]));
        if (high < 0 || low < 0) {
            return false;
        }
        // For example, "a3" gives 10 << 4 | 3, which is 0xA3.
        out->digest[i] = static_cast<PX_BYTE>(high << 4 | low);
    }
    out->digest_len = bytes;
    return true;
}

// The hashes a list may name: the ones the crypto callbacks compute. Their names are the tags.
template <typename Match>
const PELLAX_HASH_INFO *listed_hash(Match &&match) {
    // The table ends at an entry with a null name. Hashes not marked computed are skipped, so a
    // line can never name one that cannot be checked. The first match wins.
    for (const PELLAX_HASH_INFO *hash = pellax_hashes; hash->name != nullptr; ++hash) {
        if (hash->computed != 0 && match(*hash)) {
            return hash;
        }
    }
    return nullptr;
}

// "SHA256 (name) = hex": the name runs to the last ") = ", which no digest holds.
bool parse_tagged(Span rest, CHECKSUM_LINE *out, Span *name) {
    PX_ULONG at = 0;
    // The name must be followed by " (". For "SHA256 (f) = ..", at is 6 and the inner text starts
    // at offset 8.
    const PELLAX_HASH_INFO *hash = listed_hash([&](const PELLAX_HASH_INFO &h) {
        return starts_with(rest, h.name, &at) && at + 2 <= rest.len && rest.p[at] == ' ' &&
               rest.p[at + 1] == '(';
    });
    if (hash == nullptr) {
        return false;
    }
    const Span inside{rest.p + at + 2, rest.len - at - 2};
    // Scanning back from the end finds the last ") = ". For "SHA256 (a) = b) = hex", the name
    // becomes "a) = b".
    for (PX_ULONG end = inside.len; end >= 4; --end) {
        const char *close = inside.p + end - 4;
        if (close[0] == ')' && close[1] == ' ' && close[2] == '=' && close[3] == ' ') {
            *name = Span{inside.p, end - 4};
            out->digest_type = hash->number;
            // digest_type is set even if decoding fails; the caller clears parsed before trying
            // the plain form.
            return decode_hex(Span{inside.p + end, inside.len - end}, hash->digest_bytes, out);
        }
    }
    return false;
}

// "hex  name" or "hex *name" (or one space, as sha256sum -c takes it).
bool parse_plain(Span rest, CHECKSUM_LINE *out, Span *name) {
    PX_ULONG space = 0;
    // The first space ends the hex, and its length picks the hash: 64 characters match a 32-octet
    // digest.
    while (space < rest.len && rest.p[space] != ' ') {
        ++space;
    }
    const PELLAX_HASH_INFO *hash =
        listed_hash([&](const PELLAX_HASH_INFO &h) { return 2ul * h.digest_bytes == space; });
    // A line with no space at all has no name and is refused.
    if (hash == nullptr || space >= rest.len ||
        !decode_hex(Span{rest.p, space}, hash->digest_bytes, out)) {
        return false;
    }
    PX_ULONG at = space + 1;
    // One extra space or '*' is dropped. "hex  name" and "hex *name" both give "name", and "hex
    // name" gives it too.
    if (at < rest.len && (rest.p[at] == ' ' || rest.p[at] == '*')) {
        ++at;
    }
    out->digest_type = hash->number;
    *name = Span{rest.p + at, rest.len - at};
    return true;
}

// Copies the name into a terminated block, undoing the escapes of a line that began with a
// backslash ("\\\\", "\\n", "\\r"). False for an empty name, a zero byte or an unknown escape.
bool take_name(const PELLAX_PLT_FUNCS *plt, Span name, bool escaped, CHECKSUM_LINE *out,
               bool *no_memory) {
    if (name.len == 0) {
        return false;
    }
    HostBlock<char> copy(plt);
    // One octet for the terminator. Escapes only shorten the text, so len + 1 is always enough.
    if (!copy.allocate(name.len + 1)) {
        *no_memory = true;
        return false;
    }
    PX_ULONG used = 0;
    for (PX_ULONG i = 0; i < name.len; ++i) {
        char c = name.p[i];
        // The name later goes to open_entry as a C string without its length, so an embedded zero
        // would cut it short.
        if (c == '\0') {
            return false;
        }
        if (escaped && c == '\\') {
            // A backslash as the last character has nothing to escape and is refused.
            if (++i >= name.len) {
                return false;
            }
            switch (name.p[i]) {
                case '\\':
                    c = '\\';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                default:
                    return false;
            }
        }
        copy.get()[used++] = c;
    }
    copy.get()[used] = '\0';
    // Ownership moves to out->name. On every false return, the HostBlock releases the copy.
    out->name = copy.release();
    out->name_len = used;
    return true;
}

// The whole stream in one host block; *too_large when it holds more than the limit.
PELLAX_ERROR_CODE read_all(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                           HostBlock<PX_BYTE> &data, PX_ULONG *length, bool *too_large) {
    // Capacity starts at 65536 and doubles, capped at the limit plus one. A list of exactly the
    // limit leaves one octet free and ends on a read of 0. Filling the extra octet marks the list
    // too large.
    PX_ULONG capacity = 0;
    PX_ULONG used = 0;
    *too_large = false;
    for (;;) {
        if (used == capacity) {
            // One octet beyond the limit tells a list that is too large.
            const PX_ULONG most = PELLAX_CHECKSUM_LIST_LIMIT + 1;
            if (capacity == most) {
                *too_large = true;
                return PELLAX_OK;
            }
            const PX_ULONG grown =
                capacity == 0 ? 65536 : (2 * capacity < most ? 2 * capacity : most);
            void *bigger = nullptr;
            const PELLAX_ERROR_CODE rc =
                pellax_common_realloc(plt, data.get(), static_cast<PX_UINT32>(used),
                                      static_cast<PX_UINT32>(grown), &bigger);
            if (rc != PELLAX_OK) {
                PX_LOG_ERROR(plt, rc, "Alloc memory error, alloc size: 0x%lx.", grown);
                return rc;
            }
            // The guard lets go of the old pointer and takes the grown block returned by
            // pellax_common_realloc.
            data.release();
            *data.slot() = static_cast<PX_BYTE *>(bigger);
            capacity = grown;
        }
        // The block never outgrows the limit, so its room fits a read's length.
        PX_UINT32 got = static_cast<PX_UINT32>(capacity - used);
        const PELLAX_ERROR_CODE rc =
            fips_pellax_iobuf_read_noalloc(plt, stream, data.get() + used, 0, &got);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "Read checksum list error.");
            return rc;
        }
        if (got == 0) {
            *length = used;
            return PELLAX_OK;
        }
        used += got;
    }
}

// State shared by every entry of one run. md5_noted keeps the MD5 warning to once per list.
struct Run {
    const PELLAX_CALLBACK_FUNCS *funcs;
    const PELLAX_CHECKSUM_HOOKS *hooks;
    PELLAX_CHECKSUM_SUMMARY *summary;
    bool md5_noted;
};

// Saturates at 0xFFFFFFFF instead of wrapping to 0.
void count(PX_UINT32 *counter) {
    if (*counter != 0xFFFFFFFFu) {
        ++*counter;
    }
}

// PASSED counts as passed and ABSENT as absent; any other outcome counts as failed. Every entry,
// good or bad, reaches report_entry.
void report(Run &run, PELLAX_CHECKSUM_ENTRY &entry, int outcome, int cause) {
    entry.outcome = outcome;
    entry.cause = cause;
    count(outcome == PELLAX_ENTRY_PASSED   ? &run.summary->passed
          : outcome == PELLAX_ENTRY_ABSENT ? &run.summary->absent
                                           : &run.summary->failed);
    run.hooks->report_entry(run.hooks->user, &entry);
}

// Hashes the file an entry names, when it may be opened and is there.
void check_entry(Run &run, const CHECKSUM_LINE &line, PELLAX_CHECKSUM_ENTRY &entry) {
    const PELLAX_PLT_FUNCS *plt = &run.funcs->plt;
    // Unsafe names are refused before any hook sees them.
    if (checksum_name_is_safe(line.name, line.name_len) == 0) {
        PX_LOG_WARN(plt, PELLAX_OK, "Checksum entry of line %u refused: unsafe name.", entry.line);
        report(run, entry, PELLAX_ENTRY_FAILED, PELLAX_CAUSE_UNSAFE_NAME);
        return;
    }
    if (line.digest_type == PELLAX_HASH_MD5 && !run.md5_noted) {
        run.md5_noted = true;
        PX_LOG_WARN(plt, PELLAX_OK,
                    "The checksum list uses MD5, which is weak; its signature is what makes "
                    "its entries count.");
    }
    void *handle = nullptr;
    const int opened = run.hooks->open_entry(run.hooks->user, line.name, &handle);
    // A handle returned with a failure code is closed here. OPENED with a null handle falls to the
    // default case and is reported as unreadable.
    if (opened != PELLAX_ENTRY_OPENED || handle == nullptr) {
        if (handle != nullptr) {
            pellax_fclose(&plt->sys, handle);
        }
        switch (opened) {
            case PELLAX_ENTRY_NOT_THERE:
                report(run, entry, PELLAX_ENTRY_ABSENT, PELLAX_CAUSE_ABSENT);
                return;
            case PELLAX_ENTRY_NOT_REGULAR:
                report(run, entry, PELLAX_ENTRY_FAILED, PELLAX_CAUSE_NOT_REGULAR);
                return;
            case PELLAX_ENTRY_LEAVES:
                report(run, entry, PELLAX_ENTRY_FAILED, PELLAX_CAUSE_LEAVES_FOLDER);
                return;
            default:
                report(run, entry, PELLAX_ENTRY_FAILED, PELLAX_CAUSE_UNREADABLE);
                return;
        }
    }
    int outcome = 0;
    const PELLAX_ERROR_CODE rc = verify_handle_digest(run.funcs, handle, line.digest,
                                                      line.digest_len, line.digest_type, &outcome);
    if (rc != PELLAX_OK) {
        // A hashing error fails this entry only; the remaining lines are still checked.
        PX_LOG_ERROR(plt, rc, "Checksum entry of line %u could not be hashed.", entry.line);
        report(run, entry, PELLAX_ENTRY_FAILED, PELLAX_CAUSE_UNREADABLE);
        return;
    }
    if (outcome == 1) {
        report(run, entry, PELLAX_ENTRY_PASSED, PELLAX_CAUSE_NONE);
    } else {
        report(run, entry, PELLAX_ENTRY_FAILED, PELLAX_CAUSE_DIGEST_MISMATCH);
    }
}

// Every line of the verified text, in order.
PELLAX_ERROR_CODE check_entries(Run &run, const PX_BYTE *text, PX_ULONG length) {
    const PELLAX_PLT_FUNCS *plt = &run.funcs->plt;
    const char *chars = reinterpret_cast<const char *>(text);
    PX_UINT32 number = 0;
    PX_ULONG at = 0;
    // Lines split on '\n'. "a\nb" gives two lines, and "a\n" gives one, because at then equals
    // length.
    while (at < length) {
        PX_ULONG end = at;
        while (end < length && chars[end] != '\n') {
            ++end;
        }
        // Numbering is 1-based and counts skipped lines too, so entry.line matches the line in the
        // text.
        ++number;
        CHECKSUM_LINE line{};
        // Only an error code, such as an allocation failure, stops the run. Bad lines come back as
        // PELLAX_OK.
        PELLAX_ERROR_CODE rc = checksum_parse_line(plt, chars + at, end - at, &line);
        at = end + 1;
        if (rc != PELLAX_OK) {
            return rc;
        }
        // Taking the parsed name here frees it at the end of each pass, the continue paths
        // included.
        HostBlock<char> name(plt, line.name);
        if (line.kind == CHECKSUM_LINE_SKIP) {
            continue;
        }
        PELLAX_CHECKSUM_ENTRY entry{};
        entry.size = sizeof entry;
        entry.line = number;
        // Bad lines carry no name, so "" keeps entry.name non-null for the hook.
        entry.name = line.name != nullptr ? line.name : "";
        entry.name_len = line.name_len;
        entry.digest_type = line.digest_type;
        if (line.kind == CHECKSUM_LINE_BAD) {
            PX_LOG_WARN(plt, PELLAX_OK, "Line %u of the checksum list is not an entry.", number);
            entry.digest_type = 0;
            report(run, entry, PELLAX_ENTRY_FAILED, PELLAX_CAUSE_NOT_AN_ENTRY);
            continue;
        }
        check_entry(run, line, entry);
    }
    return PELLAX_OK;
}

}  // namespace

// A line comes back as SKIP (blank or '#'), BAD (not understood) or ENTRY, all with PELLAX_OK.
// Error codes come only from null arguments or failed allocation.
PELLAX_ERROR_CODE checksum_parse_line(const PELLAX_PLT_FUNCS *plt, const char *line,
                                      PX_ULONG length, CHECKSUM_LINE *out) {
    if (plt == nullptr || line == nullptr || out == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    *out = CHECKSUM_LINE{};
    out->kind = CHECKSUM_LINE_BAD;
    // One trailing CR is dropped so that CRLF lists parse the same.
    if (length > 0 && line[length - 1] == '\r') {
        --length;
    }
    Span rest{line, length};
    while (rest.len > 0 && (rest.p[0] == ' ' || rest.p[0] == '\t')) {
        ++rest.p;
        --rest.len;
    }
    if (rest.len == 0 || rest.p[0] == '#') {
        out->kind = CHECKSUM_LINE_SKIP;
        return PELLAX_OK;
    }
    // A leading backslash marks a name written with escapes, as sha256sum writes names holding
    // backslashes or newlines.
    const bool escaped = rest.p[0] == '\\';
    if (escaped) {
        ++rest.p;
        --rest.len;
    }
    Span name{nullptr, 0};
    CHECKSUM_LINE parsed{};
    if (!parse_tagged(rest, &parsed, &name)) {
        // parse_tagged may have filled digest fields before failing, so parsed is cleared before
        // the plain form.
        parsed = CHECKSUM_LINE{};
        if (!parse_plain(rest, &parsed, &name)) {
            return PELLAX_OK;
        }
    }
    bool no_memory = false;
    if (!take_name(plt, name, escaped, &parsed, &no_memory)) {
        if (no_memory) {
            PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%lx.",
                         name.len + 1);
            return PELLAX_ERR_ALLOC;
        }
        return PELLAX_OK;
    }
    // out is written only on full success, so a BAD result never holds a name to free.
    parsed.kind = CHECKSUM_LINE_ENTRY;
    *out = parsed;
    return PELLAX_OK;
}

// Refuses absolute paths, drive prefixes such as "C:x" and any ".." component under either
// separator. "a/../b" gives 0, while "..a" and "a.." give 1.
int checksum_name_is_safe(const char *name, PX_ULONG length) {
    if (name == nullptr || length == 0 || name[0] == '/' || name[0] == '\\') {
        return 0;
    }
    const bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    if (length >= 2 && letter && name[1] == ':') {
        return 0;
    }
    PX_ULONG start = 0;
    // Running to i == length checks the last component too. "a/.." ends with start 2 and i 4, a
    // two-character "..", and is refused.
    for (PX_ULONG i = 0; i <= length; ++i) {
        if (i == length || name[i] == '/' || name[i] == '\\') {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') {
                return 0;
            }
            start = i + 1;
        }
    }
    return 1;
}

PELLAX_ERROR_CODE checksum_list_verify(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_LIST *keyring,
                                       const PELLAX_SIGNER_POLICY *policy, PELLAX_IOBUF *list,
                                       PELLAX_IOBUF *signature, const PELLAX_CHECKSUM_HOOKS *hooks,
                                       PELLAX_VERDICT *verdict, PELLAX_CHECKSUM_SUMMARY *summary) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    pellax_verdict_reset(verdict);
    verdict->required = pellax_policy_required(policy);
    // The caller's declared size survives the reset of the rest of the summary.
    const PX_ULONG summary_size = summary->size;
    *summary = PELLAX_CHECKSUM_SUMMARY{};
    summary->size = summary_size;

    HostBlock<PX_BYTE> data(plt);
    PX_ULONG length = 0;
    bool too_large = false;
    PELLAX_ERROR_CODE rc = read_all(plt, list, data, &length, &too_large);
    if (rc != PELLAX_OK) {
        return rc;
    }
    // Too large is a verdict, not an error: the cause is set, PELLAX_OK is returned and no entry
    // is checked.
    if (too_large) {
        PX_LOG_ERROR(plt, PELLAX_OK, "The checksum list is larger than 0x%lx octets.",
                     PELLAX_CHECKSUM_LIST_LIMIT);
        verdict->cause = PELLAX_CAUSE_LIST_TOO_LARGE;
        return PELLAX_OK;
    }
    PELLAX_CLEARTEXT clear{};
    HostBlock<PX_BYTE> clear_text(plt);
    summary->clear_signed = cleartext_begins(data.get(), length);
    if (summary->clear_signed != 0) {
        rc = cleartext_split(plt, data.get(), length, &clear);
        *clear_text.slot() = clear.text;
        if (rc == PELLAX_ERR_CLEARSIGN) {
            verdict->cause = PELLAX_CAUSE_BAD_CLEARTEXT;
            return PELLAX_OK;
        }
        if (rc != PELLAX_OK) {
            return rc;
        }
    }
    // What the signature covers: the list's octets for a detached one, the text of a clear
    // signature as its signer hashed it.
    const PX_BYTE *covered = data.get();
    PX_ULONG covered_len = length;
    PELLAX_MEMFILTER_CTX armor_ctx{};
    StreamGuard armor(plt);
    // Without a separate signature, only a clear-signed list can be checked, using the armor it
    // carries.
    if (signature == nullptr) {
        if (summary->clear_signed == 0) {
            PX_LOG_ERROR(plt, PELLAX_OK, "The checksum list is not signed.");
            verdict->cause = PELLAX_CAUSE_NOT_SIGNED;
            return PELLAX_OK;
        }
        covered = clear.text;
        covered_len = clear.text_len;
        rc = pellax_open_mem_filter(plt, clear.armor, clear.armor_len, &armor_ctx, armor.out());
        if (rc != PELLAX_OK) {
            return rc;
        }
        signature = armor.get();
    }
    // Gives the memory filter a non-null address when covered is null.
    static const PX_BYTE kNothing[1] = {0};
    PELLAX_MEMFILTER_CTX source_ctx{};
    StreamGuard source(plt);
    rc = pellax_open_mem_filter(plt, covered != nullptr ? covered : kNothing, covered_len,
                                &source_ctx, source.out());
    if (rc != PELLAX_OK) {
        return rc;
    }
    rc = pellax_vrf_verify_detach_signature_internal(funcs, source.get(), signature, keyring,
                                                     policy, verdict);
    // A verdict other than 1 returns here; the verdict already explains why, and no entry is
    // checked.
    if (rc != PELLAX_OK || verdict->result != 1) {
        return rc;
    }
    // The count is clamped to PELLAX_MAX_CHECKED_SIGNATURES so that cleartext_hashes_agree reads
    // only checked entries of verdict->signatures.
    if (summary->clear_signed != 0 &&
        cleartext_hashes_agree(&clear, verdict->hash_algorithm, verdict->signatures,
                               verdict->signature_count < PELLAX_MAX_CHECKED_SIGNATURES
                                   ? verdict->signature_count
                                   : PELLAX_MAX_CHECKED_SIGNATURES) == 0) {
        PX_LOG_ERROR(plt, PELLAX_ERR_CLEARSIGN,
                     "Clear-signed message error: its Hash header does not name the hash of a "
                     "good signature.");
        const PX_UINT32 required = verdict->required;
        // The reset clears the good result while required is kept, so the caller sees a failed
        // verdict with cause BAD_CLEARTEXT.
        pellax_verdict_reset(verdict);
        verdict->required = required;
        verdict->cause = PELLAX_CAUSE_BAD_CLEARTEXT;
        return PELLAX_OK;
    }
    // Entries come from the text the signature covers (a clear-signed list's without its framing).
    Run run{funcs, hooks, summary, false};
    rc = summary->clear_signed != 0 ? check_entries(run, clear.text, clear.text_len)
                                    : check_entries(run, data.get(), length);
    if (rc != PELLAX_OK) {
        return rc;
    }
    // With 0 passed, 0 failed and 3 absent, the cause is NOTHING_PRESENT. All zero, meaning only
    // skipped lines, gives EMPTY_LIST.
    if (summary->passed == 0 && summary->failed == 0) {
        summary->cause =
            summary->absent > 0 ? PELLAX_CAUSE_NOTHING_PRESENT : PELLAX_CAUSE_EMPTY_LIST;
    }
    PX_LOG_INFO(plt, PELLAX_OK, "Checksum list: %u passed, %u failed, %u absent.", summary->passed,
                summary->failed, summary->absent);
    return PELLAX_OK;
}
