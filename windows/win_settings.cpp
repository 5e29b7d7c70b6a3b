/*
 * Reads and writes the key file path as value kKeyValueName under a subkey of HKEY_LOCAL_MACHINE.
 * Each call opens the subkey through registry_key, which creates it when missing and closes the
 * handle when the call returns. Reading a newly created subkey stores an empty value and reports
 * nothing loaded.
 */
#include "win_settings.h"

#include <windows.h>

#include <cwchar>

const wchar_t kSettingsKey[] = L"SOFTWARE\\Notarix";
const wchar_t kKeyValueName[] = L"Key";

namespace {

class registry_key {
  public:
    // key_ stays null on any failure, and created is then false because disposition starts at 0.
    registry_key(const wchar_t *subkey, bool *created) {
        DWORD disposition = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key_, &disposition) != ERROR_SUCCESS) {
            key_ = nullptr;
        }
        *created = disposition == REG_CREATED_NEW_KEY;
    }
    ~registry_key() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    registry_key(const registry_key &) = delete;
    registry_key &operator=(const registry_key &) = delete;
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

bool set_value(HKEY key, const wchar_t *text) {
    // The size counts the terminator, so the stored value carries one.
    DWORD bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, kKeyValueName, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                          bytes) == ERROR_SUCCESS;
}

}  // namespace

bool read_key_setting(const wchar_t *subkey, wchar_t (&path)[JOB_PATH_CHARS]) {
    path[0] = L'\0';
    bool created = false;
    registry_key key(subkey, &created);
    if (key.get() == nullptr) {
        return false;
    }
    if (created) {
        set_value(key.get(), L"");
        return false;
    }
    DWORD type = 0;
    // sizeof path is the whole buffer in bytes, 520; a longer stored value makes the query fail.
    DWORD bytes = sizeof path;
    if (RegQueryValueExW(key.get(), kKeyValueName, nullptr, &type, reinterpret_cast<BYTE *>(path),
                         &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        path[0] = L'\0';
        return false;
    }
    // A stored text need not carry its terminator; one that fills the buffer without it is
    // longer than a path may be.
    size_t chars = bytes / sizeof(wchar_t);
    if (chars > 0 && path[chars - 1] == L'\0') {
        --chars;
    }
    if (chars >= JOB_PATH_CHARS) {
        path[0] = L'\0';
        return false;
    }
    path[chars] = L'\0';
    // Example: "C:\k.pem" stored with its terminator is 18 bytes, so 9 characters, and 8 after the
    // terminator is dropped. A value with an embedded null fails the wcslen check.
    return chars > 0 && std::wcslen(path) == chars;
}

bool write_key_setting(const wchar_t *subkey, const wchar_t *path) {
    if (path == nullptr || path[0] == L'\0' || std::wcslen(path) >= JOB_PATH_CHARS) {
        return false;
    }
    bool created = false;
    registry_key key(subkey, &created);
    return key.get() != nullptr && set_value(key.get(), path);
}
