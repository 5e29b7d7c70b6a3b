/*
 * Serves the fuzz targets as their host: one callback table, built once, whose allocations are
 * counted and capped, whose files open only below a set root, whose clock is fixed and whose log
 * callback reads every message through. begin_input zeroes the block and open-file counters that
 * host_malloc, host_free, host_fopen and host_fclose keep, and end_input demands both be back at
 * zero, so a target brackets each input with them. Any failed check prints the input's label and
 * aborts. The rest are helpers: reading a fixture whole, walking packets through the armor or
 * keybox filter, wrapping bytes in a stream, and finding a fingerprint in a key ring.
 */
#include "fuzz_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "armor_filter.h"
#include "free_packet.h"
#include "keybox_filter.h"
#include "memcpy_s.h"
#include "memmove_s.h"
#include "memset_s.h"
#include "openssl_callback.h"
#include "parse.h"
#include "plain_slots.h"
#include "strcpy_s.h"
#include "vsnprintf_s.h"

namespace fuzz {
namespace {

// Live counts since the last begin_input; only end_input judges them.
long g_live_blocks = 0;
long g_open_files = 0;
const char *g_label = "";
std::string g_file_root;
bool g_files_allowed = false;

// Asks above kAllocCap abort instead of failing softly; a zero-byte ask still gets a one-byte
// block, so each success is counted once and freed once.
void *host_malloc(PX_ULONG size) {
    if (size > kAllocCap) {
        std::fprintf(stderr, "fuzz host: allocation of %lu bytes\n", size);
        fail("allocation above the cap");
    }
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        ++g_live_blocks;
    }
    return p;
}

// Null is skipped, matching host_malloc, which counts only blocks it handed out.
void host_free(void *p) {
    if (p != nullptr) {
        --g_live_blocks;
        std::free(p);
    }
}

int host_memset_s(void *dest, PX_ULONG dest_size, int value, PX_ULONG count) {
    return memset_s(dest, dest_size, value, count);
}
int host_memmove_s(void *dest, PX_ULONG dest_size, const void *src, PX_ULONG count) {
    return memmove_s(dest, dest_size, src, count);
}
int host_memcpy_s(void *dest, PX_ULONG dest_size, const void *src, PX_ULONG count) {
    return memcpy_s(dest, dest_size, src, count);
}
int host_strcpy_s(char *dest, PX_ULONG dest_size, const char *src) {
    return strcpy_s(dest, dest_size, src);
}
int host_vsnprintf_s(char *dest, PX_ULONG dest_size, PX_ULONG count, const char *format,
                     va_list args) {
    return vsnprintf_s(dest, dest_size, count, format, args);
}

// Only paths below the root, with no ".." step out of it: a fuzzed digest file names files.
bool allowed_path(const char *path) {
    // After set_file_root(nullptr) every open is refused.
    if (!g_files_allowed) {
        return false;
    }
    const std::string p(path);
    // The prefix test alone would pass "/tmp/rootX" for root "/tmp/root"; the next character must
    // be a slash, or the path must end there.
    if (p.compare(0, g_file_root.size(), g_file_root) != 0 ||
        (p.size() > g_file_root.size() && p[g_file_root.size()] != '/')) {
        return false;
    }
    // Checks each step after the root; for root "/r" and path "/r/a/../b": at=2 gives step "a",
    // at=4 gives "..", so it is refused.
    for (size_t at = g_file_root.size(); at < p.size();) {
        const size_t next = p.find('/', at + 1);
        const std::string step = p.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        if (step == "..") {
            return false;
        }
        at = next == std::string::npos ? p.size() : next;
    }
    return true;
}

void *host_fopen(const char *path, const char *mode) {
    if (!allowed_path(path)) {
        return nullptr;
    }
    FILE *f = plain_fopen_file(path, mode);
    if (f != nullptr) {
        ++g_open_files;
    }
    return f;
}
int host_fclose(void *handle) {
    --g_open_files;
    return std::fclose(static_cast<FILE *>(handle));
}
int64_t host_utc_time() {
    return kClock;
}

// Reads every line to its end, so that an unterminated or freed message shows under ASan.
void host_log(PELLAX_LOG_TYPE, const char *file, int, PX_ULONG, int64_t, int, const char *message) {
    volatile size_t sink = std::strlen(file) + std::strlen(message);
    (void)sink;
}

// The plain table is copied first, so only the slots named below change; OpenSSL setup and the
// library's initialisation must both succeed or the run aborts.
PELLAX_CALLBACK_FUNCS make_callbacks() {
    PELLAX_CALLBACK_FUNCS f{};
    f.size = sizeof f;
    f.plt.size = sizeof f.plt;
    // The C library behind the other slots; the bounded ones are the Linux program's own.
    PELLAX_SYS_API &s = f.plt.sys;
    s = plain_sys_api();
    s.malloc = host_malloc;
    s.free = host_free;
    s.memset_s = host_memset_s;
    s.memmove_s = host_memmove_s;
    s.memcpy_s = host_memcpy_s;
    s.strcpy_s = host_strcpy_s;
    s.vsnprintf_s = host_vsnprintf_s;
    s.fopen = host_fopen;
    s.fclose = host_fclose;
    s.get_utc_time = host_utc_time;
    f.plt.log_callback = host_log;
    openssl_fill_callbacks(&f);
    if (openssl_library_init() != 1 || pellax_old_library_initialize(&s) != 0) {
        fail("host setup");
    }
    return f;
}

}  // namespace

// Built on the first call and kept for the process.
const PELLAX_CALLBACK_FUNCS &callbacks() {
    static const PELLAX_CALLBACK_FUNCS funcs = make_callbacks();
    return funcs;
}

void set_input_label(const char *label) {
    g_label = label != nullptr ? label : "";
}

void set_file_root(const char *dir) {
    g_files_allowed = dir != nullptr;
    g_file_root = dir != nullptr ? dir : "";
}

// Setup runs before the counters are zeroed, so whatever it counted is never charged to an input.
void begin_input() {
    (void)callbacks();
    g_live_blocks = 0;
    g_open_files = 0;
}

void end_input() {
    check(g_live_blocks == 0, "host blocks left allocated");
    check(g_open_files == 0, "files left open");
}

// The label is appended only when one was set.
void fail(const char *what) {
    std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, *g_label != '\0' ? ", input: " : "",
                 g_label);
    std::abort();
}

// The keybox filter is tried only for key files; otherwise a first octet the library calls armored
// opens the armor filter, and binary input is read from base directly.
void each_packet(const uint8_t *data, size_t size,
                 void (*visit)(const PELLAX_PACKET &packet, void *user), void *user,
                 bool key_file) {
    const PELLAX_PLT_FUNCS *p = plt();
    MemStream base(data, size);
    PELLAX_IOBUF *armored = nullptr;
    if (key_file && size != 0 && pellax_check_data_is_keybox(data[0]) != 0) {
        if (pellax_open_keybox_filter(p, base.get(), &armored) != PELLAX_OK) {
            fail("keybox filter did not open");
        }
    } else if (size != 0 && pellax_check_data_is_armored(p, data[0]) != 0 &&
               pellax_open_armor_filter(p, base.get(), &armored) != PELLAX_OK) {
        fail("armor filter did not open");
    }
    PELLAX_IOBUF *stream = armored != nullptr ? armored : base.get();
    for (;;) {
        PELLAX_PACKET packet{0, nullptr};
        int end = 0;
        const PELLAX_ERROR_CODE rc = parse_packet(p, stream, &packet, &end);
        if (rc == PELLAX_OK && end == 0) {
            visit(packet, user);
        }
        // Freed on every pass, including the failing or final one, before the loop decides to
        // stop.
        free_packet(p, &packet);
        if (rc != PELLAX_OK || end != 0) {
            break;
        }
    }
    fips_pellax_iobuf_free(p, armored);
}

// Reads in 4096-byte blocks; the caller frees with std::free, and the extra byte gives an empty
// file a block too.
void read_file(const char *path, uint8_t **data, size_t *size) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "fuzz host: cannot read %s\n", path);
        fail("fixture missing");
    }
    std::string bytes;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) != 0;) {
        bytes.append(block, n);
    }
    std::fclose(f);
    *size = bytes.size();
    *data = static_cast<uint8_t *>(std::malloc(bytes.size() + 1));
    check(*data != nullptr, "no memory");
    std::memcpy(*data, bytes.data(), bytes.size());
}

MemStream::MemStream(const uint8_t *data, size_t size, PX_UINT32 chunk)
    : ::MemStream(fuzz::plt(), std::string(reinterpret_cast<const char *>(data), size), chunk) {
    // rc is the base stream's setup result.
    if (rc != PELLAX_OK) {
        fail("memory stream");
    }
}

// Compares pointers, not bytes: an equal fingerprint held elsewhere is not found, and only primary
// public key packets are looked at.
bool in_ring(const PELLAX_LIST *ring, const PX_BYTE *fingerprint) {
    for (const PELLAX_LIST_NODE *node = ring->head; node != nullptr; node = node->next) {
        const PELLAX_PACKET *packet = static_cast<const PELLAX_PACKET *>(node->data);
        if (packet->pkttype == PKT_PUBLIC_KEY &&
            static_cast<const PELLAX_PUBLIC_KEY *>(packet->data)->fingerprint == fingerprint) {
            return true;
        }
    }
    return false;
}

}  // namespace fuzz
