/*
 * Routes the library's system slots through the C library while counting on the active TestHost:
 * allocations and their sizes, open files, fread lengths, formatted texts and log lines. The free
 * functions reach the host through g_current, which the constructor sets and the destructor
 * clears, so only one host can be active and every slot call must fall inside its lifetime.
 * install hands the slot table to pellax_old_library_initialize. lend_in_pieces then registers a
 * lender whose buffers are kept per handle in lent until fclose.
 */
#include "test_host.h"

#include <cstring>

#include "plain_slots.h"

namespace {

// Set by the constructor and cleared by the destructor; the slots below dereference it with no
// check, so they must only run while a host exists.
TestHost *g_current = nullptr;

// The C library's slots, which the watching slots below pass on to.
const PELLAX_SYS_API &plain() {
    // Built once on first use and shared by every host after that.
    static const PELLAX_SYS_API slots = plain_sys_api();
    return slots;
}

void *host_malloc(PX_ULONG size) {
    TestHost *h = g_current;
    ++h->malloc_calls;
    // With fail_malloc_at 3, calls 1 and 2 succeed and call 3 fails; calls 4 onward fail only when
    // fail_sticky is set. A failed call still counts in malloc_calls.
    if (h->fail_malloc_at != 0 && (h->malloc_calls == h->fail_malloc_at ||
                                   (h->fail_sticky && h->malloc_calls > h->fail_malloc_at))) {
        h->malloc_failed = true;
        return nullptr;
    }
    void *p = plain().malloc(size);
    if (p != nullptr) {
        ++h->live_blocks;
        // The size is remembered per pointer so host_free can subtract the right byte count;
        // peak_bytes keeps the highest live_bytes seen so far.
        h->block_sizes[p] = size;
        h->live_bytes += size;
        h->peak_bytes = h->live_bytes > h->peak_bytes ? h->live_bytes : h->peak_bytes;
    }
    return p;
}

void host_free(void *p) {
    if (p != nullptr) {
        TestHost *h = g_current;
        --h->live_blocks;
        // A pointer missing from block_sizes still lowers live_blocks but leaves live_bytes
        // unchanged.
        const auto block = h->block_sizes.find(p);
        if (block != h->block_sizes.end()) {
            h->live_bytes -= block->second;
            h->block_sizes.erase(block);
        }
        plain().free(p);
    }
}

void *host_fopen(const char *path, const char *mode) {
    void *f = plain().fopen(path, mode);
    if (f != nullptr) {
        ++g_current->open_files;
    }
    return f;
}
PX_ULONG host_fread(void *buffer, PX_ULONG length, void *handle) {
    g_current->fread_lengths.push_back(length);
    return plain().fread(buffer, length, handle);
}
PX_ULONG host_lend(const PX_BYTE **bytes, void *handle) {
    TestHost *h = g_current;
    ++h->lends;
    // Each handle has its own buffer, reused by later loans on it, so bytes lent for one file stay
    // put while another file is read; host_fclose erases it.
    std::vector<PX_BYTE> &buffer = h->lent[handle];
    buffer.resize(h->lend_piece);
    // Reads at most lend_piece octets. A short or zero count at the end of the file is returned as
    // is, and bytes points at the buffer either way.
    const PX_ULONG got = plain().fread(buffer.data(), h->lend_piece, handle);
    *bytes = buffer.data();
    return got;
}
int host_fclose(void *handle) {
    --g_current->open_files;
    // Drops the handle's lent buffer, so bytes lent from this file must not be used after it is
    // closed.
    g_current->lent.erase(handle);
    return plain().fclose(handle);
}
int host_vsnprintf(char *dest, PX_ULONG dest_size, PX_ULONG count, const char *format,
                   va_list args) {
    ++g_current->vsnprintf_calls;
    return plain().vsnprintf_s(dest, dest_size, count, format, args);
}
PX_ULONG host_thread_id() {
    return 4242;
}
int64_t host_utc_time() {
    return g_current->clock;
}

}  // namespace

TestHost::TestHost() {
    g_current = this;
    // Starts from the plain table so that slots not replaced here still reach the C library.
    sys = plain_sys_api();
    sys.malloc = host_malloc;
    sys.free = host_free;
    sys.fopen = host_fopen;
    sys.fread = host_fread;
    sys.fclose = host_fclose;
    sys.vsnprintf_s = host_vsnprintf;
    sys.get_thread_id = host_thread_id;
    sys.get_utc_time = host_utc_time;
    plt.size = sizeof(PELLAX_PLT_FUNCS);
    // plt gets a copy of sys as it is at this point, so later changes to sys do not reach plt.
    plt.sys = sys;
    plt.log_callback = &TestHost::record_log;
}

TestHost::~TestHost() {
    // Zeroes s_kitCallbackFuncs and unregisters the lender before g_current is cleared.
    std::memset(&s_kitCallbackFuncs, 0, sizeof s_kitCallbackFuncs);
    pellax_set_file_lender(nullptr);
    g_current = nullptr;
}

PELLAX_ERROR_CODE TestHost::install() {
    return pellax_old_library_initialize(&sys);
}

PELLAX_ERROR_CODE TestHost::lend_in_pieces(PX_ULONG piece) {
    lend_piece = piece;
    PELLAX_FILE_LENDER lender{};
    lender.size = sizeof lender;
    lender.lend = host_lend;
    return pellax_set_file_lender(&lender);
}

// Both code and message must match exactly; a line with the right code but different text does not
// count.
bool TestHost::logged(int code, const std::string &message) const {
    for (const LogLine &l : logs) {
        if (l.code == code && l.message == message) {
            return true;
        }
    }
    return false;
}

TestHost *TestHost::current() {
    return g_current;
}

void TestHost::record_log(PELLAX_LOG_TYPE level, const char *file, int line, PX_ULONG,
                          int64_t utc_time, int code, const char *message) {
    // file and message are copied into strings, so the recorded line does not depend on the
    // caller's buffers.
    g_current->logs.push_back(LogLine{level, file, line, utc_time, code, message});
}
