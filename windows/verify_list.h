// The dialog's verify list and what fills it, apart from the window: each row is one (signed
// file, signature file) pair in one folder, or a checksum list (its own row, and a row for each
// entry once it is checked), with a result text that also decides its colour.
// The dialog implements verify_list_view over its list view and controls; tests over records.
#ifndef NOTARIX_VERIFY_LIST_H
#define NOTARIX_VERIFY_LIST_H

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "folder_walk.h"
#include "verify_job.h"
#include "verify_worker.h"

enum { COLUMN_SIGNED = 0, COLUMN_RESULT = 1, COLUMN_SIGNATURE = 2, COLUMN_FOLDER = 3 };
constexpr int LIST_COLUMN_COUNT = 4;
extern const wchar_t *const kColumnTitles[LIST_COLUMN_COUNT];
constexpr int LIST_COLUMN_WIDTH = 166;

// Characters, terminator included, set as the status line.
constexpr int STATUS_TEXT_CHARS = 260;

// Result texts of a new row.
extern const wchar_t kReadyText[];            // "Ready"
extern const wchar_t kNoSignatureText[];      // "[WARN]:Can't find signature file."
extern const wchar_t kNoSignedFileText[];     // "[WARN]:Can't find signed file."
extern const wchar_t kDepthOverloadedText[];  // the walk's path-limit message

// What the list logic needs of the dialog, and what the dialog's list remembers.
class verify_list_view {
  public:
    virtual ~verify_list_view() = default;

    // The next row id. Ids start at 1 and are never reused, not even after "Clear".
    int32_t next_row_id();
    // The last row id given; 0 before the first row.
    int32_t last_row_id() const { return last_row_id_; }
    // A folder is being filtered.
    bool filtering() const { return filtering_; }
    void set_filtering(bool filtering) { filtering_ = filtering; }

    // Rows that are checksum lists: their rows are verified as lists.
    void mark_list_row(int32_t id) { list_rows_.insert(id); }
    bool is_list_row(int32_t id) const { return list_rows_.count(id) != 0; }

    virtual int row_count() = 0;
    // Inserts a row before row at (row_count(): appends it): signed name, result, signature
    // name, folder; id as its item data.
    virtual void insert_row(int at, const wchar_t *const (&cells)[LIST_COLUMN_COUNT],
                            int32_t id) = 0;
    void append_row(const wchar_t *const (&cells)[LIST_COLUMN_COUNT], int32_t id) {
        insert_row(row_count(), cells, id);
    }
    // A cell's text, cut to chars - 1 characters.
    virtual void cell_text(int row, int column, wchar_t *text, int chars) = 0;
    virtual int32_t row_id(int row) = 0;
    // Replaces a row's result text and repaints the list.
    virtual void set_result(int row, const wchar_t *text) = 0;
    virtual void clear_rows() = 0;
    virtual bool window_alive() = 0;
    // Handles the dialog's waiting messages.
    virtual void pump_messages() = 0;
    virtual void set_status_line(const wchar_t *line) = 0;
    // The "Caution" message box.
    virtual void show_caution(const wchar_t *text) = 0;
    virtual void set_progress(int position) = 0;
    virtual void enable_controls(bool enable) = 0;
    // The filtering timer, which steps the progress bar once a second.
    virtual void start_filter_timer() = 0;
    virtual void stop_filter_timer() = 0;

  private:
    int32_t last_row_id_ = 0;
    bool filtering_ = false;
    std::set<int32_t> list_rows_;
};

// "Ready", or the warning for the missing name (the signature's first).
const wchar_t *new_row_result(const wchar_t *signed_name, const wchar_t *signature_name);

// Colours of a row by the beginning of its result text; unset ones stay the list's own.
struct row_colours {
    bool background_set;
    COLORREF background;
    bool text_set;
    COLORREF text;
};
row_colours colours_for_result(const wchar_t *result);

// "Running status: " and the text, cut to the status line's size.
void show_status(verify_list_view &view, const wchar_t *text);

void add_list_row(verify_list_view &view, const wchar_t *signed_name, const wchar_t *signature_name,
                  const wchar_t *folder);
// One row for a signature file, with its signed file's name when that exists.
void add_signature_row(verify_list_view &view, const wchar_t *path);
// A row per signature file of a signed file (".sig", ".asc", ".pgp"), or one without any.
void add_signed_rows(verify_list_view &view, const wchar_t *path);

// One row for a checksum list: its name, "Ready", its detached signature's name (empty when it
// has none) and its folder.
void add_checksum_list_row(verify_list_view &view, const wchar_t *path);
// The row of a dropped or chosen file: a checksum list's (is_checksum_list), a signature file's,
// or a signed file's.
void add_file_rows(verify_list_view &view, const wchar_t *path);

// Adds the rows of every file below folder, each folder once (walk, when given, remembers the
// folders of earlier calls).
walk_answer scan_folder_rows(verify_list_view &view, const wchar_t *folder,
                             folder_walk *walk = nullptr);
// scan_folder_rows with the status line, the filtering timer and the filtering flag around it.
walk_answer filter_folder(verify_list_view &view, const wchar_t *folder,
                          folder_walk *walk = nullptr);
// The rows of dropped paths, in order: folders are filtered, other files give their rows
// (add_file_rows); empty and missing paths are skipped, one of 260 characters or more ends it.
void add_dropped_paths(verify_list_view &view, const std::vector<std::wstring> &paths);

// Builds a job from the complete rows, makes it *current (the one before is stopped and
// released) and starts its worker reporting to sink. 0 when the worker runs; -1 with the reason
// as status.
int start_verify_run(verify_list_view &view, verify_notify_sink *sink, const wchar_t *key_path,
                     verify_job **current);

// What the dialog does with a WM_VERIFY_NOTIFY.
void handle_verify_notify(verify_list_view &view, WPARAM kind, LPARAM argument);

#endif
