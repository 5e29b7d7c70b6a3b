// The log file and the library's log callback on Windows. One process-wide log file; lines are
// appended. The handle is only used under a lock, so the dialog may replace or close the file
// while a worker thread logs: a line goes whole to the file that is open when it is written,
// never to a closed handle.
#ifndef NOTARIX_WIN_LOG_H
#define NOTARIX_WIN_LOG_H

#include <windows.h>

#include <cstdint>
#include <vector>

#include "file_kind.h"
#include "pellax_sys.h"

// Longest line written, in characters; a longer line is dropped.
constexpr int WIN_LOG_LINE_MAX = 2047;

// Why a log file was not opened. The log is never a weapon: it is opened for appending only
// (never emptied), without following a link, only when it is a regular file on a disk or does
// not exist yet, and never when it is one of the run's own files.
enum log_open_result {
    LOG_OPENED,
    LOG_OPEN_FAILED,  // the system's reason is in GetLastError
    LOG_IS_LINK,      // a symbolic link or other reparse point, or a link that leads nowhere
    LOG_NOT_REGULAR,  // a folder, a device, a pipe
    LOG_IS_INPUT      // the same file as one of inputs
};

// Opens or creates the file for appending; it replaces (and closes) the file open before. On any
// other answer than LOG_OPENED logging is off, nothing was created or changed, and GetLastError
// holds a code for the console's "(%X)": the system's, or ERROR_STOPPED_ON_SYMLINK (2A9),
// ERROR_BAD_FILE_TYPE (DE) or ERROR_SHARING_VIOLATION (20) for the refusals. Lines held before (see
// hold_log_lines) are written first when it opens and dropped when it does not.
log_open_result open_log_file_checked(const wchar_t *path,
                                      const std::vector<file_identity> &inputs);

// open_log_file_checked without inputs; true when it opened.
bool open_log_file(const wchar_t *path);

// The cause of a refusal as the console and the dialog add it after their error text
// ("it is a symbolic link", "it is not a regular file", "it is one of the files being
// verified"); null for LOG_OPENED and LOG_OPEN_FAILED, which have only the system's code.
const char *log_refusal_cause(log_open_result result);

// Until the next open_log_file_checked, lines logged while no file is open are kept (in order,
// with their time) instead of dropped: the command line learns what it will verify, and so
// whether the log file may be opened at all, only after its folder walk has logged.
void hold_log_lines();

// Closes the log file when one is open; held lines are dropped.
void close_log_file();

bool log_file_is_open();

// The system's code of the first write to the log file that failed since it was opened; 0 when
// every line was written whole.
DWORD log_write_error();

// The library's log callback: one line
// "\r\n[<asctime text>]:[<level>]:[<thread id>]:[<source base name>:<line>]:[0x<code>]:<message>"
// per call, written with one WriteFile while a log file is open; a time of 0 means now.
void win_log_callback(PELLAX_LOG_TYPE level, const char *file, int line, PX_ULONG thread_id,
                      int64_t utc_time, int code, const char *message);

#endif
