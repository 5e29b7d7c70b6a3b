/*
 * Decides which files pair with which: the signature suffixes, the signed file beside a signature,
 * the signature files beside a signed file, and whether a file looks like a checksum list by its
 * name or its first line. Each partner is checked with examine_path to be a regular file before
 * its name is taken. first_line is the only function here that reads file data, and only after
 * handle_kind confirms a regular disk file. Found names are copied without their directory into
 * JOB_PATH_CHARS buffers, and a name that does not fit counts as not found.
 */
#include "file_pairing.h"

#include <cctype>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "file_kind.h"

const wchar_t *const kSignatureSuffixes[SIGNATURE_SUFFIX_COUNT] = {L".sig", L".asc", L".pgp"};
const wchar_t *const kListSignatureSuffixes[LIST_SIGNATURE_SUFFIX_COUNT] = {L".sig", L".asc",
                                                                            L".gpg", L".sign"};

namespace {

// Room a suffix needs after a signed file's path.
constexpr size_t kSuffixRoom = 5;

bool is_regular_file(const wchar_t *path) {
    return examine_path(path) == PATH_REGULAR;
}

// Only the last part of the path is copied; false when it and its terminator would not fit, with
// name left untouched.
bool copy_name(const wchar_t *path, wchar_t (&name)[JOB_PATH_CHARS]) {
    const wchar_t *part = path_name_part(path);
    if (std::wcslen(part) >= JOB_PATH_CHARS) {
        return false;
    }
    std::wcscpy(name, part);
    return true;
}

// The hashes a list names its digests by, in the names of lists and in BSD-form lines.
const char *const kListHashes[] = {"md5", "sha1", "sha224", "sha256", "sha384", "sha512"};
// Bytes of a file read to see its first line: more than the longest entry line's start.
constexpr DWORD kFirstLineBytes = 512;
constexpr char kClearSignedStart[] = "-----BEGIN PGP SIGNED MESSAGE-----";

bool ends_with(const std::wstring &text, const std::wstring &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::wstring widened(const char *ascii) {
    return std::wstring(ascii, ascii + std::strlen(ascii));
}

// The name is lowercased and one ".txt" is stripped before matching: "SHA256SUMS.txt" becomes
// "sha256sums", which ends with "sums"; "data.SHA1" becomes "data.sha1", which ends with ".sha1";
// "md5sum" equals "md5" plus "sum". "checksum" must be the whole name.
bool has_list_name(const wchar_t *path) {
    std::wstring name = path_name_part(path);
    for (wchar_t &ch : name) {
        ch = static_cast<wchar_t>(std::towlower(ch));
    }
    if (ends_with(name, L".txt")) {
        name.resize(name.size() - 4);
    }
    if (ends_with(name, L"sums") || name == L"checksum") {
        return true;
    }
    for (const char *hash : kListHashes) {
        if (name == widened(hash) + L"sum" || ends_with(name, L"." + widened(hash))) {
            return true;
        }
    }
    return false;
}

// Counts consecutive hex digits from at; zero when at is at or past the end or the character there
// is no hex digit.
size_t hex_run(const std::string &line, size_t at) {
    size_t end = at;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) {
        ++end;
    }
    return end - at;
}

// A digest's hex length: MD5 to SHA-512.
bool is_digest_length(size_t digits) {
    return digits == 32 || digits == 40 || digits == 56 || digits == 64 || digits == 96 ||
           digits == 128;
}

// "<hex>  name" or "<hex> *name", a name with escapes starting with "\".
bool is_gnu_entry(const std::string &line) {
    // A GNU line whose name carries escapes starts with a backslash before the digest, so the
    // digits are then counted from index 1.
    size_t at = !line.empty() && line[0] == '\\' ? 1 : 0;
    size_t digits = hex_run(line, at);
    at += digits;
    // At least one name character must follow the two separator characters: 64 digits followed by
    // "  a" gives a size of 67, which is more than 64 + 2.
    return is_digest_length(digits) && line.size() > at + 2 && line[at] == ' ' &&
           (line[at + 1] == ' ' || line[at + 1] == '*');
}

// "SHA256 (name) = <hex>"
bool is_bsd_entry(const std::string &line) {
    // For each hash the tag is its uppercase name and " (", such as "SHA256 (". The last ") = "
    // must lie after the tag, and exactly a digest's length of hex must run from it to the line's
    // end: "SHA256 (a) = " and 64 digits give close 9, more than the tag's 8, and 9 + 4 + 64
    // equals the size 77.
    for (const char *hash : kListHashes) {
        std::string tag;
        for (const char *ch = hash; *ch != '\0'; ++ch) {
            tag += static_cast<char>(std::toupper(static_cast<unsigned char>(*ch)));
        }
        tag += " (";
        size_t close = line.rfind(") = ");
        if (line.compare(0, tag.size(), tag) == 0 && close != std::string::npos &&
            close > tag.size() && is_digest_length(hex_run(line, close + 4)) &&
            close + 4 + hex_run(line, close + 4) == line.size()) {
            return true;
        }
    }
    return false;
}

// A single read of at most 512 bytes; the result runs up to the first "\n" with one trailing "\r"
// removed. It is empty when the file cannot be opened, is not regular or the read fails, and a
// longer first line comes back cut short.
std::string first_line(const wchar_t *path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    char bytes[kFirstLineBytes];
    DWORD got = 0;
    // Only a regular file is read: a device or pipe put there could keep the read waiting.
    if (handle_kind(file, nullptr) != PATH_REGULAR ||
        !ReadFile(file, bytes, sizeof bytes, &got, nullptr)) {
        got = 0;
    }
    CloseHandle(file);
    std::string line(bytes, got);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace

bool is_signature_file_w(const wchar_t *path) {
    // Only the text from the last dot counts, compared case-sensitively, so "a.SIG" is no
    // signature file.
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
    // A path that would not fit the copy gives false with name already emptied.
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
    // The path must leave room for a four-character suffix and its terminator; otherwise false
    // with every slot empty.
    if (source_path == nullptr || std::wcslen(source_path) + kSuffixRoom >= JOB_PATH_CHARS) {
        return false;
    }
    int found = 0;
    for (const wchar_t *suffix : kSignatureSuffixes) {
        wchar_t candidate[JOB_PATH_CHARS];
        std::wcscpy(candidate, source_path);
        std::wcscat(candidate, suffix);
        // found advances only on a hit, so names are packed to the front in suffix order: with
        // only ".asc" and ".pgp" present, slot 0 holds the ".asc" name, slot 1 the ".pgp" name and
        // slot 2 stays empty.
        if (is_regular_file(candidate) && copy_name(candidate, names[found])) {
            ++found;
        }
    }
    return found > 0;
}

bool find_list_signature(const wchar_t *list_path, wchar_t (&name)[JOB_PATH_CHARS]) {
    name[0] = L'\0';
    if (list_path == nullptr) {
        return false;
    }
    for (const wchar_t *suffix : kListSignatureSuffixes) {
        std::wstring candidate = std::wstring(list_path) + suffix;
        if (candidate.size() < JOB_PATH_CHARS && is_regular_file(candidate.c_str())) {
            // The first suffix naming a regular file ends the search; should its name not fit, the
            // result is false rather than trying the next suffix.
            return copy_name(candidate.c_str(), name);
        }
    }
    return false;
}

bool is_checksum_list(const wchar_t *path) {
    // Signature names are ruled out first, so a ".sig" file never counts as a list whatever its
    // content, and nothing that is not a regular file is read.
    if (path == nullptr || is_signature_file_w(path) || !is_regular_file(path)) {
        return false;
    }
    if (has_list_name(path)) {
        return true;
    }
    const std::string line = first_line(path);
    // The clear-signed header must be the whole first line, byte for byte.
    return line == kClearSignedStart || is_gnu_entry(line) || is_bsd_entry(line);
}
