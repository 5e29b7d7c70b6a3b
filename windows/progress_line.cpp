#include "progress_line.h"

#include <windows.h>

#include <string>

#include "progress_text.h"

namespace {

constexpr ULONGLONG kShowAfterMs = static_cast<ULONGLONG>(report::kProgressShowAfterSeconds * 1000);
constexpr ULONGLONG kRedrawMs = static_cast<ULONGLONG>(report::kProgressRedrawSeconds * 1000);

struct progress_state {
    bool enabled = false;
    bool shown = false;
    HANDLE console = nullptr;
    ULONGLONG start = 0, last_draw = 0;
    unsigned long total = 0, done = 0;
    const void *handle = nullptr;
    unsigned long long file_size = 0, file_read = 0, hashed = 0, unclocked = 0;
};

progress_state s_progress;

// Columns of the console's window, the last one left free: a line that fills it wraps.
size_t line_width() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(s_progress.console, &info)) {
        return 79;
    }
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 1 ? static_cast<size_t>(columns - 1) : 1;
}

void write_console(const std::string &text) {
    DWORD written = 0;
    // A line that cannot be shown is not worth stopping the run for.
    WriteConsoleA(s_progress.console, text.data(), static_cast<DWORD>(text.size()), &written,
                  nullptr);
}

void draw() {
    progress_state &p = s_progress;
    const ULONGLONG now = GetTickCount64();
    if (now - p.start < kShowAfterMs || (p.shown && now - p.last_draw < kRedrawMs)) {
        return;
    }
    const unsigned long long left =
        p.file_size >= report::kProgressLargeFile && p.file_read < p.file_size
            ? p.file_size - p.file_read
            : 0;
    const size_t width = line_width();
    std::string line =
        report::ProgressText(p.done, p.total, p.hashed, (now - p.start) / 1000.0, left, width);
    // The console may know no escape sequences: spaces wipe what a longer line left.
    line.resize(width, ' ');
    write_console("\r" + line + "\r");
    p.shown = true;
    p.last_draw = now;
}

}  // namespace

void start_progress_line(bool wanted, unsigned long total_checks) {
    s_progress = progress_state();
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    s_progress.enabled =
        wanted && error != nullptr && error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode);
    s_progress.console = error;
    s_progress.total = total_checks;
    s_progress.start = GetTickCount64();
}

void progress_check_done() {
    progress_state &p = s_progress;
    if (!p.enabled) {
        return;
    }
    ++p.done;
    p.handle = nullptr;
    p.file_size = 0;
    p.file_read = 0;
    draw();
}

void track_progress_file(const void *handle, unsigned long long size) {
    progress_state &p = s_progress;
    if (p.enabled && handle != nullptr) {
        p.handle = handle;
        p.file_size = size;
        p.file_read = 0;
    }
}

void count_progress_read(const void *handle, size_t bytes) {
    progress_state &p = s_progress;
    if (!p.enabled || handle == nullptr || handle != p.handle) {
        return;
    }
    p.file_read += bytes;
    p.hashed += bytes;
    p.unclocked += bytes;
    if (p.unclocked >= report::kProgressClockEveryBytes) {
        p.unclocked = 0;
        draw();
    }
}

void clear_progress_line() {
    if (s_progress.shown) {
        write_console("\r" + std::string(line_width(), ' ') + "\r");
        s_progress.shown = false;
    }
}

void stop_progress_line() {
    clear_progress_line();
    s_progress.enabled = false;
}
