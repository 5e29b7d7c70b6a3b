/*
 * Turns paths into rows of the dialog's verify list and turns those rows back into a verification
 * job, all through the abstract verify_list_view, so the logic never touches the window. Single
 * files, dropped paths and folder walks add rows: signed/signature pairs found by file pairing,
 * and checksum lists whose row ids are recorded in the view's set. start_verify_run reads the rows
 * that have complete names into a new verify_job, keyed by each row's id, and starts its worker.
 * handle_verify_notify then applies the worker's notifications to the rows, finding each row again
 * by that id. Folder walks pump the dialog's messages between entries and stop once the window is
 * gone.
 */
#include "verify_list.h"

#include <cwchar>

#include "checksum_run.h"
#include "file_pairing.h"
#include "result_texts.h"

// Indexed by the COLUMN_ values, so the titles stay in step with the cells arrays built below.
const wchar_t *const kColumnTitles[LIST_COLUMN_COUNT] = {L"Signed File", L"Results",
                                                         L"Signature File", L"Path"};
const wchar_t kReadyText[] = L"Ready";
const wchar_t kNoSignatureText[] = L"[WARN]:Can't find signature file.";
const wchar_t kNoSignedFileText[] = L"[WARN]:Can't find signed file.";
const wchar_t kDepthOverloadedText[] =
    L"May be not all signature added, because the folder's depth is overloaded";

namespace {

constexpr wchar_t kStatusPrefix[] = L"Running status: ";
constexpr wchar_t kFilteringText[] = L"Filtering files, please wait...";
constexpr wchar_t kFindFailedText[] = L"Error when start find signature files.";
constexpr wchar_t kEmptyListText[] = L"Empty verify list";
constexpr wchar_t kStartFailedText[] = L"Start verify thread failed.";
constexpr wchar_t kVerifyingText[] = L"Verifing signature, please wait...";

constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kRed = RGB(240, 55, 23);

// Colours by the tag a result text begins with.
struct tag_colours {
    int32_t result;
    row_colours colours;
};
// Searched in order, and the first tag that begins the result wins; only failed rows also change
// the text colour.
constexpr tag_colours kTagColours[] = {
    {ENTRY_GOOD, {true, kGreen, false, 0}},
    {ENTRY_WARNING, {true, kYellow, false, 0}},
    {ENTRY_FAILED, {true, kRed, true, kYellow}},
};

// The folder of a path (without its last separator) and the name after it.
void split_path(const wchar_t *path, std::wstring *folder, std::wstring *name) {
    // A name with no folder before it gives an empty folder; otherwise part - 1 drops the
    // separator, so C:\a\b.sig gives folder C:\a and name b.sig.
    const wchar_t *part = path_name_part(path);
    *name = part;
    *folder = part == path ? std::wstring() : std::wstring(path, part - 1);
}

// A listed signature file is left out when its signed file lies beside it: that one brings it.
void scan_signature(verify_list_view &view, const wchar_t *path) {
    wchar_t signed_name[JOB_PATH_CHARS];
    if (!find_source_file(path, signed_name)) {
        add_signature_row(view, path);
    }
}

// Linear search by item id; -1 when no row carries it, for example after the list was cleared
// while a worker still reported.
int row_of(verify_list_view &view, int32_t id) {
    int rows = view.row_count();
    for (int row = 0; row < rows; ++row) {
        if (view.row_id(row) == id) {
            return row;
        }
    }
    return -1;
}

// An entry of a checksum list, below the list's row and the entries before it, in its folder.
void insert_list_row(verify_list_view &view, const list_row_report *added) {
    // A list row that is gone by the time its entry is reported means the entry row is dropped
    // silently.
    int list_row = row_of(view, added->list_id);
    if (list_row < 0) {
        return;
    }
    wchar_t folder[JOB_PATH_CHARS];
    view.cell_text(list_row, COLUMN_FOLDER, folder, JOB_PATH_CHARS);
    const std::wstring result = checksum_row_text(*added->report);
    const wchar_t *const cells[LIST_COLUMN_COUNT] = {added->report->name.c_str(), result.c_str(),
                                                     L"", folder};
    // The ordinal counts down from the list's own row, so with the list at row 4, ordinal 1 lands
    // at row 5; an ordinal past the end is clamped to an append.
    int at = list_row + added->ordinal;
    view.insert_row(at <= view.row_count() ? at : view.row_count(), cells, view.next_row_id());
}

void update_entry_row(verify_list_view &view, const verify_entry *entry) {
    // Entries with a negative id have no row in this list.
    if (entry->id < 0) {
        return;
    }
    int rows = view.row_count();
    for (int row = 0; row < rows; ++row) {
        if (view.row_id(row) != entry->id) {
            continue;
        }
        // Only a finished entry (progress 100) changes its row; other notifications leave the
        // current text in place.
        if (entry->progress == 100) {
            wchar_t text[RESULT_TEXT_CHARS];
            entry_result_text(entry, text);
            view.set_result(row, text);
        }
        return;
    }
}

// The path of a row's file: its folder joined with the name in column (empty when the join
// fails); false when the row has no name there.
bool row_path(verify_list_view &view, int row, int column, const wchar_t *folder,
              wchar_t (&path)[JOB_PATH_CHARS]) {
    wchar_t name[JOB_PATH_CHARS];
    view.cell_text(row, column, name, JOB_PATH_CHARS);
    // Warning rows have an empty name cell, and that is how start_verify_run tells they are not
    // complete.
    if (name[0] == L'\0') {
        return false;
    }
    join_path(folder, name, path);
    return true;
}

// The dialog's part in a folder walk: rows for the files, the dialog served between entries.
class dialog_walk_visitor : public folder_walk_visitor {
  public:
    explicit dialog_walk_visitor(verify_list_view &view) : view_(view) {}

    // Returning false ends the walk once the dialog is closed; pumping keeps the dialog responsive
    // through a long walk.
    bool keep_listing() override {
        if (!view_.window_alive()) {
            return false;
        }
        view_.pump_messages();
        return true;
    }
    // An over-long folder does not end the walk.
    walk_answer folder_too_long(const wchar_t *) override { return WALK_GO_ON; }
    walk_answer cannot_list(const wchar_t *) override {
        show_status(view_, kFindFailedText);
        return WALK_STOP;
    }
    walk_answer subfolder_too_long(const wchar_t *, const wchar_t *) override {
        show_status(view_, kDepthOverloadedText);
        return WALK_STOP;
    }
    // With no path, a signature file only ends this folder's listing, while any other file raises
    // the caution box and ends the whole walk.
    walk_step file(const wchar_t *name, const wchar_t *path) override {
        if (is_signature_file_w(name)) {
            if (path == nullptr) {
                return WALK_LEAVE_FOLDER;
            }
            scan_signature(view_, path);
            return WALK_NEXT_ENTRY;
        }
        if (path == nullptr) {
            view_.show_caution(kDepthOverloadedText);
            return WALK_STOP_ALL;
        }
        add_signed_rows(view_, path);
        return WALK_NEXT_ENTRY;
    }

  private:
    verify_list_view &view_;
};

}  // namespace

int32_t verify_list_view::next_row_id() {
    // Ids stay positive; wrapping takes more rows than a session ever shows.
    last_row_id_ = last_row_id_ == INT32_MAX ? 1 : last_row_id_ + 1;
    return last_row_id_;
}

const wchar_t *new_row_result(const wchar_t *signed_name, const wchar_t *signature_name) {
    // The signature is checked first, so a row with neither name reads "Can't find signature
    // file."
    if (signature_name == nullptr || *signature_name == L'\0') {
        return kNoSignatureText;
    }
    if (signed_name == nullptr || *signed_name == L'\0') {
        return kNoSignedFileText;
    }
    return kReadyText;
}

row_colours colours_for_result(const wchar_t *result) {
    // Compares only the tag's length, so any text that starts with a tag gets its colours; a null
    // result matches nothing and keeps the list's own colours.
    for (const tag_colours &tag : kTagColours) {
        const wchar_t *text = result_tag(tag.result);
        if (result != nullptr && std::wcsncmp(result, text, std::wcslen(text)) == 0) {
            return tag.colours;
        }
    }
    return {false, 0, false, 0};
}

void show_status(verify_list_view &view, const wchar_t *text) {
    wchar_t line[STATUS_TEXT_CHARS];
    // Both copies use _TRUNCATE, so an overlong text is cut to STATUS_TEXT_CHARS - 1 characters. A
    // null text leaves only the prefix.
    wcsncpy_s(line, STATUS_TEXT_CHARS, kStatusPrefix, _TRUNCATE);
    wcsncat_s(line, STATUS_TEXT_CHARS, text != nullptr ? text : L"", _TRUNCATE);
    view.set_status_line(line);
}

void add_list_row(verify_list_view &view, const wchar_t *signed_name, const wchar_t *signature_name,
                  const wchar_t *folder) {
    const wchar_t *const cells[LIST_COLUMN_COUNT] = {
        signed_name, new_row_result(signed_name, signature_name), signature_name, folder};
    view.append_row(cells, view.next_row_id());
}

void add_signature_row(verify_list_view &view, const wchar_t *path) {
    std::wstring folder;
    std::wstring signature_name;
    split_path(path, &folder, &signature_name);
    wchar_t signed_name[JOB_PATH_CHARS];
    // The row is added whatever this returns; new_row_result then chooses the result text from the
    // names.
    find_source_file(path, signed_name);
    add_list_row(view, signed_name, signature_name.c_str(), folder.c_str());
}

void add_signed_rows(verify_list_view &view, const wchar_t *path) {
    std::wstring folder;
    std::wstring signed_name;
    split_path(path, &folder, &signed_name);
    wchar_t names[SIGNATURE_SUFFIX_COUNT][JOB_PATH_CHARS];
    // When no signature is found, a single row with an empty signature name is added, which reads
    // as the missing-signature warning.
    if (!find_signature_files(path, names)) {
        add_list_row(view, signed_name.c_str(), L"", folder.c_str());
        return;
    }
    // Each suffix slot that holds a name gives its own row, so a file with both .sig and .asc gets
    // two rows.
    for (const auto &name : names) {
        if (name[0] != L'\0') {
            add_list_row(view, signed_name.c_str(), name, folder.c_str());
        }
    }
}

void add_checksum_list_row(verify_list_view &view, const wchar_t *path) {
    std::wstring folder;
    std::wstring list_name;
    split_path(path, &folder, &list_name);
    wchar_t signature_name[JOB_PATH_CHARS];
    find_list_signature(path, signature_name);
    const wchar_t *const cells[LIST_COLUMN_COUNT] = {list_name.c_str(), kReadyText, signature_name,
                                                     folder.c_str()};
    // The id is marked before the row appears, so the row is treated as a list from its first
    // appearance.
    int32_t id = view.next_row_id();
    view.mark_list_row(id);
    view.append_row(cells, id);
}

void add_file_rows(verify_list_view &view, const wchar_t *path) {
    // The checksum-list test comes first, so a list file is never paired as a signed or signature
    // file.
    if (is_checksum_list(path)) {
        add_checksum_list_row(view, path);
    } else if (is_signature_file_w(path)) {
        add_signature_row(view, path);
    } else {
        add_signed_rows(view, path);
    }
}

walk_answer scan_folder_rows(verify_list_view &view, const wchar_t *folder, folder_walk *walk) {
    dialog_walk_visitor visitor(view);
    // Without a caller's walk, a local one remembers folders only for this call.
    folder_walk own;
    return (walk != nullptr ? walk : &own)->walk(visitor, folder);
}

walk_answer filter_folder(verify_list_view &view, const wchar_t *folder, folder_walk *walk) {
    show_status(view, kFilteringText);
    view.start_filter_timer();
    bool was_filtering = view.filtering();
    // The previous flag is restored afterwards rather than cleared, so a nested filter does not
    // end an outer one.
    view.set_filtering(true);
    walk_answer answer = scan_folder_rows(view, folder, walk);
    view.stop_filter_timer();
    view.set_filtering(was_filtering);
    return answer;
}

void add_dropped_paths(verify_list_view &view, const std::vector<std::wstring> &paths) {
    // A folder dropped twice, or with one inside it, gives its rows once.
    folder_walk walk;
    for (const std::wstring &path : paths) {
        if (!view.window_alive()) {
            return;
        }
        if (path.empty()) {
            continue;
        }
        // An overlong path ends the whole drop, not just that path; the paths after it are not
        // added.
        if (path.size() >= JOB_PATH_CHARS) {
            return;
        }
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            filter_folder(view, path.c_str(), &walk);
        } else {
            add_file_rows(view, path.c_str());
        }
    }
}

int start_verify_run(verify_list_view &view, verify_notify_sink *sink, const wchar_t *key_path,
                     verify_job **current) {
    int rows = view.row_count();
    if (rows == 0) {
        show_status(view, kEmptyListText);
        return -1;
    }
    // One job and one worker at a time.
    verify_job *previous = *current;
    *current = nullptr;
    stop_and_release_job(previous);
    verify_job *job = create_verify_job(key_path);
    if (job == nullptr) {
        return -1;
    }
    *current = job;
    for (int row = 0; row < rows; ++row) {
        wchar_t folder[JOB_PATH_CHARS];
        wchar_t source[JOB_PATH_CHARS];
        wchar_t signature[JOB_PATH_CHARS];
        view.cell_text(row, COLUMN_FOLDER, folder, JOB_PATH_CHARS);
        int32_t id = view.row_id(row);
        // A checksum list needs only its own name; its signature cell may be empty and is then
        // passed on as an empty path.
        if (view.is_list_row(id)) {
            if (row_path(view, row, COLUMN_SIGNED, folder, source)) {
                signature[0] = L'\0';
                row_path(view, row, COLUMN_SIGNATURE, folder, signature);
                job_lock_guard hold(job);
                add_list_entry(job, id, source, signature);
            }
            continue;
        }
        // Pair rows missing either name (the warning rows) are left out of the job.
        if (!row_path(view, row, COLUMN_SIGNED, folder, source) ||
            !row_path(view, row, COLUMN_SIGNATURE, folder, signature)) {
            continue;
        }
        // The lock is held for one append at a time; an entry whose paths have no ANSI form is
        // left out, and the other rows go on.
        job_lock_guard hold(job);
        add_verify_entry(job, id, source, signature);
    }
    if (start_verify_worker(job, sink) != 0) {
        show_status(view, kStartFailedText);
        return -1;
    }
    show_status(view, kVerifyingText);
    return 0;
}

void handle_verify_notify(verify_list_view &view, WPARAM kind, LPARAM argument) {
    switch (kind) {
        case VERIFY_NOTIFY_PROGRESS:
            view.set_progress(progress_position(argument));
            break;
        case VERIFY_NOTIFY_ENTRY_DONE:
            // The argument is the finished entry itself; its id leads to its row.
            update_entry_row(view, reinterpret_cast<const verify_entry *>(argument));
            break;
        case VERIFY_NOTIFY_PUMP:
            view.pump_messages();
            break;
        case VERIFY_NOTIFY_STATUS:
            show_status(view, reinterpret_cast<const wchar_t *>(argument));
            break;
        case VERIFY_NOTIFY_FINISHED:
            view.enable_controls(true);
            break;
        case VERIFY_NOTIFY_LIST_ROW:
            insert_list_row(view, reinterpret_cast<const list_row_report *>(argument));
            break;
        default:
            break;
    }
}
