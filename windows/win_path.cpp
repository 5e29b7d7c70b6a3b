#include "win_path.h"

#include <windows.h>

#include <cwchar>

#include "code_page.h"

static_assert(JOB_PATH_CHARS == MAX_PATH, "path buffers hold MAX_PATH");

namespace {

// The longest ANSI path an entry takes, in bytes without the terminator.
constexpr int kAnsiPathMax = JOB_PATH_CHARS - 2;
// join_path: directory, separator, name and room for a terminator must stay below MAX_PATH.
constexpr size_t kJoinRoom = 4;

}  // namespace

const wchar_t *path_name_part(const wchar_t *path) {
    const wchar_t *slash = std::wcsrchr(path, L'\\');
    if (slash == nullptr) {
        slash = std::wcsrchr(path, L'/');
    }
    return slash != nullptr ? slash + 1 : path;
}

int join_path(const wchar_t *directory, const wchar_t *name, wchar_t (&out)[JOB_PATH_CHARS]) {
    out[0] = L'\0';
    if (directory == nullptr || name == nullptr ||
        std::wcslen(directory) + std::wcslen(name) + kJoinRoom >= JOB_PATH_CHARS) {
        return -1;
    }
    std::wcscpy(out, directory);
    std::wcscat(out, L"\\");
    std::wcscat(out, name);
    return 0;
}

bool to_ansi_path(const wchar_t *path, char (&out)[JOB_PATH_CHARS]) {
    out[0] = '\0';
    if (path == nullptr || std::wcslen(path) >= JOB_PATH_CHARS) {
        return false;
    }
    // bytes counts the terminator.
    int bytes = exact_ansi_form(path, -1, nullptr, 0);
    if (bytes < 2 || bytes - 1 > kAnsiPathMax) {
        return false;
    }
    if (exact_ansi_form(path, -1, out, JOB_PATH_CHARS) != bytes) {
        out[0] = '\0';
        return false;
    }
    return true;
}
