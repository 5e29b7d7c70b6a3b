/*
 * Checks a signed checksum list against the files it names. verify_list_entry opens the list and
 * its optional signature as streams, works out the list's folder, and passes the library two hooks
 * that share one list_run. open_hook opens each listed name through open_list_entry, which refuses
 * names holding ':' or forbidden characters, anything that is not a regular file, and files whose
 * final path lies outside the folder's. report_hook turns each library report into a
 * checksum_report for the listener. tell_signature passes the signature verdict on at most once,
 * either before the first entry report or after the library returns.
 */
#include "checksum_run.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "code_page.h"
#include "file_kind.h"
#include "progress_line.h"
#include "win_host.h"
#include "win_path.h"

namespace {

constexpr wchar_t kOpenListError[] = L"Open source file error.";
constexpr wchar_t kOpenSignatureError[] = L"Open signature file error.";
constexpr char kNoEntryChecked[] = "No entry of the list was checked.";
// Characters no Windows name holds; ':' is apart: it opens an alternate data stream.
constexpr wchar_t kNotInNames[] = L"<>\"|?*";
// In characters; a result of this size or more from GetFinalPathNameByHandleW is the size it would
// need, so the path counts as unknown.
constexpr DWORD kFinalPathChars = 32768;

// The final path of an open handle, "" when the system cannot tell it.
std::wstring final_path_of(HANDLE handle) {
    std::wstring path(kFinalPathChars, L'\0');
    // The folder's bound and each entry's path both come from this call with the same flags, so
    // the prefix test in inside() compares two paths of the same form.
    DWORD length = GetFinalPathNameByHandleW(handle, &path[0], kFinalPathChars,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= kFinalPathChars) {
        return std::wstring();
    }
    path.resize(length);
    return path;
}

// Case is ignored, as the file system does; a path equal to the folder's is no file in it.
bool inside(const std::wstring &path, const std::wstring &folder) {
    if (folder.empty() || path.size() <= folder.size()) {
        return false;
    }
    // The match must end at a separator. With folder "\\?\C:\data", the path "\\?\C:\database\x"
    // has 'a' at the folder's length and is refused, while "\\?\C:\data\x" has '\' and passes. A
    // folder already ending in '\', such as a drive root, needs no check at the path's side.
    const bool separated = folder.back() == L'\\' || path[folder.size()] == L'\\';
    return separated &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// PELLAX_ENTRY_OPENED here only means no refusal. The first offending character decides, so
// "a?b:c" is UNREADABLE and "a:b?c" is NOT_REGULAR. Control characters below 0x20 count as
// forbidden.
int refused_name(const std::wstring &name) {
    for (wchar_t ch : name) {
        if (ch == L':') {
            return PELLAX_ENTRY_NOT_REGULAR;
        }
        if (ch < 0x20 || std::wcschr(kNotInNames, ch) != nullptr) {
            return PELLAX_ENTRY_UNREADABLE;
        }
    }
    return PELLAX_ENTRY_OPENED;
}

int answer_for_kind(path_kind kind) {
    switch (kind) {
        case PATH_MISSING:
            return PELLAX_ENTRY_NOT_THERE;
        case PATH_UNREADABLE:
            return PELLAX_ENTRY_UNREADABLE;
        default:
            // PATH_SPECIAL and any other kind not handled above land here; callers pass only kinds
            // other than PATH_REGULAR.
            return PELLAX_ENTRY_NOT_REGULAR;
    }
}

// The handle as a FILE of the run-time, which the host's fread and fclose slots take; the
// handle is closed when that fails.
FILE *file_of(HANDLE handle) {
    // On success the descriptor owns the handle. On failure the handle is still this function's to
    // close, which is why it is closed here.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE *file = _fdopen(fd, "rb");
    if (file == nullptr) {
        // Closing the descriptor also closes the handle it took over, so nothing leaks when
        // _fdopen fails.
        _close(fd);
    }
    return file;
}

// One list's check: where its entries are, what the caller is told and whether its signature
// has been told yet.
struct list_run {
    entry_folder folder;
    std::wstring list_path;
    // Owned by the caller of verify_list_entry, which also owns listener; answer points at a local
    // of verify_list_entry that outlives the library call.
    verify_entry *entry;
    checksum_listener *listener;
    entry_answer *answer;
    // Starts false from run{} and is set by the first tell_signature, so later calls return early.
    bool signature_told;
};

void tell_signature(list_run &run, PELLAX_ERROR_CODE rc) {
    if (run.signature_told) {
        return;
    }
    run.signature_told = true;
    run.answer->code = rc;
    take_verdict(rc, run.answer->verdict, run.entry);
    // The cause gets a sentence added: a cause "X" becomes "X No entry of the list was checked.",
    // and an empty cause becomes that sentence alone. The result is cut to ENTRY_CAUSE_CHARS.
    if (run.entry->result != ENTRY_GOOD) {
        // Said wherever the failure is shown: nothing of the list was trusted.
        std::string cause = run.entry->cause;
        cause += cause.empty() ? kNoEntryChecked : std::string(" ") + kNoEntryChecked;
        strncpy_s(run.entry->cause, ENTRY_CAUSE_CHARS, cause.c_str(), _TRUNCATE);
    }
    run.listener->list_checked(*run.entry, *run.answer);
}

int open_hook(void *user, const char *name, void **handle) {
    list_run &run = *static_cast<list_run *>(user);
    *handle = nullptr;
    // A run being stopped opens nothing more: the rest of the list goes by quickly.
    if (run.listener->stopping()) {
        // The library gets an unreadable answer and no file is opened or tracked.
        return PELLAX_ENTRY_UNREADABLE;
    }
    const int answer = open_list_entry(run.folder, name, handle);
    if (answer == PELLAX_ENTRY_OPENED) {
        // An entry's file is the one hashed: the progress line counts its reads.
        const __int64 size = _filelengthi64(_fileno(static_cast<FILE *>(*handle)));
        // _filelengthi64 gives -1 on error, so the progress line is told 0 bytes rather than a
        // negative size.
        track_progress_file(*handle, size > 0 ? static_cast<unsigned long long>(size) : 0);
    }
    return answer;
}

std::string entry_cause(const PELLAX_CHECKSUM_ENTRY &entry) {
    char cause[ENTRY_CAUSE_CHARS];
    // An empty cause when the library cannot produce the text.
    return pellax_entry_cause_text(&entry, cause, sizeof cause) == PELLAX_OK ? std::string(cause)
                                                                             : std::string();
}

void report_hook(void *user, const PELLAX_CHECKSUM_ENTRY *entry) {
    list_run &run = *static_cast<list_run *>(user);
    // The first entry report tells the signature with PELLAX_OK, using whatever answer.verdict
    // holds at that moment. The return code passed later in verify_list_entry is then ignored.
    tell_signature(run, PELLAX_OK);
    if (run.listener->stopping()) {
        // After a stop the signature is still told, but entry reports are dropped.
        return;
    }
    checksum_report report;
    // PASSED becomes good, ABSENT becomes information (a listed file that is not there), and every
    // other outcome becomes a failure.
    report.result = entry->outcome == PELLAX_ENTRY_PASSED   ? ENTRY_GOOD
                    : entry->outcome == PELLAX_ENTRY_ABSENT ? ENTRY_INFO
                                                            : ENTRY_FAILED;
    report.name = listed_name(entry->name, entry->name_len);
    // A refused name was never joined to the folder; a line that names nothing is the list's.
    if (entry->name_len == 0) {
        report.name = path_name_part(run.list_path.c_str());
        report.path = run.list_path;
    } else if (entry->cause == PELLAX_CAUSE_UNSAFE_NAME) {
        report.path = report.name;
    } else {
        report.path = run.folder.folder + report.name;
    }
    // Only failures carry a cause text and code.
    if (report.result == ENTRY_FAILED) {
        report.cause = entry_cause(*entry);
        report.cause_code = entry->cause;
    }
    report.digest_type = entry->digest_type;
    report.line = entry->line;
    run.listener->entry_checked(report);
}

// A good signature over a list of which nothing was checked proves nothing.
void tell_nothing_proven(list_run &run, int cause) {
    // The verdict exists only to get the library's text for the cause; it is never reported as a
    // signature verdict.
    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    verdict.cause = cause;
    char text[ENTRY_CAUSE_CHARS];
    checksum_report report;
    report.result = ENTRY_FAILED;
    report.name = path_name_part(run.list_path.c_str());
    report.path = run.list_path;
    report.cause_code = cause;
    if (pellax_verdict_cause_text(&verdict, text, sizeof text) == PELLAX_OK) {
        report.cause = text;
    }
    run.listener->entry_checked(report);
}

}  // namespace

bool open_entry_folder(const char *list_path, entry_folder *out) {
    std::wstring list;
    if (!wide_from_ansi(list_path, &list)) {
        return false;
    }
    // The list path up to its name part, so "C:\x\SUMS" gives "C:\x\" and a bare "SUMS" gives "",
    // which is opened as ".".
    out->folder = list.substr(0, static_cast<size_t>(path_name_part(list.c_str()) - list.c_str()));
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder. The handle is only used to read
    // its final path and is closed straight after.
    HANDLE folder =
        CreateFileW(out->folder.empty() ? L"." : out->folder.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    out->final_path = final_path_of(folder);
    CloseHandle(folder);
    // An empty final path fails here, so open_list_entry never receives a folder without a bound.
    return !out->final_path.empty();
}

std::wstring listed_name(const char *name, size_t length) {
    if (length == 0) {
        return std::wstring();
    }
    const int count = static_cast<int>(length);
    for (UINT code_page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        // Strict UTF-8 first, where invalid bytes make the call return 0. Then the ANSI code page
        // without that flag.
        const DWORD flags = code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        int chars = MultiByteToWideChar(code_page, flags, name, count, nullptr, 0);
        if (chars > 0) {
            std::wstring wide(static_cast<size_t>(chars), L'\0');
            // The count is the byte length, not including a terminator, so the result holds no
            // trailing NUL.
            MultiByteToWideChar(code_page, flags, name, count, &wide[0], chars);
            return wide;
        }
    }
    return std::wstring();
}

int open_list_entry(const entry_folder &folder, const char *name, void **handle) {
    *handle = nullptr;
    const std::wstring listed = listed_name(name, std::strlen(name));
    // Covers both an empty name and bytes that neither code page converts.
    if (listed.empty()) {
        return PELLAX_ENTRY_UNREADABLE;
    }
    int refused = refused_name(listed);
    if (refused != PELLAX_ENTRY_OPENED) {
        return refused;
    }
    const std::wstring path = folder.folder + listed;
    // Looked at for its attributes first: a device name (NUL, COM1) or a pipe is never opened
    // for its data, which could keep the read waiting.
    path_kind kind = examine_path(path.c_str());
    if (kind != PATH_REGULAR) {
        return answer_for_kind(kind);
    }
    // FILE_SHARE_READ denies write access to others while the file is open. An existing writer
    // makes this open fail, which is reported as UNREADABLE.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? PELLAX_ENTRY_NOT_THERE
                   : PELLAX_ENTRY_UNREADABLE;
    }
    // Again on the handle: the name may have been swapped since it was looked at.
    if (handle_kind(file, nullptr) != PATH_REGULAR) {
        CloseHandle(file);
        return PELLAX_ENTRY_NOT_REGULAR;
    }
    // A link or junction under the folder that resolves elsewhere gives LEAVES. So does a file
    // whose final path cannot be read, because inside() is false for "".
    if (!inside(final_path_of(file), folder.final_path)) {
        CloseHandle(file);
        return PELLAX_ENTRY_LEAVES;
    }
    // file_of has already closed the handle when it returns null.
    FILE *opened = file_of(file);
    *handle = opened;
    return opened != nullptr ? PELLAX_ENTRY_OPENED : PELLAX_ENTRY_UNREADABLE;
}

int verify_list_entry(PELLAX_VRF_CTX *ctx, verify_entry *entry, checksum_listener &listener) {
    // The cause is cleared so that tell_signature appends to this run's text only.
    entry->cause[0] = '\0';
    list_run run{};
    run.entry = entry;
    run.listener = &listener;
    PELLAX_IOBUF *list_stream = open_file_stream(entry->source_path);
    if (list_stream == nullptr || !wide_from_ansi(entry->source_path, &run.list_path) ||
        !open_entry_folder(entry->source_path, &run.folder)) {
        pellax_iobuf_free(list_stream);
        wcsncpy_s(entry->message, ENTRY_MESSAGE_CHARS, kOpenListError, _TRUNCATE);
        return -1;
    }
    PELLAX_IOBUF *signature_stream = nullptr;
    // With no signature path a null stream is passed to the library.
    if (entry->signature_path[0] != '\0') {
        signature_stream = open_file_stream(entry->signature_path);
        if (signature_stream == nullptr) {
            pellax_iobuf_free(list_stream);
            wcsncpy_s(entry->message, ENTRY_MESSAGE_CHARS, kOpenSignatureError, _TRUNCATE);
            return -1;
        }
    }
    entry_answer answer;
    answer.verdict.size = sizeof answer.verdict;
    run.answer = &answer;
    PELLAX_CHECKSUM_SUMMARY summary{};
    summary.size = sizeof summary;
    PELLAX_CHECKSUM_HOOKS hooks{};
    hooks.size = sizeof hooks;
    hooks.user = &run;
    hooks.open_entry = open_hook;
    hooks.report_entry = report_hook;
    PELLAX_ERROR_CODE rc = pellax_verify_checksum_list_by_stream(ctx, list_stream, signature_stream,
                                                                 &hooks, &answer.verdict, &summary);
    pellax_iobuf_free(signature_stream);
    pellax_iobuf_free(list_stream);
    // The streams are freed first. This call does nothing when an entry report has already told
    // the signature.
    tell_signature(run, rc);
    // A good verdict with a summary cause means nothing listed was checked. One extra failure then
    // names the list itself, unless the run is stopping.
    if (rc == PELLAX_OK && entry->result == ENTRY_GOOD && summary.cause != PELLAX_CAUSE_NONE &&
        !listener.stopping()) {
        tell_nothing_proven(run, summary.cause);
    }
    return rc != PELLAX_OK ? -1 : 0;
}

int verify_job_entry(const verify_context &context, verify_entry *entry,
                     checksum_listener *listener, entry_answer *answer) {
    if (entry->kind != ENTRY_KIND_LIST) {
        return verify_one_entry(context.get(), entry, answer);
    }
    checksum_listener nobody;
    // A list without a listener gets the base class, which ignores every report and never stops.
    // Answer is only filled for pairs.
    return verify_list_entry(context.get(), entry, listener != nullptr ? *listener : nobody);
}
