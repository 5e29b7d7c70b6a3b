#include "win_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// g_log_file, g_write_error, g_holding and g_held are read and changed only with g_log_lock
// held.
HANDLE g_log_file = INVALID_HANDLE_VALUE;
DWORD g_write_error = 0;
bool g_holding = false;
std::vector<std::string> g_held;
SRWLOCK g_log_lock = SRWLOCK_INIT;

// ERROR_STOPPED_ON_SYMLINK, which the mingw headers lack.
constexpr DWORD kStoppedOnLink = 681;

constexpr const char *kLevelNames[] = {"ERROR", "WARNING", "INFO", "DEBUG"};
constexpr size_t kAsctimeChars = 32;
// Room for the full paths compared when a log file is opened.
constexpr DWORD kFullPathChars = 32768;
// Data is only ever added at the end (no FILE_WRITE_DATA): no write can overwrite what is there.
constexpr DWORD kLogAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// The link itself is opened, not what it leads to; a folder opens too, to be refused by kind.
constexpr DWORD kLogFlags =
    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

const char *level_name(PELLAX_LOG_TYPE level) {
    unsigned index = static_cast<unsigned>(level);
    return index < sizeof kLevelNames / sizeof kLevelNames[0] ? kLevelNames[index] : "UNKNOWN";
}

const char *base_name(const char *file) {
    if (file == nullptr) {
        return "";
    }
    const char *slash = std::strrchr(file, '\\');
    return slash != nullptr ? slash + 1 : file;
}

// The C library's fixed form, line feed included; empty when the time cannot be converted.
void time_text(int64_t utc_time, char (&text)[kAsctimeChars]) {
    text[0] = '\0';
    __time64_t when = utc_time != 0 ? static_cast<__time64_t>(utc_time) : _time64(nullptr);
    struct tm local;
    if (_localtime64_s(&local, &when) != 0 || asctime_s(text, sizeof text, &local) != 0) {
        text[0] = '\0';
    }
}

// Writes one line whole; the first failure is kept. Called with g_log_lock held.
void write_line(const char *text, size_t length) {
    DWORD written = 0;
    if (!WriteFile(g_log_file, text, static_cast<DWORD>(length), &written, nullptr) ||
        written != length) {
        DWORD error = GetLastError();
        if (g_write_error == 0) {
            g_write_error = error != 0 ? error : ERROR_WRITE_FAULT;
        }
    }
}

// Swaps in a new handle under the lock and closes the old one. A new file first receives the
// held lines; without one they are dropped.
void replace_log_file(HANDLE file) {
    AcquireSRWLockExclusive(&g_log_lock);
    HANDLE old = g_log_file;
    g_log_file = file;
    g_write_error = 0;
    if (file != INVALID_HANDLE_VALUE) {
        for (const std::string &line : g_held) {
            write_line(line.data(), line.size());
        }
    }
    g_held.clear();
    g_holding = false;
    ReleaseSRWLockExclusive(&g_log_lock);
    if (old != INVALID_HANDLE_VALUE) {
        CloseHandle(old);
    }
}

// Closes the open file (if any) and keeps what is held: a file chosen again must not meet its
// own earlier handle, which shares no writing.
void close_current_file() {
    AcquireSRWLockExclusive(&g_log_lock);
    HANDLE old = g_log_file;
    g_log_file = INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&g_log_lock);
    if (old != INVALID_HANDLE_VALUE) {
        CloseHandle(old);
    }
}

log_open_result refuse(HANDLE file, log_open_result result, DWORD code) {
    CloseHandle(file);
    replace_log_file(INVALID_HANDLE_VALUE);
    SetLastError(code);
    return result;
}

// An existing file is opened as it is; only a missing one is created, and never through a link
// that leads nowhere (CREATE_NEW does not follow it, where OPEN_ALWAYS would create its target).
HANDLE open_or_create(const wchar_t *path, bool *dangling, bool *created) {
    *dangling = false;
    *created = false;
    HANDLE file =
        CreateFileW(path, kLogAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kLogFlags, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) {
        return file;
    }
    file = CreateFileW(path, kLogAccess, FILE_SHARE_READ, nullptr, CREATE_NEW, kLogFlags, nullptr);
    *created = file != INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE &&
        (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
        *dangling = true;
    }
    return file;
}

// The folder part of a full path, its last separator kept (so that "C:\" stays a folder).
std::wstring folder_part(const std::wstring &path) {
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring name_part(const std::wstring &path) {
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool same_folder(const std::wstring &first, const std::wstring &second) {
    file_identity one;
    file_identity other;
    return examine_path(first.c_str(), &one) == PATH_FOLDER &&
           examine_path(second.c_str(), &other) == PATH_FOLDER && same_file(one, other);
}

// Whether the open file is the one the path names: the same name in the same folder. Under wine
// a Unix symbolic link to a file is no reparse point; it opens as its target, whose own path the
// handle reports. When either path cannot be had, the reparse-point test alone decides.
bool opened_as_named(HANDLE file, const wchar_t *path) {
    std::wstring opened(kFullPathChars, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, &opened[0], kFullPathChars, 0);
    std::wstring named(kFullPathChars, L'\0');
    DWORD named_length = GetFullPathNameW(path, kFullPathChars, &named[0], nullptr);
    if (length == 0 || length >= kFullPathChars || named_length == 0 ||
        named_length >= kFullPathChars) {
        return true;
    }
    opened.resize(length);
    named.resize(named_length);
    // A short (8.3) name given is the same file under its long name.
    std::wstring long_path(kFullPathChars, L'\0');
    DWORD long_length = GetLongPathNameW(named.c_str(), &long_path[0], kFullPathChars);
    if (long_length > 0 && long_length < kFullPathChars) {
        long_path.resize(long_length);
        named = long_path;
    }
    std::wstring named_name = name_part(named);
    std::wstring opened_name = name_part(opened);
    if (CompareStringOrdinal(named_name.c_str(), static_cast<int>(named_name.size()),
                             opened_name.c_str(), static_cast<int>(opened_name.size()),
                             TRUE) != CSTR_EQUAL) {
        return false;
    }
    return same_folder(folder_part(named), folder_part(opened));
}

}  // namespace

log_open_result open_log_file_checked(const wchar_t *path,
                                      const std::vector<file_identity> &inputs) {
    if (path == nullptr || *path == L'\0') {
        replace_log_file(INVALID_HANDLE_VALUE);
        SetLastError(ERROR_INVALID_PARAMETER);
        return LOG_OPEN_FAILED;
    }
    close_current_file();
    bool dangling = false;
    bool created = false;
    HANDLE file = open_or_create(path, &dangling, &created);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        replace_log_file(INVALID_HANDLE_VALUE);
        if (dangling) {
            SetLastError(kStoppedOnLink);
            return LOG_IS_LINK;
        }
        SetLastError(error);
        return LOG_OPEN_FAILED;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool on_disk = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info);
    if (on_disk && ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                    (!created && !opened_as_named(file, path)))) {
        return refuse(file, LOG_IS_LINK, kStoppedOnLink);
    }
    if (!on_disk || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        return refuse(file, LOG_NOT_REGULAR, ERROR_BAD_FILE_TYPE);
    }
    file_identity identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    for (const file_identity &input : inputs) {
        if (same_file(identity, input)) {
            return refuse(file, LOG_IS_INPUT, ERROR_SHARING_VIOLATION);
        }
    }
    replace_log_file(file);
    return LOG_OPENED;
}

bool open_log_file(const wchar_t *path) {
    return open_log_file_checked(path, {}) == LOG_OPENED;
}

const char *log_refusal_cause(log_open_result result) {
    switch (result) {
        case LOG_IS_LINK:
            return "it is a symbolic link";
        case LOG_NOT_REGULAR:
            return "it is not a regular file";
        case LOG_IS_INPUT:
            return "it is one of the files being verified";
        default:
            return nullptr;
    }
}

void hold_log_lines() {
    AcquireSRWLockExclusive(&g_log_lock);
    g_holding = true;
    ReleaseSRWLockExclusive(&g_log_lock);
}

void close_log_file() {
    replace_log_file(INVALID_HANDLE_VALUE);
}

bool log_file_is_open() {
    AcquireSRWLockShared(&g_log_lock);
    bool open = g_log_file != INVALID_HANDLE_VALUE;
    ReleaseSRWLockShared(&g_log_lock);
    return open;
}

DWORD log_write_error() {
    AcquireSRWLockShared(&g_log_lock);
    DWORD error = g_write_error;
    ReleaseSRWLockShared(&g_log_lock);
    return error;
}

void win_log_callback(PELLAX_LOG_TYPE level, const char *file, int line, PX_ULONG thread_id,
                      int64_t utc_time, int code, const char *message) {
    AcquireSRWLockShared(&g_log_lock);
    bool wanted = g_log_file != INVALID_HANDLE_VALUE || g_holding;
    ReleaseSRWLockShared(&g_log_lock);
    if (!wanted) {
        return;
    }
    char when[kAsctimeChars];
    time_text(utc_time, when);
    char text[WIN_LOG_LINE_MAX + 1];
    int length = std::snprintf(text, sizeof text, "\r\n[%s]:[%s]:[%d]:[%s:%d]:[0x%X]:%s", when,
                               level_name(level), static_cast<int>(thread_id), base_name(file),
                               line, static_cast<unsigned>(code), message ? message : "");
    if (length <= 0 || length > WIN_LOG_LINE_MAX) {
        return;
    }
    AcquireSRWLockExclusive(&g_log_lock);
    if (g_log_file != INVALID_HANDLE_VALUE) {
        write_line(text, static_cast<size_t>(length));
    } else if (g_holding) {
        g_held.emplace_back(text, static_cast<size_t>(length));
    }
    ReleaseSRWLockExclusive(&g_log_lock);
}
