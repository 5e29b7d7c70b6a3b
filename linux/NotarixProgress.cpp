#include "NotarixProgress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "progress_count.h"

namespace {

using Clock = report::ProgressCount::Clock;

struct Progress {
    bool enabled = false;
    std::string hashed_file;
    report::ProgressCount count;
};

Progress s_progress;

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
    const Clock::time_point now = Clock::now();
    if (!s_progress.count.Due(now)) {
        return;
    }
    // The last column stays free: a line that fills it wraps on some terminals.
    const size_t width = TerminalWidth();
    Write("\r" + s_progress.count.Draw(now, width > 1 ? width - 1 : 1) + "\x1b[K");
}

}  // namespace

void StartProgress(bool wanted, unsigned long total_checks) {
    s_progress = Progress();
    s_progress.enabled = wanted && isatty(STDERR_FILENO) == 1;
    s_progress.count = report::ProgressCount(total_checks, Clock::now());
}

void BeginCheck(const std::string &hashed_file) {
    s_progress.hashed_file = hashed_file;
}

void EndCheck() {
    s_progress.count.CheckDone();
    s_progress.hashed_file.clear();
    if (s_progress.enabled) {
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
    if (s_progress.enabled) {
        s_progress.count.Track(handle, size);
    }
}

void CountRead(void *handle, size_t bytes) {
    if (s_progress.enabled && s_progress.count.Count(handle, bytes)) {
        Draw();
    }
}

void ClosedFile(void *handle) {
    s_progress.count.Forget(handle);
}

void ClearProgress() {
    if (s_progress.count.Shown()) {
        Write("\r\x1b[K");
        s_progress.count.Cleared();
    }
}

void StopProgress() {
    ClearProgress();
    s_progress.enabled = false;
}
