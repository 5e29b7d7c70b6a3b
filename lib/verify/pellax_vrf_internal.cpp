/*
 * Loads a key ring from a key file, verifies one detached signature against a ring, and checks a
 * digest file by hashing every file it lists. Key and signature files both pass through
 * open_packets, which looks at the first octet to decide whether an armor or keybox filter is
 * stacked on the stream before packets are read. A digest-file run reads the digest stream line by
 * line under a single line limit, trims each line, and hands it to check_line. check_line parses
 * the line, joins base path, separator and name, opens that file and hashes it through
 * compare_digest. The Run record carries the settings and the pass and fail counters shared by
 * every line; a line whose parse code is from 101 to 199 only counts as failed, while any other
 * failing code ends the run.
 */
#include "pellax_vrf_internal.h"

#include "algorithm_names.h"
#include "armor_filter.h"
#include "file_filter.h"
#include "keybox_filter.h"
#include "keyring_defer.h"
#include "mainproc.h"
#include "pellax_common.h"
#include "pellax_crypto.h"
#include "pellax_guard.h"
#include "pellax_stream_feed.h"
#include "pellax_stream_guard.h"
#include "pellax_limits.h"
#include "pellax_log.h"
#include "pellax_vrf_ctx.h"
#include "verify.h"

namespace {

// Passed as the module argument of pellax_feed_stream and pellax_feed_host_file.
const char kModule[] = "pellax_vrf_internal";

}  // namespace

/* ---- Key rings and detached signatures ---------------------------------------------------- */

namespace {

// A packet-processing context released on scope exit unless its packets were taken.
class MainprocGuard {
  public:
    explicit MainprocGuard(const PELLAX_CALLBACK_FUNCS *funcs) : funcs_(funcs) {}
    // Runs on every return of pellax_load_key, the early error returns included, so a packet list
    // meant to outlive the guard must first be taken out of the context.
    ~MainprocGuard() { mainproc_ctx_free(funcs_, ctx_); }
    MainprocGuard(const MainprocGuard &) = delete;
    MainprocGuard &operator=(const MainprocGuard &) = delete;
    // Hands out the address of ctx_, which starts null, so that a create function can fill it in.
    PELLAX_MAINPROC_CTX **out() { return &ctx_; }
    PELLAX_MAINPROC_CTX *get() const { return ctx_; }

  private:
    const PELLAX_CALLBACK_FUNCS *funcs_;
    PELLAX_MAINPROC_CTX *ctx_ = nullptr;
};

// The packet stream of a file, armored or not, or for key files a keybox (told by its first
// octet): *armored is the armor or keybox stream stacked on it (the caller releases it) or null
// when the file is binary packets.
PELLAX_ERROR_CODE open_packets(const PELLAX_PLT_FUNCS *plt, PELLAX_IOBUF *stream,
                               PELLAX_IOBUF **armored, bool keys = false) {
    *armored = nullptr;
    // The first octet alone chooses the format.
    PX_BYTE first = 0;
    PELLAX_ERROR_CODE rc = fips_pellax_iobuf_peek(plt, stream, &first);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Peek data from base stream error.");
        return rc;
    }
    // The keybox test is made only for key files; a signature file is tested for armor alone. When
    // neither test holds, *armored stays null, rc stays 0, and the data is read as binary packets.
    if (keys && pellax_check_data_is_keybox(first) != 0) {
        rc = pellax_open_keybox_filter(plt, stream, armored);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "Create keybox filter error.");
        }
    } else if (pellax_check_data_is_armored(plt, first) != 0) {
        rc = pellax_open_armor_filter(plt, stream, armored);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "Create armor filter error.");
        }
    }
    return rc;
}

// Reads the stream into ctx's packet list. The armor stream, when one is stacked, is released
// before returning; the base stream stays the caller's.
PELLAX_ERROR_CODE read_packets(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_MAINPROC_CTX *ctx,
                               PELLAX_IOBUF *stream) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    PELLAX_IOBUF *armored = nullptr;
    PELLAX_ERROR_CODE rc = open_packets(plt, stream, &armored, true);
    if (rc != PELLAX_OK) {
        return rc;
    }
    // Packets are read from the stacked filter when there is one, else straight from the base
    // stream.
    rc = proc_packets(funcs, ctx, armored != nullptr ? armored : stream);
    // The context's stream pointer is cleared before the armor filter is released, so the context
    // keeps no pointer to the freed filter.
    ctx->stream = nullptr;
    fips_pellax_iobuf_free(plt, armored);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "proc_packets error.");
    }
    return rc;
}

}  // namespace

// Reads every packet into a fresh processing context, then asks whether a usable public key
// exists. Only then does the packet list move to *keyring; on every other path the guard frees the
// list along with the context.
PELLAX_ERROR_CODE pellax_load_key(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_IOBUF *stream,
                                  PELLAX_LIST **keyring) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    MainprocGuard ctx(funcs);
    PELLAX_ERROR_CODE rc = mainproc_ctx_create(plt, ctx.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "mainproc_ctx_create error.");
        return rc;
    }
    // Without a log callback nothing of the judging is ever seen but its result: a key block
    // is judged when it is first needed. With one, every block is judged now, so that the log
    // tells of each in file order.
    ctx.get()->defer = plt->log_callback == nullptr ? 1 : 0;
    if ((rc = read_packets(funcs, ctx.get(), stream)) != PELLAX_OK) {
        return rc;
    }
    int exist = 0;
    // Both branches answer one question, whether the packets hold a usable key, each through the
    // routine that matches the judging mode chosen above.
    if (ctx.get()->defer != 0) {
        bool any = false;
        rc = pellax_keyring_judge_until_key(plt, ctx.get()->packets, &any);
        exist = any ? 1 : 0;
    } else {
        rc = pellax_mainproc_is_publickey_exist(plt, ctx.get()->packets, &exist);
    }
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_mainproc_is_publickey_exist error.");
        return rc;
    }
    // Without a usable key the packets are of no use: the context releases them.
    *keyring = nullptr;
    if (exist == 0) {
        return PELLAX_OK;
    }
    // Signatures find their keys through the ring's index, made once here.
    if ((rc = pellax_keyring_index_build(plt, ctx.get()->packets)) != PELLAX_OK) {
        return rc;
    }
    *keyring = ctx.get()->packets;
    // Nulling the context's list hands ownership to the caller; without this step the guard's
    // destructor would free the ring that was just returned.
    ctx.get()->packets = nullptr;
    return PELLAX_OK;
}

void pellax_free_keyring(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *keyring) {
    if (keyring != nullptr) {
        pellax_list_free(plt, keyring);
    }
}

PELLAX_ERROR_CODE pellax_vrf_verify_detach_signature_internal(
    const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_IOBUF *source_stream, PELLAX_IOBUF *signature_stream,
    PELLAX_LIST *keyring, const PELLAX_SIGNER_POLICY *policy, PELLAX_VERDICT *verdict) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    // The verdict is reset before anything can fail, so every return leaves it consistent. The
    // threshold comes from the policy: a null policy or required 0 gives 1, and required 3 gives
    // 3.
    pellax_verdict_reset(verdict);
    verdict->required = pellax_policy_required(policy);
    PELLAX_IOBUF *armored = nullptr;
    // Called without the keys flag, so a signature file is never read as a keybox.
    PELLAX_ERROR_CODE rc = open_packets(plt, signature_stream, &armored);
    if (rc != PELLAX_OK) {
        verdict->cause = PELLAX_CAUSE_MALFORMED;
        return rc;
    }
    // When a filter was stacked, the signature packets are read from it.
    rc = verify_detach_signature(funcs, armored != nullptr ? armored : signature_stream,
                                 source_stream, keyring, policy, verdict);
    // The filter is released before the verdict is looked at, on every path past a successful
    // open.
    fips_pellax_iobuf_free(plt, armored);
    // A malformed signature file returns its code at once, without the pass or fail log lines.
    if (verdict->cause == PELLAX_CAUSE_MALFORMED) {
        return rc;
    }
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Verify detached signature error.");
    }
    // Only result 1 counts as a pass. rc is returned either way, and the verdict carries the
    // outcome.
    if (verdict->result == 1) {
        PX_LOG_INFO(plt, PELLAX_OK, "Verify detached signature true.");
    } else {
        PX_LOG_INFO(plt, PELLAX_OK, "Verify detached signature failed.");
    }
    return rc;
}

/* ---- Digest files ------------------------------------------------------------------------- */

namespace {
namespace digest_file {

// Capacity of the local buffer that pellax_crypto_md_final writes into; that capacity is passed to
// it as mine_length.
constexpr PX_UINT32 kMaxDigestBytes = 64;

// 0 for a type outside the table or one the crypto callbacks do not compute.
PX_UINT32 digest_bytes(int type) {
    const PELLAX_HASH_INFO *hash = pellax_hash_info(type);
    return hash != nullptr && hash->computed != 0 ? hash->digest_bytes : 0;
}

// A piece of the current line: not terminated, may hold any byte.
struct Slice {
    const char *p;
    PX_UINT32 len;
};

bool is_trimmed(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\0';
}

// Strips spaces, CR, LF and zero bytes from both ends. Tabs are kept. Example: "  ab12 f\r\n" with
// len 10 gives "ab12 f" with len 6; a line of only such characters gives len 0.
Slice trim_line(const char *line, PX_UINT32 len) {
    PX_UINT32 start = 0;
    while (start < len && is_trimmed(line[start])) {
        ++start;
    }
    while (len > start && is_trimmed(line[len - 1])) {
        --len;
    }
    return Slice{line + start, len - start};
}

// Index of the first (or last) space, or len when there is none.
PX_UINT32 first_space(Slice s) {
    for (PX_UINT32 i = 0; i < s.len; ++i) {
        if (s.p[i] == ' ') {
            return i;
        }
    }
    return s.len;
}

PX_UINT32 last_space(Slice s) {
    for (PX_UINT32 i = s.len; i > 0; --i) {
        if (s.p[i - 1] == ' ') {
            return i - 1;
        }
    }
    return s.len;
}

// Drops any run of spaces and asterisks before a name. Example: " *a.txt" gives "a.txt".
Slice skip_marks(Slice s) {
    while (s.len > 0 && (s.p[0] == ' ' || s.p[0] == '*')) {
        ++s.p;
        --s.len;
    }
    return s;
}

bool holds_zero_byte(Slice s) {
    for (PX_UINT32 i = 0; i < s.len; ++i) {
        if (s.p[i] == '\0') {
            return true;
        }
    }
    return false;
}

// Codes 101 to 199 mean the line is counted as failed; every other code, 0 included, means stop.
// Callers therefore test for non-zero first.
bool ends_run(PELLAX_ERROR_CODE rc) {
    return rc < 101 || rc > 199;
}

void count(PX_UINT32 *counter) {
    if (*counter != 0xFFFFFFFFu) {  // saturates: a wrapped failure count could read as a pass
        ++*counter;
    }
}

// What a parsed line names: the decoded digest and the file name inside the line.
struct Entry {
    // name points into the line buffer and is valid only until the next line is read, which is why
    // check_line copies it.
    PX_UINT32 digest_len = 0;
    Slice name{nullptr, 0};
};

// Splits one trimmed, non-empty line into digest and name (digest first, else digest last).
// 0 when both were found; a code from 101 to 199 for a line that only counts as a failure (the
// reason is logged); any other code ends the run.
PELLAX_ERROR_CODE parse_line(const PELLAX_PLT_FUNCS *plt, Slice line, int type,
                             HostBlock<PX_BYTE> &digest, Entry &entry) {
    // A line with no space cannot hold both a digest and a name.
    const PX_UINT32 first = first_space(line);
    if (first == line.len) {
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Can't find line separator.");
        return PELLAX_ERR_FILE_FORMAT;
    }
    // The digest-first layout is tried first, on the text before the first space.
    PELLAX_ERROR_CODE rc = check_is_digest_string(plt, line.p, first, type);
    // A code inside this range is returned as it is. Any other non-zero code means the first token
    // is not a digest, so the line is tried with the digest last.
    if (rc >= PELLAX_ERR_PARAM && rc <= PELLAX_HOST_CODE_LAST) {
        PX_LOG_ERROR(plt, rc, "check_is_digest_string error.");
        return rc;
    }
    if (rc == PELLAX_OK) {
        rc = pellax_common_hexstring_to_hexdata(plt, line.p, first, &entry.digest_len,
                                                digest.slot());
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "hexstring_to_hexdata error.");
            return rc;
        }
        // The name is everything after the first space, with marks skipped; trailing spaces were
        // already trimmed. Example: "ab12  *a.txt" has first 4, and the name is "a.txt".
        entry.name = skip_marks(Slice{line.p + first + 1, line.len - first - 1});
        if (entry.name.len == 0) {
            PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Parse file name error.");
            // The decoded digest is dropped because the line will not be used.
            digest.reset();
            return PELLAX_ERR_FILE_FORMAT;
        }
    } else {
        // A space is sure to exist here, since first_space found one, so last cannot equal
        // line.len. Example: "a b.txt ab12" gives last 7, digest "ab12" and name "a b.txt", so
        // names holding spaces work only in this layout.
        const PX_UINT32 last = last_space(line);
        const Slice text{line.p + last + 1, line.len - last - 1};
        rc = check_is_digest_string(plt, text.p, text.len, type);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "Check digest data error.");
            return rc;
        }
        rc = pellax_common_hexstring_to_hexdata(plt, text.p, text.len, &entry.digest_len,
                                                digest.slot());
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "Digest data error.");
            return rc;
        }
        Slice name = skip_marks(Slice{line.p, last});
        // Spaces between the name and the digest are removed from the name's end.
        while (name.len > 0 && name.p[name.len - 1] == ' ') {
            --name.len;
        }
        if (name.len == 0) {
            PX_LOG_ERROR(plt, PELLAX_OK, "Can't find file path.");
            digest.reset();
            return PELLAX_ERR_FILE_FORMAT;
        }
        entry.name = name;
    }
    // No file name holds a zero byte: the terminated copy would name another file.
    if (holds_zero_byte(entry.name)) {
        PX_LOG_ERROR(plt, PELLAX_ERR_FILE_FORMAT, "Parse file name error.");
        digest.reset();
        return PELLAX_ERR_FILE_FORMAT;
    }
    return PELLAX_OK;
}

// base, then separator unless base already ends with it, then name; a terminated host block.
PELLAX_ERROR_CODE format_full_path(const PELLAX_PLT_FUNCS *plt, const char *base, PX_ULONG base_len,
                                   const char *separator, PX_ULONG sep_len, const char *name,
                                   PX_ULONG name_len, HostBlock<char> &path) {
    // Rejects lengths whose sum plus the terminator would wrap PX_ULONG. Each part is tested
    // against the room left, so the test itself cannot overflow.
    const PX_ULONG most = ~static_cast<PX_ULONG>(0);
    if (base_len > most - sep_len || base_len + sep_len > most - name_len - 1) {
        PX_LOG_ERROR(plt, PELLAX_ERR_TOO_LONG, "Path is too long.");
        return PELLAX_ERR_TOO_LONG;
    }
    const PX_ULONG length = base_len + sep_len + name_len;
    // Room is made for the separator even when it is skipped, so the buffer may have one spare
    // part's worth of octets.
    if (!path.allocate(length + 1)) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "pellax_malloc error, full_path_length: 0x%08x.",
                     static_cast<unsigned>(length));
        return PELLAX_ERR_ALLOC;
    }
    // The separator is left out when base already ends with it. Example: base "/data/" with
    // separator "/" and name "a" gives "/data/a", and base "/data" gives the same.
    const bool has_separator =
        base_len >= sep_len &&
        pellax_memcmp(&plt->sys, base + (base_len - sep_len), separator, sep_len) == 0;
    struct Part {
        const char *p;
        PX_ULONG len;
    };
    const Part parts[] = {
        {base, base_len}, {separator, has_separator ? 0 : sep_len}, {name, name_len}};
    char *out = path.get();
    PX_ULONG used = 0;
    // Parts of length 0 are skipped, and each copy is bounded by the room left after what was
    // already written.
    for (const Part &part : parts) {
        if (part.len != 0 &&
            pellax_memcpy_s(&plt->sys, out + used, length + 1 - used, part.p, part.len) != 0) {
            PX_LOG_ERROR(plt, PELLAX_ERR_BAD_LOGIC, "pellax_memcpy_s error, copy size: 0x%x.",
                         static_cast<unsigned>(part.len));
            return PELLAX_ERR_BAD_LOGIC;
        }
        used += part.len;
    }
    // used is at most length, so the terminator always fits in the length + 1 octets allocated.
    out[used] = '\0';
    return PELLAX_OK;
}

// Hashes the stream to its end and compares.
// Hashes what feed hands on (feed(update) calls update(piece, length) for every piece and
// returns a code) and compares with the expected digest.
template <typename Feed>
PELLAX_ERROR_CODE compare_digest(const PELLAX_CALLBACK_FUNCS *funcs, const PX_BYTE *digest,
                                 PX_UINT32 digest_length, int type, int *outcome, Feed &&feed) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    *outcome = 0;
    PellaxMdCtxGuard md(funcs);
    PELLAX_ERROR_CODE rc = pellax_crypto_md_ctx_create(funcs, md.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Create message digest context error.");
        return rc;
    }
    rc = pellax_crypto_md_init(funcs, md.get(), type);
    if (rc != PELLAX_OK) {
        md.reset();
        PX_LOG_ERROR(plt, rc, "Initialize message digest error.");
        return rc;
    }
    // Each piece goes to md_update; a failing update code is logged and handed back to the feed,
    // and any non-zero code from the feed returns here with outcome 0.
    rc = feed([&](const PX_BYTE *piece, PX_UINT32 got) {
        const PELLAX_ERROR_CODE fed = pellax_crypto_md_update(funcs, md.get(), piece, got);
        if (fed != PELLAX_OK) {
            PX_LOG_ERROR(plt, fed, "pellax_crypto_md_update error.");
        }
        return fed;
    });
    if (rc != PELLAX_OK) {
        return rc;
    }
    PX_BYTE mine[kMaxDigestBytes];
    // Starts at the buffer's capacity and comes back as the real digest length.
    PX_UINT32 mine_length = sizeof mine;
    rc = pellax_crypto_md_final(funcs, md.get(), mine, &mine_length);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_crypto_md_final error.");
        return rc;
    }
    md.reset();
    // A length mismatch is a wrong digest, not an error: the call returns 0 with outcome 0.
    if (mine_length != digest_length) {
        PX_LOG_INFO(plt, PELLAX_OK,
                    "Digest data is not right, my_digest_length: 0x%08x, digest_length: 0x%08x.",
                    mine_length, digest_length);
        return PELLAX_OK;
    }
    if (pellax_memcmp(&plt->sys, mine, digest, digest_length) != 0) {
        PX_LOG_INFO(plt, PELLAX_OK, "Digest data is not right, my_digest: %08x, digest: %08x.",
                    PX_PTR(mine), PX_PTR(digest));
        return PELLAX_OK;
    }
    *outcome = 1;
    return PELLAX_OK;
}

// Hashes the stream to its end and compares.
PELLAX_ERROR_CODE compare_stream_digest(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_IOBUF *stream,
                                        const PX_BYTE *digest, PX_UINT32 digest_length, int type,
                                        int *outcome) {
    // The whole stream is read, and the stream stays open and the caller's.
    return compare_digest(funcs, digest, digest_length, type, outcome, [&](auto &&update) {
        return pellax_feed_stream(&funcs->plt, kModule, stream, update, nullptr);
    });
}

// State shared by every line of one digest-file run: the path parts and type stay fixed, and only
// the two counters change.
struct Run {
    const PELLAX_CALLBACK_FUNCS *funcs;
    const char *base;
    PX_ULONG base_len;
    const char *separator;
    PX_ULONG sep_len;
    int type;
    PX_UINT32 passed;
    PX_UINT32 failed;
};

// Checks the file one trimmed line names. 0 once the line is counted; otherwise the code that
// ends the run.
PELLAX_ERROR_CODE check_line(Run &run, Slice line) {
    const PELLAX_PLT_FUNCS *plt = &run.funcs->plt;
    HostBlock<PX_BYTE> digest(plt);
    Entry entry;
    PELLAX_ERROR_CODE rc = parse_line(plt, line, run.type, digest, entry);
    // A line that only fails is counted, and the run goes on with the next line.
    if (rc != PELLAX_OK && !ends_run(rc)) {
        count(&run.failed);
        return PELLAX_OK;
    }
    HostBlock<char> name(plt);
    // The name is copied into its own terminated block because the slice points into the line
    // buffer and is not terminated.
    if (rc == PELLAX_OK && !name.allocate(static_cast<PX_ULONG>(entry.name.len) + 1)) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%x.",
                     entry.name.len + 1);
        rc = PELLAX_ERR_ALLOC;
    }
    // A parse code that ends the run and an allocation failure leave through the same path.
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "parse_file_path_and_digest error.");
        return rc;
    }
    if (pellax_memcpy_s(&plt->sys, name.get(), entry.name.len + 1, entry.name.p, entry.name.len) !=
        0) {
        PX_LOG_ERROR(plt, PELLAX_ERR_BAD_LOGIC, "pellax_memcpy_s error, copy size: 0x%x.",
                     entry.name.len);
        return PELLAX_ERR_BAD_LOGIC;
    }
    name.get()[entry.name.len] = '\0';

    HostBlock<char> path(plt);
    rc = format_full_path(plt, run.base, run.base_len, run.separator, run.sep_len, name.get(),
                          entry.name.len, path);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc,
                     "format_full_path error, base_path: %s, separator: %s, file_name: %s.",
                     run.base, run.separator, name.get());
        return rc;
    }
    // The name copy is no longer needed once the path has been built.
    name.reset();

    PX_LOG_INFO(plt, PELLAX_OK, "Verify file digest, full path: %s.", path.get());
    // The guard closes the file stream on each return below.
    StreamGuard stream(plt);
    rc = pellax_open_file_filter(plt, path.get(), PELLAX_READ_MODE, stream.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Open file error, full path: %s.", path.get());
        return rc;
    }
    int outcome = 0;
    rc = compare_stream_digest(run.funcs, stream.get(), digest.get(), entry.digest_len, run.type,
                               &outcome);
    if (rc != PELLAX_OK) {
        // The stream goes with the run: its file would stay open otherwise.
        PX_LOG_ERROR(plt, rc,
                     "verify_file_digest error, source_file_iobuf: 0x%08x, digest: 0x%08x, "
                     "digest_length: 0x%x, digest_type: %d.",
                     PX_PTR(stream.get()), PX_PTR(digest.get()), entry.digest_len, run.type);
        return rc;
    }
    // A digest that does not match, including one of another length, counts as failed, not as an
    // error.
    count(outcome == 1 ? &run.passed : &run.failed);
    return PELLAX_OK;
}

}  // namespace digest_file
}  // namespace

// Checks in a fixed order: characters, then type, then length. Example: with a type of 32-octet
// digests, 64 hex digits give 0 and 63 give the length code. Empty text skips the loop and fails
// on length.
PELLAX_ERROR_CODE check_is_digest_string(const PELLAX_PLT_FUNCS *plt, const char *text,
                                         PX_UINT32 length, int digest_type) {
    if (plt == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    if (text == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM, "Parameter error.");
        return PELLAX_ERR_PARAM;
    }
    for (PX_UINT32 i = 0; i < length; ++i) {
        int hex = 0;
        // hex 0 means the character is not a hex digit.
        if (pellax_common_isxdigist(plt, static_cast<unsigned char>(text[i]), &hex) != PELLAX_OK ||
            hex == 0) {
            PX_LOG_ERROR(plt, PELLAX_ERR_DIGEST_STRING, "Digest string is not valid.");
            return PELLAX_ERR_DIGEST_STRING;
        }
    }
    const PX_UINT32 bytes = digest_file::digest_bytes(digest_type);
    if (bytes == 0) {
        PX_LOG_ERROR(plt, PELLAX_ERR_DIGEST_TYPE_STRING, "Hash type is not valid, digest type: %u.",
                     static_cast<unsigned>(digest_type));
        return PELLAX_ERR_DIGEST_PARAM;
    }
    if (length != 2 * bytes) {
        PX_LOG_ERROR(plt, PELLAX_ERR_DIGEST_LENGTH, "Digest data length is not right");
        return PELLAX_ERR_DIGEST_LENGTH;
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE verify_file_digest(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_IOBUF *stream,
                                     const PX_BYTE *digest, PX_UINT32 digest_length,
                                     int digest_type, int *outcome) {
    // A null table returns without logging, because logging needs its platform functions.
    if (funcs == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    if (stream == nullptr || digest == nullptr || outcome == nullptr) {
        PX_LOG_ERROR(&funcs->plt, PELLAX_ERR_PARAM, "Parameter error.");
        return PELLAX_ERR_PARAM;
    }
    return digest_file::compare_stream_digest(funcs, stream, digest, digest_length, digest_type,
                                              outcome);
}

PELLAX_ERROR_CODE verify_handle_digest(const PELLAX_CALLBACK_FUNCS *funcs, void *handle,
                                       const PX_BYTE *digest, PX_UINT32 digest_length,
                                       int digest_type, int *outcome) {
    if (funcs == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    if (handle == nullptr || digest == nullptr || outcome == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM, "Parameter error.");
        // The handle is closed on the parameter-error path as well.
        if (handle != nullptr) {
            pellax_fclose(&plt->sys, handle);
        }
        return PELLAX_ERR_PARAM;
    }
    const PELLAX_ERROR_CODE rc = digest_file::compare_digest(
        funcs, digest, digest_length, digest_type, outcome,
        [&](auto &&update) { return pellax_feed_host_file(plt, kModule, handle, update); });
    pellax_fclose(&plt->sys, handle);
    return rc;
}

PELLAX_ERROR_CODE pellax_verify_digest_file_internal(const PELLAX_CALLBACK_FUNCS *funcs,
                                                     PELLAX_IOBUF *digest_stream,
                                                     const char *base_path, const char *separator,
                                                     int digest_type, int *result) {
    using namespace digest_file;
    if (funcs == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    if (digest_stream == nullptr || base_path == nullptr || separator == nullptr ||
        result == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_PARAM, "Parameter error.");
        return PELLAX_ERR_PARAM;
    }
    // Both counters start at 0, and the string lengths are taken once for the whole run.
    Run run{funcs,
            base_path,
            pellax_strlen(&plt->sys, base_path),
            separator,
            pellax_strlen(&plt->sys, separator),
            digest_type,
            0,
            0};
    // One limit for the whole run: after a cut line the reader refuses to go on (201).
    PX_UINT32 max_len = PELLAX_LINE_LIMIT;
    HostBlock<PX_BYTE> line(plt);
    // size and max_len are passed by address and carried from one read to the next.
    PX_UINT32 size = 0;
    for (;;) {
        PX_UINT32 len = 0;
        PELLAX_ERROR_CODE rc =
            fips_pellax_iobuf_read_line(plt, digest_stream, line.slot(), &len, &size, &max_len);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "pellax_iobuf_read_line error.");
            return rc;
        }
        // A read of zero octets ends the loop.
        if (len == 0) {
            break;
        }
        const Slice text = trim_line(reinterpret_cast<const char *>(line.get()), len);
        // A line holding only trimmed characters is skipped and counted neither way.
        if (text.len == 0) {
            continue;
        }
        rc = check_line(run, text);
        // A code that ends the run returns here; the counters are dropped and *result is left
        // untouched.
        if (rc != PELLAX_OK) {
            return rc;
        }
    }
    line.reset();
    PX_LOG_INFO(plt, PELLAX_OK, "Verify file digest, success count: 0x%08x, fail count: 0x%08x.",
                run.passed, run.failed);
    // If no line was counted, *result is left untouched.
    if (run.passed == 0 && run.failed == 0) {
        return PELLAX_ERR_NO_DIGEST_DATA;
    }
    // Example: 3 passed and 0 failed gives ALL_PASSED, 0 and 2 gives ALL_FAILED, and 1 and 1 gives
    // PARTIAL.
    if (run.passed == 0) {
        *result = DIGEST_RESULT_ALL_FAILED;
    } else if (run.failed == 0) {
        *result = DIGEST_RESULT_ALL_PASSED;
    } else {
        *result = DIGEST_RESULT_PARTIAL;
    }
    return PELLAX_OK;
}
