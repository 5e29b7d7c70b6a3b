#include "NotarixHost.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>

#include "NotarixConsole.h"
#include "NotarixPath.h"
#include "NotarixProgress.h"
#include "NotarixReadAhead.h"
#include "memcpy_s.h"
#include "memmove_s.h"
#include "memset_s.h"
#include "snprintf_s.h"
#include "strcpy_s.h"
#include "vsnprintf_s.h"

FILE *s_logfile = nullptr;
const char *const log_level_str[4] = {"ERROR", "WARNING", "INFO", "DEBUG"};

namespace {

// Set when a line could not be written to the log file.
std::atomic<bool> s_logfailed{false};
// Every line goes to the file in one write, one thread at a time: lines stay whole.
std::mutex s_logwrite;
// Set while this thread's lines are left out of the log (QuietLog).
thread_local bool t_quiet = false;

constexpr size_t kLogBufferSize = 2048;
// A log line longer than this is dropped whole.
constexpr size_t kLogLineMax = 511;

// The library parses key and signature files in 256-byte pieces; a large buffer turns them into
// few system calls, and the library hashes a file's bytes where they lie in it (lend_callback).
// The buffer lives with the handle the library holds. A large file is read ahead by a thread
// instead, when one is worth it.
constexpr size_t kFileBufferSize = 64 * 1024;
struct HostFile {
    int fd;
    std::unique_ptr<ReadAhead> ahead;
    size_t at;      // the buffer's next octet to hand out
    size_t filled;  // octets in the buffer
    char buffer[kFileBufferSize];
};

// Refills an empty buffer from the file: false at its end or at a read error.
bool Refill(HostFile *file) {
    ssize_t got = 0;
    do {
        got = read(file->fd, file->buffer, sizeof file->buffer);
    } while (got < 0 && errno == EINTR);
    file->at = 0;
    file->filled = got > 0 ? static_cast<size_t>(got) : 0;
    return got > 0;
}

void *malloc_callback(PX_ULONG size) {
    return malloc(size);
}
int memcmp_callback(const void *a, const void *b, PX_ULONG n) {
    return memcmp(a, b, n);
}
int strncmp_callback(const char *a, const char *b, PX_ULONG n) {
    return strncmp(a, b, n);
}
PX_ULONG strlen_callback(const char *text) {
    return strlen(text);
}

}  // namespace

int memset_s_callback(void *dest, PX_ULONG dest_size, int value, PX_ULONG count) {
    if (dest_size < count) {
        return -1;
    }
    memset_s(dest, dest_size, value, count);
    return 0;
}

int memmove_s_callback(void *dest, PX_ULONG dest_size, const void *src, PX_ULONG count) {
    if (dest_size < count) {
        return -1;
    }
    memmove_s(dest, dest_size, src, count);
    return 0;
}

int memcpy_s_callback(void *dest, PX_ULONG dest_size, const void *src, PX_ULONG count) {
    if (dest_size < count) {
        return -1;
    }
    memcpy_s(dest, dest_size, src, count);
    return 0;
}

int strcpy_s_callback(char *dest, PX_ULONG dest_size, const char *src) {
    if (strlen(src) + 1 > dest_size) {
        return -1;
    }
    strcpy_s(dest, dest_size, src);
    return 0;
}

int vsnprintf_s_callback(char *dest, PX_ULONG dest_size, PX_ULONG count, const char *format,
                         va_list args) {
    if (count >= dest_size) {
        return -1;
    }
    int written = vsnprintf_s(dest, dest_size, count, format, args);
    // The bounded formatter reports a cut text as a failure; the library sees -1 for both.
    if (written < 0 || static_cast<PX_ULONG>(written) >= dest_size) {
        return -1;
    }
    dest[written] = '\0';
    return written;
}

char *strstr_callback(const char *text, const char *pattern) {
    return const_cast<char *>(strstr(text, pattern));
}

char *strchr_callback(const char *text, int character) {
    return const_cast<char *>(strchr(text, character));
}

void *fopen_callback(const char *path, const char *mode) {
    char buffer[kPathBufferSize];
    if (path == nullptr || mode == nullptr || !ApplyPathRule(path, buffer)) {
        return nullptr;
    }
    // The library only reads.
    if (strcmp(mode, "rb") != 0) {
        return nullptr;
    }
    void *handle = open_regular_file(buffer);
    OpenedFile(buffer, handle);
    return handle;
}

void *open_regular_file(const char *path) {
    // Opening without blocking and taking regular files only keeps a FIFO or a device put in a
    // file's place from stalling the run.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    HostFile *file = new (std::nothrow) HostFile;
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    file->fd = fd;
    file->at = 0;
    file->filled = 0;
    if (ReadAhead::Worth(st.st_size)) {
        file->ahead = ReadAhead::Start(fd);
    }
    return file;
}

PX_ULONG fread_callback(void *buffer, PX_ULONG length, void *handle) {
    HostFile *file = static_cast<HostFile *>(handle);
    size_t done = 0;
    if (file->ahead != nullptr) {
        done = file->ahead->Read(buffer, length);
    } else {
        // The library's reads are small (parsing): what it hashes it borrows (lend_callback).
        char *to = static_cast<char *>(buffer);
        while (done < length && (file->at < file->filled || Refill(file))) {
            const size_t n = std::min<size_t>(length - done, file->filled - file->at);
            memcpy(to + done, file->buffer + file->at, n);
            file->at += n;
            done += n;
        }
    }
    CountRead(handle, done);
    return done;
}

PX_ULONG lend_callback(const PX_BYTE **bytes, void *handle) {
    HostFile *file = static_cast<HostFile *>(handle);
    size_t lent = 0;
    if (file->ahead != nullptr) {
        const char *from = nullptr;
        lent = file->ahead->Lend(&from);
        *bytes = reinterpret_cast<const PX_BYTE *>(from);
    } else if (file->at < file->filled || Refill(file)) {
        *bytes = reinterpret_cast<const PX_BYTE *>(file->buffer + file->at);
        lent = file->filled - file->at;
        file->at = file->filled;  // the buffer is refilled at the next call only
    }
    CountRead(handle, lent);
    return lent;
}

int fclose_callback(void *handle) {
    ClosedFile(handle);
    HostFile *file = static_cast<HostFile *>(handle);
    file->ahead.reset();  // its thread reads the descriptor closed here
    const int result = close(file->fd);
    delete file;
    return result;
}

// The same identifier the log lines show.
PX_ULONG get_thread_id_callback() {
    return static_cast<PX_ULONG>(pthread_self());
}

int64_t get_utc_time_callback() {
    return static_cast<int64_t>(time(nullptr));
}

void init_kit_sysapi_callback_funcs() {
    PELLAX_SYS_API sys{};
    sys.size = sizeof(PELLAX_SYS_API);
    sys.malloc = malloc_callback;
    sys.memset_s = memset_s_callback;
    sys.memmove_s = memmove_s_callback;
    sys.memcpy_s = memcpy_s_callback;
    sys.free = free;
    sys.memcmp = memcmp_callback;
    sys.strncmp = strncmp_callback;
    sys.strstr = strstr_callback;
    sys.strchr = strchr_callback;
    sys.strlen = strlen_callback;
    sys.strcmp = strcmp;
    sys.strcpy_s = strcpy_s_callback;
    sys.vsnprintf_s = vsnprintf_s_callback;
    sys.fopen = fopen_callback;
    sys.fread = fread_callback;
    sys.fclose = fclose_callback;
    sys.get_thread_id = get_thread_id_callback;
    sys.get_utc_time = get_utc_time_callback;
    pellax_old_library_initialize(&sys);
    PELLAX_FILE_LENDER lender{};
    lender.size = sizeof lender;
    lender.lend = lend_callback;
    pellax_set_file_lender(&lender);
}

bool attach_log_file(int fd) {
    close_log_file();
    s_logfile = fdopen(fd, "ab");
    s_logfailed = false;
    return s_logfile != nullptr;
}

bool close_log_file() {
    if (s_logfile == nullptr) {
        return true;
    }
    bool written = fflush(s_logfile) == 0 && ferror(s_logfile) == 0 && !s_logfailed.load();
    written = fclose(s_logfile) == 0 && written;
    s_logfile = nullptr;
    return written;
}

QuietLog::QuietLog() : outer_(t_quiet) {
    t_quiet = true;
}

QuietLog::~QuietLog() {
    t_quiet = outer_;
}

void notarix_log(PELLAX_LOG_TYPE level, const char *file, int line, PX_ULONG, int64_t utc_time, int,
                 const char *message) {
    if (s_logfile == nullptr || t_quiet) {
        return;
    }
    const time_t when = static_cast<time_t>(utc_time);
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) {
        PrintMsg("get local time error.");
        return;
    }
    char time_text[64];
    // The standard 24-character form with its newline, which stays inside the first brackets.
    if (asctime_r(&local, time_text) == nullptr) {
        PrintMsg("get time string error.");
        return;
    }
    char *buffer = static_cast<char *>(malloc(kLogBufferSize));
    if (buffer == nullptr) {
        PrintMsg("Alloc memory error.");
        return;
    }
    memset_s(buffer, kLogBufferSize, 0, kLogBufferSize);
    const char *slash = file != nullptr ? strrchr(file, '/') : nullptr;
    const char *base = slash != nullptr ? slash + 1 : (file != nullptr ? file : "");
    const unsigned level_index = static_cast<unsigned>(level);
    const char *level_text = level_index < 4 ? log_level_str[level_index] : "";
    int written =
        snprintf_s(buffer, kLogBufferSize - 1, kLogLineMax, "\r\n[%s]:[%s]:[%lu]:[%s:%d]:%s",
                   time_text, level_text, static_cast<unsigned long>(pthread_self()), base, line,
                   message != nullptr ? message : "");
    if (written > 0) {
        const std::lock_guard<std::mutex> lock(s_logwrite);
        if (fwrite(buffer, 1, static_cast<size_t>(written), s_logfile) !=
            static_cast<size_t>(written)) {
            s_logfailed = true;
        }
    }
    free(buffer);
}
