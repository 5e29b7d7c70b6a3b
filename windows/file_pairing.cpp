#include "file_pairing.h"

#include <cwchar>

#include "file_kind.h"

const wchar_t *const kSignatureSuffixes[SIGNATURE_SUFFIX_COUNT] = {L".sig", L".asc", L".pgp"};

namespace {

// Room a suffix needs after a signed file's path.
constexpr size_t kSuffixRoom = 5;

bool is_regular_file(const wchar_t *path) {
    return examine_path(path) == PATH_REGULAR;
}

bool copy_name(const wchar_t *path, wchar_t (&name)[JOB_PATH_CHARS]) {
    const wchar_t *part = path_name_part(path);
    if (std::wcslen(part) >= JOB_PATH_CHARS) {
        return false;
    }
    std::wcscpy(name, part);
    return true;
}

}  // namespace

bool is_signature_file_w(const wchar_t *path) {
    const wchar_t *dot = path != nullptr ? std::wcsrchr(path, L'.') : nullptr;
    if (dot == nullptr) {
        return false;
    }
    for (const wchar_t *suffix : kSignatureSuffixes) {
        if (std::wcscmp(dot, suffix) == 0) {
            return true;
        }
    }
    return false;
}

bool find_source_file(const wchar_t *signature_path, wchar_t (&name)[JOB_PATH_CHARS]) {
    name[0] = L'\0';
    if (signature_path == nullptr || std::wcslen(signature_path) >= JOB_PATH_CHARS) {
        return false;
    }
    wchar_t source[JOB_PATH_CHARS];
    std::wcscpy(source, signature_path);
    wchar_t *dot = std::wcsrchr(source, L'.');
    if (dot == nullptr) {
        return false;
    }
    *dot = L'\0';
    return is_regular_file(source) && copy_name(source, name);
}

bool find_signature_files(const wchar_t *source_path,
                          wchar_t (&names)[SIGNATURE_SUFFIX_COUNT][JOB_PATH_CHARS]) {
    for (auto &name : names) {
        name[0] = L'\0';
    }
    if (source_path == nullptr || std::wcslen(source_path) + kSuffixRoom >= JOB_PATH_CHARS) {
        return false;
    }
    int found = 0;
    for (const wchar_t *suffix : kSignatureSuffixes) {
        wchar_t candidate[JOB_PATH_CHARS];
        std::wcscpy(candidate, source_path);
        std::wcscat(candidate, suffix);
        if (is_regular_file(candidate) && copy_name(candidate, names[found])) {
            ++found;
        }
    }
    return found > 0;
}
