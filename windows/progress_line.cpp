/*
 * Drives the console progress line from one file-scope state. start_progress_line resets that
 * state and turns drawing on only when it is wanted and standard error is a console. Finished
 * checks and counted reads feed the ProgressCount, and each may trigger a redraw. A redraw is
 * padded to the window width and written between carriage returns so that it overwrites itself.
 * stop_progress_line clears the line and turns drawing off, so later checks and reads draw nothing
 * until the next start.
 */
#include "progress_line.h"

#include <windows.h>

#include <string>

#include "progress_count.h"

namespace {

using Clock = report::ProgressCount::Clock;

struct progress_state {
    bool enabled = false;
    // The standard error handle, kept even when drawing is off; line_width and write_console both
    // use it.
    HANDLE console = nullptr;
    report::ProgressCount count;
};

progress_state s_progress;

// Columns of the console's window, the last one left free: a line that fills it wraps.
size_t line_width() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(s_progress.console, &info)) {
        // Fallback width when the console buffer cannot be queried.
        return 79;
    }
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    // A window from column 0 to 119 gives 120 columns and returns 119. A one-column window still
    // returns 1, never 0.
    return columns > 1 ? static_cast<size_t>(columns - 1) : 1;
}

void write_console(const std::string &text) {
    DWORD written = 0;
    // A line that cannot be shown is not worth stopping the run for.
    WriteConsoleA(s_progress.console, text.data(), static_cast<DWORD>(text.size()), &written,
                  nullptr);
}

void draw() {
    const Clock::time_point now = Clock::now();
    // The count decides whether a redraw is due; when it is not, nothing is written.
    if (!s_progress.count.Due(now)) {
        return;
    }
    const size_t width = line_width();
    std::string line = s_progress.count.Draw(now, width);
    // The console may know no escape sequences: spaces wipe what a longer line left.
    line.resize(width, ' ');
    // The leading return starts at column 0. The trailing one leaves the cursor there, so the next
    // draw or clear overwrites the line.
    write_console("\r" + line + "\r");
}

}  // namespace

void start_progress_line(bool wanted, unsigned long total_checks) {
    // Resetting drops the previous run's tracked handles and shown state.
    s_progress = progress_state();
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    s_progress.enabled =
        wanted && error != nullptr && error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode);
    s_progress.console = error;
    s_progress.count = report::ProgressCount(total_checks, Clock::now());
}

void progress_check_done() {
    if (s_progress.enabled) {
        s_progress.count.CheckDone();
        draw();
    }
}

void track_progress_file(const void *handle, unsigned long long size) {
    if (s_progress.enabled) {
        s_progress.count.Track(handle, size);
    }
}

void count_progress_read(const void *handle, size_t bytes) {
    if (s_progress.enabled && s_progress.count.Count(handle, bytes)) {
        draw();
    }
}

void forget_progress_file(const void *handle) {
    // Runs even when drawing is off, so a closed handle's address is never matched to a file
    // tracked earlier.
    s_progress.count.Forget(handle);
}

void clear_progress_line() {
    if (s_progress.count.Shown()) {
        write_console("\r" + std::string(line_width(), ' ') + "\r");
        s_progress.count.Cleared();
    }
}

void stop_progress_line() {
    clear_progress_line();
    s_progress.enabled = false;
}
