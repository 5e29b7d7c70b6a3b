#include "NotarixProgress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "progress_count.h"

namespace {

using Clock = report::ProgressCount::Clock;

struct Progress {
    bool enabled = false;
    // Several checks at once: each ends beside the others, and only the thread that started
    // the line draws it (the one that prints the run's lines).
    bool several = false;
    std::thread::id drawer;
    report::ProgressCount count;
};

Progress s_progress;
// Guards s_progress.count: worker threads count while the printing thread draws.
std::mutex s_lock;
// The file the check on this thread hashes; empty between checks.
thread_local std::string t_hashed_file;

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

// Called with s_lock held.
void Draw() {
    if (std::this_thread::get_id() != s_progress.drawer) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!s_progress.count.Due(now)) {
        return;
    }
    // The last column stays free: a line that fills it wraps on some terminals.
    const size_t width = TerminalWidth();
    Write("\r" + s_progress.count.Draw(now, width > 1 ? width - 1 : 1) + "\x1b[K");
}

// Takes the line off the screen; called with s_lock held.
void Clear() {
    if (s_progress.count.Shown()) {
        Write("\r\x1b[K");
        s_progress.count.Cleared();
    }
}

}  // namespace

void StartProgress(bool wanted, unsigned long total_checks, bool several) {
    const std::lock_guard<std::mutex> lock(s_lock);
    s_progress = Progress();
    s_progress.enabled = wanted && isatty(STDERR_FILENO) == 1;
    s_progress.several = several;
    s_progress.drawer = std::this_thread::get_id();
    s_progress.count = report::ProgressCount(total_checks, Clock::now());
}

bool ProgressShown() {
    return s_progress.enabled;
}

void BeginCheck(const std::string &hashed_file) {
    if (s_progress.enabled) {
        t_hashed_file = hashed_file;  // only a shown line tracks a file
    }
}

void EndCheck() {
    t_hashed_file.clear();
    if (!s_progress.enabled) {
        return;  // nothing counted is ever shown
    }
    const std::lock_guard<std::mutex> lock(s_lock);
    if (s_progress.several) {
        s_progress.count.CheckDoneBesideOthers();
    } else {
        s_progress.count.CheckDone();
    }
    Draw();
}

void OpenedFile(const char *path, void *handle) {
    if (!s_progress.enabled || handle == nullptr || t_hashed_file.empty() ||
        t_hashed_file != path) {
        return;
    }
    struct stat st {};
    TrackHandle(handle, stat(path, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0);
}

void TrackHandle(void *handle, unsigned long long size) {
    if (s_progress.enabled) {
        const std::lock_guard<std::mutex> lock(s_lock);
        s_progress.count.Track(handle, size);
    }
}

void CountRead(void *handle, size_t bytes) {
    if (s_progress.enabled) {
        const std::lock_guard<std::mutex> lock(s_lock);
        if (s_progress.count.Count(handle, bytes)) {
            Draw();
        }
    }
}

void ClosedFile(void *handle) {
    // Only files of a shown line are ever tracked.
    if (s_progress.enabled) {
        const std::lock_guard<std::mutex> lock(s_lock);
        s_progress.count.Forget(handle);
    }
}

void RedrawProgress() {
    if (s_progress.enabled) {
        const std::lock_guard<std::mutex> lock(s_lock);
        Draw();
    }
}

void PutLineClearOfProgress(const std::string &line) {
    if (!s_progress.enabled) {
        puts(line.c_str());
        return;
    }
    // Another thread may draw the line: not between its clearing and this line.
    const std::lock_guard<std::mutex> lock(s_lock);
    Clear();
    puts(line.c_str());
}

void StopProgress() {
    if (s_progress.enabled) {
        const std::lock_guard<std::mutex> lock(s_lock);
        Clear();
    }
    s_progress.enabled = false;
}
