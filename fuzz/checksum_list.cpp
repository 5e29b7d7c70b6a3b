// A fuzzed signed checksum list, checked whole: its signature against the key ring of
// tests/data/checksums (loaded once), then its entries through hooks that open files only inside
// a copy of the fixture cases made once in a temporary folder. An input holding the octet 0xFF
// is a list (the octets before it) with a detached signature (those after it); any other input
// is a list alone, clear-signed or not signed at all. The seeds are the fixture lists, so a
// mutation that keeps a signed text reaches the entries of that case's folder.
//
// Besides the verdict's own checks: a good signature only over a text gpg signed for the
// fixtures; every report in range and in step with what open_entry was asked and answered; no
// unsafe name ever handed to open_entry; the summary's counts equal to the reports. The clear
// signature splitter and the line reader run on the list directly, with their own checks.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>

#include "checksum_list.h"
#include "cleartext.h"
#include "fuzz_host.h"
#include "pellax_crypto.h"
#include "pellax_list.h"
#include "pellax_vrf_internal.h"
#include "targets.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kSignatureMarker = 0xFF;
const char kSignatureLine[] = "-----BEGIN PGP SIGNATURE-----";

struct Fixture {
    PELLAX_LIST *ring = nullptr;
    std::string root;                         // the temporary folder, resolved
    std::string tree;                         // root/cases: a copy of every fixture case
    std::map<std::string, std::string> made;  // signed text -> its case's folder in the tree
};

std::string read_all(const std::string &path) {
    uint8_t *octets = nullptr;
    size_t size = 0;
    fuzz::read_file(path.c_str(), &octets, &size);
    std::string out(reinterpret_cast<const char *>(octets), size);
    std::free(octets);
    return out;
}

const PX_BYTE *bytes(const std::string &s) {
    return reinterpret_cast<const PX_BYTE *>(s.data());
}

// The text a clear-signed message's signer hashed; empty when it does not split.
std::string clear_text(const uint8_t *data, size_t size) {
    PELLAX_CLEARTEXT clear{};
    if (cleartext_split(fuzz::plt(), data, size, &clear) != PELLAX_OK) {
        return std::string();
    }
    std::string text(reinterpret_cast<const char *>(clear.text), clear.text_len);
    fuzz::plt()->sys.free(clear.text);
    return text;
}

std::string g_root;

void remove_root() {
    std::error_code ignored;
    fs::remove_all(g_root, ignored);
}

Fixture make_fixture() {
    Fixture f;
    const std::string data = NOTARIX_FUZZ_DATA "/checksums";
    const std::string keys = read_all(data + "/keys/ring.asc");
    fuzz::MemStream stream(bytes(keys), keys.size());
    fuzz::check(pellax_load_key(&fuzz::callbacks(), stream.get(), &f.ring) == PELLAX_OK &&
                    f.ring != nullptr,
                "fixed key ring did not load");

    std::string pattern = (fs::temp_directory_path() / "notarix-fuzz-XXXXXX").string();
    fuzz::check(mkdtemp(pattern.data()) != nullptr, "no temporary folder");
    char *real = realpath(pattern.c_str(), nullptr);
    fuzz::check(real != nullptr, "temporary folder not resolved");
    f.root = real;
    std::free(real);
    g_root = f.root;
    std::atexit(remove_root);
    f.tree = f.root + "/cases";
    std::error_code error;
    fs::copy(data + "/cases", f.tree, fs::copy_options::recursive, error);
    fuzz::check(!error, "fixture cases not copied");
    // A link out of a case's folder, in place of one of the files its list names as absent.
    std::ofstream(f.root + "/outside.txt") << "outside\n";
    fs::create_symlink("../../outside.txt", f.tree + "/nothing-present/image-arm64.iso", error);
    fuzz::check(!error, "link not made");

    // The lists whose signature gpgv holds good (expected.txt); first-found's good .asc is over
    // the same octets as several-signers' list.
    std::ifstream expected(data + "/expected.txt");
    std::string line;
    while (std::getline(expected, line)) {
        if (line.empty() || line[0] == '#' || line[0] == ' ') {
            continue;
        }
        char name[256], list[256], verdict[16];
        int status = 0;
        if (std::sscanf(line.c_str(), "%255s %255s %d %15s", name, list, &status, verdict) != 4 ||
            std::strcmp(verdict, "PASS") != 0) {
            continue;
        }
        const std::string octets = read_all(data + "/cases/" + name + "/" + list);
        const std::string text = cleartext_begins(bytes(octets), octets.size()) != 0
                                     ? clear_text(bytes(octets), octets.size())
                                     : octets;
        fuzz::check(!text.empty(), "a signed fixture list did not read");
        f.made.emplace(text, f.tree + "/" + name);
    }
    fuzz::check(f.made.size() >= 10, "signed fixture lists not found");
    return f;
}

// Static storage keeps the ring reachable to the end; the folder goes at exit.
const Fixture &fixture() {
    static const Fixture f = make_fixture();
    return f;
}

// Our own reading of a name that stays in the folder: not empty, not absolute, no drive letter,
// no ".." part between slashes or backslashes.
bool stays_inside(const char *name, size_t len) {
    if (len == 0 || name[0] == '/' || name[0] == '\\' ||
        (len >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))) {
        return false;
    }
    size_t start = 0;
    for (size_t i = 0; i <= len; ++i) {
        if (i == len || name[i] == '/' || name[i] == '\\') {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') {
                return false;
            }
            start = i + 1;
        }
    }
    return true;
}

bool known_digest(int type) {
    return type == PELLAX_HASH_MD5 || type == PELLAX_HASH_SHA1 || type == PELLAX_HASH_SHA224 ||
           type == PELLAX_HASH_SHA256 || type == PELLAX_HASH_SHA384 || type == PELLAX_HASH_SHA512;
}

PX_UINT32 digest_bytes(int type) {
    switch (type) {
        case PELLAX_HASH_MD5:
            return 16;
        case PELLAX_HASH_SHA1:
            return 20;
        case PELLAX_HASH_SHA224:
            return 28;
        case PELLAX_HASH_SHA256:
            return 32;
        case PELLAX_HASH_SHA384:
            return 48;
        case PELLAX_HASH_SHA512:
            return 64;
        default:
            return 0;
    }
}

// One run's hooks: open_entry answers from the case folder and remembers what it was asked,
// report_entry holds each report to it.
struct Run {
    std::string folder;  // resolved
    bool asked = false;
    std::string asked_name;
    int answer = -1;
    PX_UINT32 passed = 0, failed = 0, absent = 0;
    PX_UINT32 last_line = 0;
};

int open_entry(void *user, const char *name, void **handle) {
    Run &run = *static_cast<Run *>(user);
    fuzz::check(handle != nullptr && name != nullptr, "open_entry without a name or handle");
    fuzz::check(!run.asked, "open_entry twice for one entry");
    fuzz::check(stays_inside(name, std::strlen(name)), "an unsafe name reached open_entry");
    *handle = nullptr;
    run.asked = true;
    run.asked_name = name;
    const std::string path = run.folder + "/" + name;
    errno = ENAMETOOLONG;
    char *real = path.size() < PATH_MAX ? realpath(path.c_str(), nullptr) : nullptr;
    int answer = PELLAX_ENTRY_OPENED;
    if (real == nullptr) {
        answer =
            errno == ENOENT || errno == ENOTDIR ? PELLAX_ENTRY_NOT_THERE : PELLAX_ENTRY_UNREADABLE;
    } else {
        const std::string resolved = real;
        std::free(real);
        struct stat st {};
        if (resolved.compare(0, run.folder.size(), run.folder) != 0 ||
            (resolved.size() > run.folder.size() && resolved[run.folder.size()] != '/')) {
            answer = PELLAX_ENTRY_LEAVES;
        } else if (stat(resolved.c_str(), &st) != 0) {
            answer = PELLAX_ENTRY_UNREADABLE;
        } else if (!S_ISREG(st.st_mode)) {
            answer = PELLAX_ENTRY_NOT_REGULAR;
        } else {
            // Through the host's slot, which opens nothing outside the tree and counts it open.
            *handle = fuzz::plt()->sys.fopen(resolved.c_str(), "rb");
            answer = *handle != nullptr ? PELLAX_ENTRY_OPENED : PELLAX_ENTRY_UNREADABLE;
        }
    }
    run.answer = answer;
    return answer;
}

// The cause an entry must carry after open_entry gave this answer (the digest decides OPENED).
int cause_for_answer(int answer) {
    switch (answer) {
        case PELLAX_ENTRY_NOT_THERE:
            return PELLAX_CAUSE_ABSENT;
        case PELLAX_ENTRY_NOT_REGULAR:
            return PELLAX_CAUSE_NOT_REGULAR;
        case PELLAX_ENTRY_LEAVES:
            return PELLAX_CAUSE_LEAVES_FOLDER;
        default:
            return PELLAX_CAUSE_UNREADABLE;
    }
}

void report_entry(void *user, const PELLAX_CHECKSUM_ENTRY *entry) {
    Run &run = *static_cast<Run *>(user);
    fuzz::check(entry != nullptr && entry->size == sizeof *entry, "entry without its size");
    fuzz::check(entry->outcome == PELLAX_ENTRY_PASSED || entry->outcome == PELLAX_ENTRY_FAILED ||
                    entry->outcome == PELLAX_ENTRY_ABSENT,
                "entry outcome out of range");
    fuzz::check(entry->cause >= 0 && entry->cause < PELLAX_CAUSE_COUNT, "entry cause out of range");
    fuzz::check((entry->cause == PELLAX_CAUSE_NONE) == (entry->outcome == PELLAX_ENTRY_PASSED),
                "an entry cause that does not fit its outcome");
    fuzz::check((entry->cause == PELLAX_CAUSE_ABSENT) == (entry->outcome == PELLAX_ENTRY_ABSENT),
                "an absent entry without its cause");
    fuzz::check(entry->name != nullptr && entry->name[entry->name_len] == '\0' &&
                    std::memchr(entry->name, 0, entry->name_len) == nullptr,
                "entry name not terminated at its length");
    fuzz::check(entry->line > run.last_line, "entries out of line order");
    run.last_line = entry->line;
    if (entry->outcome == PELLAX_ENTRY_PASSED) {
        fuzz::check(known_digest(entry->digest_type), "a passed entry of an unknown digest type");
    }
    // Refused names and lines that are no entry are never looked for; everything else was.
    const bool looked_for =
        entry->cause != PELLAX_CAUSE_UNSAFE_NAME && entry->cause != PELLAX_CAUSE_NOT_AN_ENTRY;
    fuzz::check(run.asked == looked_for, "open_entry and the report disagree on the lookup");
    if (entry->cause == PELLAX_CAUSE_UNSAFE_NAME) {
        fuzz::check(!stays_inside(entry->name, entry->name_len), "a safe name refused");
    }
    if (looked_for) {
        fuzz::check(run.asked_name == std::string(entry->name, entry->name_len),
                    "the report names another file than open_entry was asked for");
        if (run.answer == PELLAX_ENTRY_OPENED) {
            fuzz::check(entry->outcome == PELLAX_ENTRY_PASSED ||
                            entry->cause == PELLAX_CAUSE_DIGEST_MISMATCH ||
                            entry->cause == PELLAX_CAUSE_UNREADABLE,
                        "an opened file's entry with a cause of a file not opened");
        } else {
            fuzz::check(entry->cause == cause_for_answer(run.answer),
                        "an entry's cause is not what open_entry answered");
        }
    }
    run.asked = false;
    PX_UINT32 &counter = entry->outcome == PELLAX_ENTRY_PASSED   ? run.passed
                         : entry->outcome == PELLAX_ENTRY_ABSENT ? run.absent
                                                                 : run.failed;
    ++counter;
}

// The splitter on its own: the text within bounds and as its signer hashed it (no blank before
// a line end, none at the end), the armor a tail of the input that begins with its first line.
void check_split(const uint8_t *data, size_t size) {
    PELLAX_CLEARTEXT clear{};
    clear.text_len = 99;
    const PELLAX_ERROR_CODE rc = cleartext_split(fuzz::plt(), data, size, &clear);
    if (rc != PELLAX_OK) {
        fuzz::check(rc == PELLAX_ERR_CLEARSIGN || rc == PELLAX_ERR_ALLOC,
                    "clear-signed split failed with an unexpected code");
        fuzz::check(clear.text == nullptr && clear.text_len == 0 && clear.armor == nullptr,
                    "a failed split left output");
        return;
    }
    fuzz::check(cleartext_begins(data, size) == 1, "split a message that does not begin as one");
    fuzz::check(clear.armor != nullptr && clear.armor >= data && clear.armor <= data + size &&
                    clear.armor_len == static_cast<PX_ULONG>(data + size - clear.armor),
                "armor not the input's tail");
    fuzz::check(clear.armor_len >= sizeof kSignatureLine - 1 &&
                    std::memcmp(clear.armor, kSignatureLine, sizeof kSignatureLine - 1) == 0,
                "armor does not begin with the signature's first line");
    // Each line feed before the armor may become CR LF: the text may outgrow the message.
    const PX_ULONG before_armor = static_cast<PX_ULONG>(clear.armor - data);
    const PX_ULONG feeds = static_cast<PX_ULONG>(std::count(data, clear.armor, '\n'));
    fuzz::check(
        clear.text_len <= before_armor + feeds && (clear.text == nullptr) == (clear.text_len == 0),
        "signed text length out of bounds");
    const PX_BYTE *t = clear.text;
    const auto blank = [](PX_BYTE c) { return c == ' ' || c == '\t' || c == '\r'; };
    for (PX_ULONG i = 0; i < clear.text_len; ++i) {
        if (t[i] == '\n') {
            fuzz::check(i > 0 && t[i - 1] == '\r', "a line feed without its CR in the signed text");
            fuzz::check(i < 2 || !blank(t[i - 2]),
                        "blank left before a line end of the signed text");
        }
    }
    fuzz::check(clear.text_len == 0 || !blank(t[clear.text_len - 1]),
                "blank left at the end of the signed text");
    fuzz::plt()->sys.free(clear.text);
}

// The line reader on every line of the list.
void check_lines(const uint8_t *data, size_t size) {
    const char *chars = reinterpret_cast<const char *>(data);
    for (size_t at = 0; at < size;) {
        const char *end = static_cast<const char *>(std::memchr(chars + at, '\n', size - at));
        const size_t len = end != nullptr ? static_cast<size_t>(end - (chars + at)) : size - at;
        CHECKSUM_LINE line{};
        const PELLAX_ERROR_CODE rc = checksum_parse_line(fuzz::plt(), chars + at, len, &line);
        at += len + 1;
        fuzz::check(rc == PELLAX_OK || rc == PELLAX_ERR_ALLOC, "line reader failed");
        if (rc != PELLAX_OK) {
            continue;
        }
        fuzz::check(line.kind == CHECKSUM_LINE_SKIP || line.kind == CHECKSUM_LINE_ENTRY ||
                        line.kind == CHECKSUM_LINE_BAD,
                    "line kind out of range");
        if (line.kind != CHECKSUM_LINE_ENTRY) {
            fuzz::check(line.name == nullptr, "a name for a line that is no entry");
            continue;
        }
        fuzz::check(
            known_digest(line.digest_type) && line.digest_len == digest_bytes(line.digest_type),
            "an entry's digest length does not fit its type");
        fuzz::check(line.name != nullptr && line.name_len > 0 && line.name_len <= len &&
                        std::strlen(line.name) == line.name_len,
                    "an entry's name not terminated at its length");
        if (checksum_name_is_safe(line.name, line.name_len) != 0) {
            fuzz::check(stays_inside(line.name, line.name_len), "an unsafe name taken as safe");
        }
        fuzz::plt()->sys.free(line.name);
    }
}

}  // namespace

int fuzz_checksum_list(const uint8_t *data, size_t size) {
    const Fixture &fx = fixture();
    fuzz::set_file_root(fx.tree.c_str());
    fuzz::begin_input();

    const uint8_t *marker =
        size != 0 ? static_cast<const uint8_t *>(std::memchr(data, kSignatureMarker, size))
                  : nullptr;
    const size_t list_len = marker != nullptr ? static_cast<size_t>(marker - data) : size;
    check_split(data, list_len);
    check_lines(data, list_len);

    // What a good signature would cover, and so the folder its entries are looked for in.
    const bool clear = cleartext_begins(data, list_len) != 0;
    const std::string covered = marker != nullptr
                                    ? std::string(reinterpret_cast<const char *>(data), list_len)
                                : clear ? clear_text(data, list_len)
                                        : std::string();
    const auto signed_text = fx.made.find(covered);
    Run run;
    run.folder = signed_text != fx.made.end() ? signed_text->second : fx.tree;

    PELLAX_CHECKSUM_HOOKS hooks{};
    hooks.size = sizeof hooks;
    hooks.user = &run;
    hooks.open_entry = open_entry;
    hooks.report_entry = report_entry;
    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    verdict.result = 7;
    PELLAX_CHECKSUM_SUMMARY summary{};
    summary.size = sizeof summary;
    summary.passed = 1234;
    PELLAX_ERROR_CODE rc;
    {
        fuzz::MemStream list(data, list_len);
        if (marker != nullptr) {
            fuzz::MemStream signature(marker + 1, size - list_len - 1);
            rc = checksum_list_verify(&fuzz::callbacks(), fx.ring, nullptr, list.get(),
                                      signature.get(), &hooks, &verdict, &summary);
        } else {
            rc = checksum_list_verify(&fuzz::callbacks(), fx.ring, nullptr, list.get(), nullptr,
                                      &hooks, &verdict, &summary);
        }
    }

    fuzz::check(verdict.result == 0 || verdict.result == 1, "verdict out of range");
    fuzz::check((verdict.result == 1) == (verdict.cause == PELLAX_CAUSE_NONE) || rc != PELLAX_OK,
                "a cause that does not fit the verdict");
    fuzz::check(summary.size == sizeof summary, "summary size tag lost");
    if (verdict.result == 1) {
        fuzz::check(verdict.fingerprint != nullptr && fuzz::in_ring(fx.ring, verdict.fingerprint),
                    "a good verdict without the signer's fingerprint");
        fuzz::check(signed_text != fx.made.end(), "a list gpg never signed verified good");
    } else {
        fuzz::check(verdict.fingerprint == nullptr, "a fingerprint without a good verdict");
        fuzz::check(run.passed + run.failed + run.absent == 0,
                    "entries checked without a good signature");
    }
    fuzz::check(!run.asked, "open_entry asked for an entry never reported");
    if (rc == PELLAX_OK) {
        fuzz::check(summary.passed == run.passed && summary.failed == run.failed &&
                        summary.absent == run.absent,
                    "summary counts differ from the reports");
        if (verdict.result == 1) {
            fuzz::check(summary.clear_signed == (clear ? 1 : 0), "clear-signed flag wrong");
            const int cause = run.passed + run.failed > 0 ? PELLAX_CAUSE_NONE
                              : run.absent > 0            ? PELLAX_CAUSE_NOTHING_PRESENT
                                                          : PELLAX_CAUSE_EMPTY_LIST;
            fuzz::check(summary.cause == cause, "summary cause does not fit the counts");
        }
    }
    fuzz::end_input();
    fuzz::set_file_root(nullptr);
    return 0;
}
