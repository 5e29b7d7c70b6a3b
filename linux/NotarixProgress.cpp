#include "NotarixProgress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

struct Progress {
    bool enabled = false;
    bool shown = false;
    Clock::time_point start, last_draw;
    unsigned long total = 0, done = 0;
    std::string hashed_file;
    void *handle = nullptr;
    unsigned long long file_size = 0, file_read = 0, hashed = 0, unclocked = 0;
};

Progress s_progress;

double SecondsSince(Clock::time_point then) {
    return std::chrono::duration<double>(Clock::now() - then).count();
}

size_t TerminalWidth() {
    struct winsize size {};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void Write(const std::string &text) {
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (n <= 0) {
            return;  // a line that cannot be shown is not worth stopping the run for
        }
        at += static_cast<size_t>(n);
    }
}

void Draw() {
    Progress &p = s_progress;
    const double seconds = SecondsSince(p.start);
    if (seconds < report::kProgressShowAfterSeconds ||
        (p.shown && SecondsSince(p.last_draw) < report::kProgressRedrawSeconds)) {
        return;
    }
    const unsigned long long left =
        p.file_size >= report::kProgressLargeFile && p.file_read < p.file_size
            ? p.file_size - p.file_read
            : 0;
    // The last column stays free: a line that fills it wraps on some terminals.
    const size_t width = TerminalWidth();
    Write("\r" + ProgressText(p.done, p.total, p.hashed, seconds, left, width > 1 ? width - 1 : 1) +
          "\x1b[K");
    p.shown = true;
    p.last_draw = Clock::now();
}

}  // namespace

void StartProgress(bool wanted, unsigned long total_checks) {
    s_progress = Progress();
    s_progress.enabled = wanted && isatty(STDERR_FILENO) == 1;
    s_progress.total = total_checks;
    s_progress.start = Clock::now();
}

void BeginCheck(const std::string &hashed_file) {
    s_progress.hashed_file = hashed_file;
    s_progress.file_size = 0;
    s_progress.file_read = 0;
}

void EndCheck() {
    Progress &p = s_progress;
    ++p.done;
    p.hashed_file.clear();
    if (p.enabled) {
        Draw();
    }
}

void OpenedFile(const char *path, void *handle) {
    Progress &p = s_progress;
    if (!p.enabled || handle == nullptr || p.hashed_file.empty() || p.hashed_file != path) {
        return;
    }
    struct stat st {};
    TrackHandle(handle, stat(path, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0);
}

void TrackHandle(void *handle, unsigned long long size) {
    Progress &p = s_progress;
    if (p.enabled && handle != nullptr) {
        p.handle = handle;
        p.file_size = size;
        p.file_read = 0;
    }
}

void CountRead(void *handle, size_t bytes) {
    Progress &p = s_progress;
    if (!p.enabled || handle != p.handle) {
        return;
    }
    p.file_read += bytes;
    p.hashed += bytes;
    p.unclocked += bytes;
    if (p.unclocked >= report::kProgressClockEveryBytes) {
        p.unclocked = 0;
        Draw();
    }
}

void ClosedFile(void *handle) {
    if (handle == s_progress.handle) {
        s_progress.handle = nullptr;
    }
}

void ClearProgress() {
    if (s_progress.shown) {
        Write("\r\x1b[K");
        s_progress.shown = false;
    }
}

void StopProgress() {
    ClearProgress();
    s_progress.enabled = false;
}
