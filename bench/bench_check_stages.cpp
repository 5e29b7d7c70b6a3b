// Where the time of one small file's check goes, as `notarix -d` checks every file of a tree: a
// signed file and its detached signature verified again and again through the front-end table,
// with every host file service and provider callback timed by the stage it serves. Parsing the
// signature and finding its key happen inside the library: they are timed alone, over the same
// signature bytes and key ring. What is left is the library's own work (streams, records, the
// verdict). A second series writes every log line through a log callback, as -l does: the
// difference is the logging. Every time is the thread's processor time, which a busy machine
// does not stretch; the cost of reading that clock at each timed slot is measured first and
// taken off.
//
//   bench_check_stages <key file> <signed file> <signature> [checks, default 2000]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench_host.h"
#include "free_packet.h"
#include "mem_filter.h"
#include "openssl_callback.h"
#include "packet_walk.h"
#include "parse.h"
#include "pellax_vrf_ctx.h"
#include "pellax_vrf_old.h"
#if __has_include("keyring_index.h")
#include "keyring_index.h"
#define BENCH_KEYRING_INDEX 1
#endif

namespace {

// Processor seconds of this thread.
double cpu_now() {
    struct timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The stages timed at the slots they pass through.
enum Stage { kReading, kStart, kHashing, kCheck, kSlotStages };

struct Spent {
    double seconds = 0;
    unsigned long calls = 0;
};
Spent g_spent[kSlotStages];
unsigned long g_allocations = 0;
PELLAX_SYS_API g_host;  // the services the timed slots hand on to

struct Timer {
    Stage stage;
    double start = cpu_now();
    ~Timer() {
        g_spent[stage].seconds += cpu_now() - start;
        ++g_spent[stage].calls;
    }
};

void *t_malloc(PX_ULONG n) {
    ++g_allocations;
    return g_host.malloc(n);
}
void *t_fopen(const char *path, const char *mode) {
    Timer t{kReading};
    return g_host.fopen(path, mode);
}
PX_ULONG t_fread(void *block, PX_ULONG n, void *file) {
    Timer t{kReading};
    return g_host.fread(block, n, file);
}
int t_fclose(void *file) {
    Timer t{kReading};
    return g_host.fclose(file);
}

PELLAX_ERROR_CODE t_md_ctx_create(void **ctx) {
    Timer t{kHashing};
    return openssl_md_ctx_create(ctx);
}
PELLAX_ERROR_CODE t_md_init(void *ctx, int algorithm) {
    Timer t{kHashing};
    return openssl_md_init(ctx, algorithm);
}
PELLAX_ERROR_CODE t_md_update(void *ctx, const PX_BYTE *data, PX_UINT32 length) {
    Timer t{kHashing};
    return openssl_md_update(ctx, data, length);
}
PELLAX_ERROR_CODE t_md_final(void *ctx, PX_BYTE *out, PX_UINT32 *length) {
    Timer t{kHashing};
    return openssl_md_final(ctx, out, length);
}
void t_md_ctx_destory(void *ctx) {
    Timer t{kHashing};
    openssl_md_ctx_destory(ctx);
}

PELLAX_ERROR_CODE t_vrf_ctx_create(void **ctx) {
    Timer t{kStart};
    return openssl_vrf_ctx_create(ctx);
}
PELLAX_ERROR_CODE t_vrf_init(void *ctx, const PELLAX_BIGINT *e, const PELLAX_BIGINT *n,
                             int algorithm) {
    Timer t{kStart};
    return openssl_vrf_init(ctx, e, n, algorithm);
}
PELLAX_ERROR_CODE t_vrf_update(void *ctx, const PX_BYTE *data, PX_UINT32 length) {
    Timer t{kHashing};
    return openssl_vrf_update(ctx, data, length);
}
PELLAX_ERROR_CODE t_vrf_final(void *ctx, const PX_BYTE *signature, PX_UINT32 length, int *verdict) {
    Timer t{kCheck};
    return openssl_vrf_final(ctx, signature, length, verdict);
}
void t_vrf_ctx_destory(void *ctx) {
    Timer t{kStart};
    openssl_vrf_ctx_destory(ctx);
}

PELLAX_ERROR_CODE t_pk_ctx_create(void **ctx) {
    Timer t{kStart};
    return openssl_pk_ctx_create(ctx);
}
PELLAX_ERROR_CODE t_pk_init(void *ctx, const PELLAX_PK_KEY *key, int algorithm) {
    Timer t{kStart};
    return openssl_pk_init(ctx, key, algorithm);
}
PELLAX_ERROR_CODE t_pk_update(void *ctx, const PX_BYTE *data, PX_UINT32 length) {
    Timer t{kHashing};
    return openssl_pk_update(ctx, data, length);
}
PELLAX_ERROR_CODE t_pk_final(void *ctx, const PX_BYTE *r, PX_UINT32 r_len, const PX_BYTE *s,
                             PX_UINT32 s_len, int *verdict) {
    Timer t{kCheck};
    return openssl_pk_final(ctx, r, r_len, s, s_len, verdict);
}
void t_pk_ctx_destory(void *ctx) {
    Timer t{kStart};
    openssl_pk_ctx_destory(ctx);
}

// Every line as the Linux program's -l writes it: local time, level, thread, place, message.
FILE *g_log = nullptr;
unsigned long g_log_lines = 0;
void log_line(PELLAX_LOG_TYPE level, const char *file, int line, PX_ULONG thread, int64_t when, int,
              const char *message) {
    const time_t at = static_cast<time_t>(when);
    struct tm local {};
    char time_text[64];
    if (localtime_r(&at, &local) == nullptr || asctime_r(&local, time_text) == nullptr) {
        return;
    }
    char text[2048];
    const int n = std::snprintf(text, sizeof text, "\r\n[%s]:[%d]:[%lu]:[%s:%d]:%s", time_text,
                                static_cast<int>(level), static_cast<unsigned long>(thread),
                                file != nullptr ? file : "", line, message);
    if (n > 0) {
        std::fwrite(text, 1, static_cast<size_t>(n) < sizeof text ? n : sizeof text - 1, g_log);
    }
    ++g_log_lines;
}

// The library set up as a front end does; timed: through the timing slots above.
PELLAX_VERIFY_FUNCS set_up(bool timed, bool logged) {
    g_host = bench_sys_api();
    PELLAX_SYS_API s = g_host;
    if (timed) {
        s.malloc = t_malloc;
        s.fopen = t_fopen;
        s.fread = t_fread;
        s.fclose = t_fclose;
    }
    PELLAX_VERIFY_FUNCS t{};
    bool ok = pellax_old_library_initialize(&s) == 0 && pellax_initialize_verify_funcs(&t) == 0;
    if (timed) {
        ok = ok &&
             t.set_md_callback(t_md_ctx_create, t_md_init, t_md_update, t_md_final,
                               t_md_ctx_destory) == 0 &&
             t.set_vrf_callback(t_vrf_ctx_create, t_vrf_init, t_vrf_update, t_vrf_final,
                                t_vrf_ctx_destory) == 0 &&
             pellax_set_pk_callback(t_pk_ctx_create, t_pk_init, t_pk_update, t_pk_final,
                                    t_pk_ctx_destory) == 0;
    } else {
        ok = ok &&
             t.set_md_callback(openssl_md_ctx_create, openssl_md_init, openssl_md_update,
                               openssl_md_final, openssl_md_ctx_destory) == 0 &&
             t.set_vrf_callback(openssl_vrf_ctx_create, openssl_vrf_init, openssl_vrf_update,
                                openssl_vrf_final, openssl_vrf_ctx_destory) == 0 &&
             pellax_set_pk_callback(openssl_pk_ctx_create, openssl_pk_init, openssl_pk_update,
                                    openssl_pk_final, openssl_pk_ctx_destory) == 0;
    }
    if (!ok) {
        std::fprintf(stderr, "set-up failed\n");
        std::exit(2);
    }
    t.set_log_callback(logged ? log_line : nullptr);
    return t;
}

struct Args {
    const char *keys;
    const char *data;
    const char *signature;
    int checks;
};

double micros(double seconds, double per) {
    return seconds * 1e6 / per;
}

// Microseconds per check of a series of checks, after a few untimed ones; the slot tallies
// then hold the series alone.
double series(const Args &a, bool timed, bool logged) {
    PELLAX_VERIFY_FUNCS t = set_up(timed, logged);
    PELLAX_VRF_CTX *ctx = nullptr;
    if (t.vrf_ctx_create(&ctx) != 0 || t.verify_initialize(ctx, a.keys) != 0) {
        std::fprintf(stderr, "loading %s failed\n", a.keys);
        std::exit(2);
    }
    const auto check = [&] {
        PELLAX_VERDICT verdict{};
        verdict.size = sizeof verdict;
        if (pellax_verify_detached(ctx, a.data, a.signature, &verdict) != 0 ||
            verdict.result != 1) {
            std::fprintf(stderr, "%s does not verify\n", a.signature);
            std::exit(1);
        }
    };
    for (int i = 0; i < 20; ++i) {
        check();
    }
    for (Spent &s : g_spent) {
        s = Spent{};
    }
    g_allocations = 0;
    g_log_lines = 0;
    const double start = cpu_now();
    for (int i = 0; i < a.checks; ++i) {
        check();
    }
    const double per_check = micros(cpu_now() - start, a.checks);
    t.vrf_ctx_free(ctx);
    return per_check;
}

std::vector<PX_BYTE> file_bytes(const char *path) {
    std::vector<PX_BYTE> bytes;
    if (FILE *f = std::fopen(path, "rb")) {
        PX_BYTE block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) {
            bytes.insert(bytes.end(), block, block + n);
        }
        std::fclose(f);
    }
    return bytes;
}

// Parses every packet of the signature bytes from memory; the key id of the last signature.
bool parse_all(const PELLAX_PLT_FUNCS *plt, const std::vector<PX_BYTE> &bytes, PX_UINT32 id[2]) {
    PELLAX_MEMFILTER_CTX mem{};
    PELLAX_IOBUF *stream = nullptr;
    if (pellax_open_mem_filter(plt, bytes.data(), bytes.size(), &mem, &stream) != 0) {
        return false;
    }
    bool ok = true;
    for (;;) {
        PELLAX_PACKET packet = {0, nullptr};
        int end = 0;
        ok = parse_signature_file_packet(plt, stream, &packet, &end) == 0;
        if (ok && end == 0 && packet.pkttype == PKT_SIGNATURE && packet.data != nullptr) {
            const PELLAX_SIGNATURE *sig = static_cast<const PELLAX_SIGNATURE *>(packet.data);
            id[0] = sig->keyid[0];
            id[1] = sig->keyid[1];
        }
        free_packet(plt, &packet);
        if (!ok || end != 0) {
            break;
        }
    }
    fips_pellax_iobuf_free(plt, stream);
    return ok;
}

// Finds the key with key id id in the ring as the library does: through the ring's index where
// it keeps one, else by a walk over its keys.
bool find_key(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_LIST *ring, const PX_UINT32 id[2]) {
    PX_UINT32 key_id[2] = {0, 0};
#ifdef BENCH_KEYRING_INDEX
    if (KeyringIndex *index = pellax_keyring_index(ring)) {
        const KeyringRange found = pellax_keyring_index_find(index, id);
        for (KeyringEntry *e = pellax_keyring_index_standing(found.first, found.end);
             e != found.end; e = pellax_keyring_index_standing(e + 1, found.end)) {
            if (keyid_from_pk(funcs, e->key, key_id) == 0 && key_id[0] == id[0] &&
                key_id[1] == id[1]) {
                return true;
            }
        }
        return false;
    }
#endif
    PacketWalk walk(&funcs->plt);
    PELLAX_ERROR_CODE rc = walk.start(ring);
    for (PELLAX_PACKET *p = rc == 0 ? walk.next(&rc) : nullptr; p != nullptr; p = walk.next(&rc)) {
        if ((p->pkttype == PKT_PUBLIC_KEY || p->pkttype == PKT_PUBLIC_SUBKEY) &&
            keyid_from_pk(funcs, static_cast<PELLAX_PUBLIC_KEY *>(p->data), key_id) == 0 &&
            key_id[0] == id[0] && key_id[1] == id[1]) {
            return true;
        }
    }
    return false;
}

// Microseconds of parsing the signature and of finding its key, each timed alone.
void inside_stages(const Args &a, double *parsing, double *lookup) {
    PELLAX_VERIFY_FUNCS t = set_up(false, false);
    PELLAX_VRF_CTX *ctx = nullptr;
    if (t.vrf_ctx_create(&ctx) != 0 || t.verify_initialize(ctx, a.keys) != 0) {
        std::exit(2);
    }
    const PELLAX_CALLBACK_FUNCS *funcs = &ctx->funcs;
    const std::vector<PX_BYTE> bytes = file_bytes(a.signature);
    PX_UINT32 id[2] = {0, 0};
    if (!parse_all(&funcs->plt, bytes, id) || !find_key(funcs, ctx->keyring, id)) {
        std::fprintf(stderr, "%s does not parse, or its key is not in %s\n", a.signature, a.keys);
        std::exit(1);
    }
    double start = cpu_now();
    for (int i = 0; i < a.checks; ++i) {
        parse_all(&funcs->plt, bytes, id);
    }
    *parsing = micros(cpu_now() - start, a.checks);
    start = cpu_now();
    for (int i = 0; i < a.checks; ++i) {
        find_key(funcs, ctx->keyring, id);
    }
    *lookup = micros(cpu_now() - start, a.checks);
    t.vrf_ctx_free(ctx);
}

// What one timed slot adds by itself: the clock time inside its interval (counted in its stage)
// and in all (the timed series' extra), in seconds.
void clock_cost(double *inside, double *all) {
    constexpr int kTimes = 100000;
    g_spent[kReading] = Spent{};
    const double start = cpu_now();
    for (int i = 0; i < kTimes; ++i) {
        Timer t{kReading};
    }
    *all = (cpu_now() - start) / kTimes;
    *inside = g_spent[kReading].seconds / kTimes;
    g_spent[kReading] = Spent{};
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s <key file> <signed file> <signature> [checks]\n", argv[0]);
        return 2;
    }
    const Args a{argv[1], argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 2000};
    if (a.checks <= 0) {
        return 2;
    }
    openssl_library_init();
    // The stdio buffer the Linux program gives each file.
    g_stdio_buffer = 64 * 1024;
    g_log = std::fopen("/dev/null", "wb");
    if (g_log == nullptr) {
        return 2;
    }

    double inside = 0, all = 0;
    clock_cost(&inside, &all);
    const double plain = series(a, false, false);
    const double logged = series(a, false, true) - plain;
    const unsigned long lines = g_log_lines;
    const double timed = series(a, true, false);
    Spent slots[kSlotStages];
    std::memcpy(slots, g_spent, sizeof slots);
    const unsigned long allocations = g_allocations;
    double parsing = 0, lookup = 0;
    inside_stages(a, &parsing, &lookup);
    std::fclose(g_log);

    const auto slot = [&](Stage s) {
        return micros(slots[s].seconds - inside * static_cast<double>(slots[s].calls), a.checks);
    };
    const auto calls = [&](Stage s) {
        static char text[64];
        std::snprintf(text, sizeof text, "%.1f calls", double(slots[s].calls) / a.checks);
        return text;
    };
    unsigned long timed_calls = 0;
    for (const Spent &s : slots) {
        timed_calls += s.calls;
    }
    // The timed series without its clock readings.
    const double total = timed - micros(all * static_cast<double>(timed_calls), a.checks);
    double own = total - parsing - lookup;
    for (int s = 0; s < kSlotStages; ++s) {
        own -= slot(static_cast<Stage>(s));
    }
    const auto row = [&](const char *stage, double us, const char *how) {
        std::printf("  %-34s %8.2f %6.1f%%  %s\n", stage, us, 100 * us / total, how);
    };
    std::printf("one check of %s, %d checks, microseconds per check:\n", a.signature, a.checks);
    std::printf("  %-34s %8s %7s  %s\n", "stage", "us", "share", "measured");
    row("reading (host open, read, close)", slot(kReading), calls(kReading));
    row("parsing the signature", parsing, "alone, from memory");
    row("key lookup", lookup, "alone");
    row("provider start (key object)", slot(kStart), calls(kStart));
    row("hashing", slot(kHashing), calls(kHashing));
    row("signature check (RSA etc.)", slot(kCheck), calls(kCheck));
    row("logging (no log file)", 0, "nothing formatted: in the rest");
    row("the library's own work", own, "the rest");
    row("total", total, "timed series, clock readings taken off");
    row("total, untimed series", plain, "for comparison");
    std::printf("  %-34s %8.2f  %.1f lines per check\n", "logging with a log file (extra)", logged,
                double(lines) / a.checks);
    std::printf("  host allocations per check: %.1f\n", double(allocations) / a.checks);
    return 0;
}
