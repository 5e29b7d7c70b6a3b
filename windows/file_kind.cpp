#include "file_kind.h"

#include <cwchar>
#include <string>

#include "code_page.h"

namespace {

// Only attributes are asked for, so that no data is read and no share mode of another opener is
// in the way; backup semantics lets a folder be opened too.
HANDLE open_for_attributes(const wchar_t *path) {
    return CreateFileW(path, FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool has_prefix(const wchar_t *path, const wchar_t *prefix) {
    return std::wcsncmp(path, prefix, std::wcslen(prefix)) == 0;
}

bool is_drive_path(const wchar_t *path) {
    return ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
           path[1] == L':' && path[2] == L'\\';
}

}  // namespace

bool names_a_device(const wchar_t *path) {
    if (path == nullptr) {
        return false;
    }
    if (has_prefix(path, L"\\\\.\\") || has_prefix(path, L"//./")) {
        return true;
    }
    if (has_prefix(path, L"\\\\?\\")) {
        const wchar_t *rest = path + 4;
        return !is_drive_path(rest) && !has_prefix(rest, L"UNC\\");
    }
    return false;
}

bool same_file(const file_identity &first, const file_identity &second) {
    return first.volume == second.volume && first.index_high == second.index_high &&
           first.index_low == second.index_low;
}

path_kind handle_kind(HANDLE handle, file_identity *identity) {
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return PATH_SPECIAL;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)) {
        return PATH_SPECIAL;
    }
    if (identity != nullptr) {
        *identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PATH_FOLDER : PATH_REGULAR;
}

path_kind examine_path(const wchar_t *path, file_identity *identity) {
    if (path == nullptr || *path == L'\0') {
        return PATH_MISSING;
    }
    if (names_a_device(path)) {
        return PATH_SPECIAL;
    }
    HANDLE handle = open_for_attributes(path);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            return PATH_UNREADABLE;
        }
        // Also a link whose target is gone, though the link itself has attributes.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return PATH_MISSING;
        }
        if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
            return PATH_SPECIAL;
        }
        // Under wine a Unix name with a control character is listed but cannot be opened.
        return PATH_UNREADABLE;
    }
    path_kind kind = handle_kind(handle, identity);
    CloseHandle(handle);
    return kind;
}

path_kind examine_ansi_path(const char *path, file_identity *identity) {
    std::wstring wide;
    if (!wide_from_ansi(path, &wide)) {
        return PATH_MISSING;
    }
    return examine_path(wide.c_str(), identity);
}
