// The dialog's list logic without a window: row ids, result texts and colours, the rows of
// dropped files and of a folder walk with its limits, the layout and the dialog's texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "dialog_layout.h"
#include "dialog_texts.h"
#include "fake_dialog.h"
#include "resource.h"
#include "scratch_dir.h"

namespace {

using row_tuple = std::tuple<std::wstring, std::wstring, std::wstring, std::wstring>;

// Rows as (signed name, result, signature name, folder relative to dir), sorted: listing order
// is the file system's.
std::vector<row_tuple> row_set(const fake_view &view, const ScratchDir &dir) {
    // The folder cell is made relative to the scratch folder so that expectations do not depend on
    // where the scratch folder lives.
    std::vector<row_tuple> rows;
    std::wstring base = dir.at(L"");
    for (const fake_row &row : view.rows) {
        std::wstring folder = row.cells[COLUMN_FOLDER];
        // A folder outside the scratch prefix is kept whole rather than cut.
        folder = folder.compare(0, base.size(), base) == 0 ? folder.substr(base.size()) : folder;
        rows.emplace_back(row.cells[COLUMN_SIGNED], row.cells[COLUMN_RESULT],
                          row.cells[COLUMN_SIGNATURE], folder);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Row ids come from a counter in the view that clear_rows does not reset. After two rows are
// cleared, the next row gets id 3, and last_row_id reports it.
TEST(RowIds, StartAtOneAndSurviveClear) {
    fake_view view;
    add_list_row(view, L"a.bin", L"a.bin.sig", L"C:\\d");
    add_list_row(view, L"b.bin", L"b.bin.sig", L"C:\\d");
    view.clear_rows();
    add_list_row(view, L"c.bin", L"c.bin.sig", L"C:\\d");
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].id, 3);
    EXPECT_EQ(view.last_row_id(), 3);
}

// The result cell depends on which names are given. Both give "Ready"; a missing signature or a
// missing signed file gives the matching [WARN] text.
TEST(NewRow, ResultTextAndColours) {
    const struct {
        const wchar_t *signed_name;
        const wchar_t *signature_name;
        const wchar_t *result;
    } cases[] = {
        {L"a.bin", L"a.bin.sig", L"Ready"},
        {L"a.bin", L"", L"[WARN]:Can't find signature file."},
        {L"", L"x.sig", L"[WARN]:Can't find signed file."},
    };
    for (const auto &c : cases) {
        fake_view view;
        add_list_row(view, c.signed_name, c.signature_name, L"C:\\d");
        ASSERT_EQ(view.rows.size(), 1u);
        const fake_row &row = view.rows[0];
        EXPECT_EQ(row.cells[COLUMN_SIGNED], c.signed_name);
        EXPECT_EQ(row.cells[COLUMN_RESULT], c.result);
        EXPECT_EQ(row.cells[COLUMN_SIGNATURE], c.signature_name);
        EXPECT_EQ(row.cells[COLUMN_FOLDER], L"C:\\d");
        EXPECT_GT(row.id, 0);
    }
}

// Colours follow a prefix matched case-sensitively at the very start. [PASS] and [WARN] set only
// the background, [FAIL] sets a red background with yellow text, and anything else, [INFO]
// included, sets neither.
TEST(RowColours, FollowTheResultTextsBeginning) {
    const COLORREF green = RGB(0, 255, 0);
    const COLORREF yellow = RGB(255, 255, 0);
    const COLORREF red = RGB(240, 55, 23);
    const struct {
        const wchar_t *result;
        row_colours colours;
    } cases[] = {
        {L"[PASS]: Good signature, public key fingerprint: 0123", {true, green, false, 0}},
        {L"[WARN]:Can't find signature file.", {true, yellow, false, 0}},
        {L"[FAIL]: Invalid signature.", {true, red, true, yellow}},
        {L"[FAIL]", {true, red, true, yellow}},
        {L"Ready", {false, 0, false, 0}},
        // A checksum list's entries: a listed file not present is a note in the list's colours.
        {L"[PASS]: Good checksum.", {true, green, false, 0}},
        {L"[FAIL]: Invalid checksum. Cause: its SHA256 digest does not match the list.",
         {true, red, true, yellow}},
        {L"[INFO]: Listed file not present, skipped.", {false, 0, false, 0}},
        {L"", {false, 0, false, 0}},
        {L"[pass]", {false, 0, false, 0}},
        {L" [PASS]", {false, 0, false, 0}},
        {L"[PAS", {false, 0, false, 0}},
    };
    for (const auto &c : cases) {
        row_colours got = colours_for_result(c.result);
        EXPECT_EQ(got.background_set, c.colours.background_set) << c.result;
        EXPECT_EQ(got.text_set, c.colours.text_set) << c.result;
        if (c.colours.background_set) {
            EXPECT_EQ(got.background, c.colours.background) << c.result;
        }
        if (c.colours.text_set) {
            EXPECT_EQ(got.text, c.colours.text) << c.result;
        }
    }
}

// A checksum list dropped or chosen is one row with its detached signature, if any; a list's
// signature file dropped alone still pairs with the list as a signed file.
TEST(DroppedFiles, ChecksumListsAreListRows) {
    // SHA256SUMS and CHECKSUM become list rows, SHA256SUMS paired with its .gpg signature. The
    // dropped MD5SUMS.sig is paired back to MD5SUMS as an ordinary signed file, so only the first
    // two rows are list rows.
    ScratchDir dir;
    for (const wchar_t *name :
         {L"SHA256SUMS", L"SHA256SUMS.gpg", L"CHECKSUM", L"MD5SUMS", L"MD5SUMS.sig"}) {
        dir.write(name, "x");
    }
    fake_view view;
    add_dropped_paths(view, {dir.at(L"SHA256SUMS"), dir.at(L"CHECKSUM"), dir.at(L"MD5SUMS.sig")});
    std::wstring folder = dir.at(L"");
    // Drops the trailing separator, which the folder cell does not have.
    folder.pop_back();
    const std::vector<row_tuple> expected = {
        {L"SHA256SUMS", L"Ready", L"SHA256SUMS.gpg", folder},
        {L"CHECKSUM", L"Ready", L"", folder},
        {L"MD5SUMS", L"Ready", L"MD5SUMS.sig", folder},
    };
    ASSERT_EQ(view.rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const fake_row &row = view.rows[i];
        EXPECT_EQ(row_tuple(row.cells[COLUMN_SIGNED], row.cells[COLUMN_RESULT],
                            row.cells[COLUMN_SIGNATURE], row.cells[COLUMN_FOLDER]),
                  expected[i]);
        // i < 2 marks exactly the two checksum lists dropped as lists, not the one reached through
        // its signature.
        EXPECT_EQ(view.is_list_row(row.id), i < 2) << i;
    }
}

TEST(DroppedFiles, PairedIntoRows) {
    ScratchDir dir;
    for (const wchar_t *name :
         {L"a.bin", L"a.bin.asc", L"a.bin.sig", L"b.bin", L"x.sig", L"d.bin", L"d.bin.pgp",
          L"d.bin.asc", L"d.bin.sig", L"sub\\e.bin", L"sub\\e.bin.sig", L"sub\\f.asc"}) {
        dir.write(name, "x");
    }
    fake_view view;
    // The empty path and the missing file add no rows. The folder sub adds its rows after the
    // seven from the files dropped before it, so two more rows are expected.
    add_dropped_paths(view, {dir.at(L"a.bin"), dir.at(L"b.bin"), dir.at(L"x.sig"), L"",
                             dir.at(L"missing.bin"), dir.at(L"d.bin"), dir.at(L"sub")});
    const std::wstring ready = L"Ready";
    const std::wstring no_signature = L"[WARN]:Can't find signature file.";
    const std::wstring no_signed = L"[WARN]:Can't find signed file.";
    // In drop order; a signed file's signatures in suffix order, at most three.
    const std::vector<row_tuple> in_order = {
        {L"a.bin", ready, L"a.bin.sig", L""}, {L"a.bin", ready, L"a.bin.asc", L""},
        {L"b.bin", no_signature, L"", L""},   {L"", no_signed, L"x.sig", L""},
        {L"d.bin", ready, L"d.bin.sig", L""}, {L"d.bin", ready, L"d.bin.asc", L""},
        {L"d.bin", ready, L"d.bin.pgp", L""},
    };
    ASSERT_EQ(view.rows.size(), in_order.size() + 2);
    std::wstring folder = dir.at(L"");
    folder.pop_back();  // no separator at the end
    for (size_t i = 0; i < in_order.size(); ++i) {
        const fake_row &row = view.rows[i];
        EXPECT_EQ(row_tuple(row.cells[COLUMN_SIGNED], row.cells[COLUMN_RESULT],
                            row.cells[COLUMN_SIGNATURE], L""),
                  in_order[i])
            << i;
        EXPECT_EQ(row.cells[COLUMN_FOLDER], folder) << i;
        // Ids are consecutive from the first row, in drop order.
        EXPECT_EQ(row.id, view.rows[0].id + static_cast<int32_t>(i));
    }
    // The folder was walked: its signed file brings its signature, a lone one stands alone.
    std::vector<row_tuple> all = row_set(view, dir);
    EXPECT_NE(std::find(all.begin(), all.end(), row_tuple(L"e.bin", ready, L"e.bin.sig", L"sub")),
              all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), row_tuple(L"", no_signed, L"f.asc", L"sub")),
              all.end());
    // The timer is started and stopped once for the whole drop, folder included.
    EXPECT_EQ(view.timer_starts, 1);
    EXPECT_EQ(view.timer_stops, 1);
}

// A 260-character path stops the drop at that point. a.bin, dropped before it, keeps its row, and
// b.bin after it is never added.
TEST(DroppedFiles, AnOverlongPathEndsTheDrop) {
    ScratchDir dir;
    dir.write(L"a.bin", "x");
    dir.write(L"b.bin", "x");
    fake_view view;
    add_dropped_paths(view, {dir.at(L"a.bin"), std::wstring(260, L'p'), dir.at(L"b.bin")});
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].cells[COLUMN_SIGNED], L"a.bin");
}

TEST(FolderWalk, ASignatureComesWithItsSignedFile) {
    ScratchDir dir;
    dir.write(L"a.bin", "x");
    dir.write(L"a.bin.sig", "x");
    fake_view view;
    // The folder is passed without its trailing separator. a.bin.sig is consumed by a.bin's row,
    // so no separate lone-signature row appears.
    EXPECT_EQ(scan_folder_rows(view, dir.at(L"").substr(0, dir.at(L"").size() - 1).c_str()),
              WALK_GO_ON);
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].cells[COLUMN_SIGNED], L"a.bin");
    EXPECT_EQ(view.rows[0].cells[COLUMN_SIGNATURE], L"a.bin.sig");
    EXPECT_EQ(view.rows[0].cells[COLUMN_RESULT], L"Ready");
}

TEST(FolderWalk, WholeTreeWithTheDialogServed) {
    ScratchDir dir;
    for (const wchar_t *name :
         {L"top\\a.bin", L"top\\a.bin.asc", L"top\\readme.txt", L"top\\deep\\er\\b.bin",
          L"top\\deep\\er\\b.bin.pgp", L"top\\deep\\lone.sig", L"top\\c.sig\\inside.bin"}) {
        dir.write(name, "x");
    }
    dir.mkdir(L"top\\empty");
    fake_view view;
    int pumps = 0;
    bool filtering_seen = false;
    // Counts pumps during the walk and notes whether the view was in filtering state during any of
    // them.
    view.on_pump = [&] {
        ++pumps;
        filtering_seen = filtering_seen || view.filtering();
    };
    // c.sig is a folder, so it is walked rather than taken as a signature, and its inside.bin gets
    // a no-signature row. The empty folder adds no row, and readme.txt gets a row of its own.
    EXPECT_EQ(filter_folder(view, dir.at(L"top").c_str()), WALK_GO_ON);
    const std::vector<row_tuple> expected = {
        {L"", L"[WARN]:Can't find signed file.", L"lone.sig", L"top\\deep"},
        {L"a.bin", L"Ready", L"a.bin.asc", L"top"},
        {L"b.bin", L"Ready", L"b.bin.pgp", L"top\\deep\\er"},
        {L"inside.bin", L"[WARN]:Can't find signature file.", L"", L"top\\c.sig"},
        {L"readme.txt", L"[WARN]:Can't find signature file.", L"", L"top"},
    };
    EXPECT_EQ(row_set(view, dir), expected);
    EXPECT_GT(pumps, 0);
    EXPECT_TRUE(filtering_seen);
    // Filtering is on only while the walk runs and is off again when filter_folder returns.
    EXPECT_FALSE(view.filtering());
    ASSERT_FALSE(view.status_lines.empty());
    EXPECT_EQ(view.status_lines.front(), L"Running status: Filtering files, please wait...");
    EXPECT_EQ(view.timer_starts, 1);
    EXPECT_EQ(view.timer_stops, 1);
}

// The folder path is exactly 240 characters. 240 + 1 + 15 = 256 fits the join limit, while a
// 16-character name gives 257. An overlong signed file stops the walk with a caution, an overlong
// signature is passed over silently, and an overlong subfolder stops the walk with the depth
// status line.
TEST(FolderWalk, PathLimits) {
    const std::wstring depth =
        L"Running status: May be not all signature added, because the folder's depth is "
        L"overloaded";
    // In a folder of 240 characters an entry's name may have up to 15 characters.
    const struct {
        size_t length;
        const wchar_t *suffix;  // empty: a folder
        walk_answer answer;
        size_t rows;
        std::wstring status;     // the last status line
        const wchar_t *caution;  // null: none
    } cases[] = {
        {15, L".bin", WALK_GO_ON, 1, L"", nullptr},
        {16, L".bin", WALK_STOP, 0, L"", kDepthOverloadedText},
        {15, L".sig", WALK_GO_ON, 1, L"", nullptr},
        {16, L".sig", WALK_GO_ON, 0, L"", nullptr},
        {16, L"", WALK_STOP, 0, depth, nullptr},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        std::wstring base = dir.at(L"");
        // Fills the folder name so that the scratch prefix plus this name comes to exactly 240
        // characters.
        std::wstring folder(240 - base.size(), L'f');
        std::wstring suffix = c.suffix;
        // The name is exactly c.length characters long, its suffix included.
        std::wstring name = std::wstring(c.length - suffix.size(), L'n') + suffix;
        if (suffix.empty()) {
            dir.mkdir(folder + L"\\" + name);
        } else {
            dir.write(folder + L"\\" + name, "x");
        }
        fake_view view;
        EXPECT_EQ(scan_folder_rows(view, (base + folder).c_str()), c.answer) << name;
        EXPECT_EQ(view.rows.size(), c.rows) << name;
        EXPECT_EQ(view.status_lines.empty() ? L"" : view.status_lines.back(), c.status) << name;
        ASSERT_EQ(view.cautions.size(), c.caution ? 1u : 0u) << name;
        if (c.caution) {
            EXPECT_EQ(view.cautions[0], c.caution);
        }
    }
}

TEST(FolderWalk, FoldersItCannotOrMayNotList) {
    ScratchDir dir;
    std::wstring base = dir.at(L"");
    // Passed over before it is listed: it need not exist.
    std::wstring too_long = base + std::wstring(257 - base.size(), L'g');
    dir.write(L"here\\a.bin", "x");
    const struct {
        std::wstring folder;
        bool alive;
        walk_answer answer;
        const wchar_t *status;
    } cases[] = {
        {too_long, true, WALK_GO_ON, nullptr},
        {dir.at(L"missing"), true, WALK_STOP,
         L"Running status: Error when start find signature files."},
        {dir.at(L"here"), false, WALK_GO_ON, nullptr},
    };
    for (const auto &c : cases) {
        fake_view view;
        // With alive false, the walk of "here" returns WALK_GO_ON but adds no row, even though
        // here\a.bin exists.
        view.alive = c.alive;
        EXPECT_EQ(scan_folder_rows(view, c.folder.c_str()), c.answer);
        EXPECT_TRUE(view.rows.empty());
        EXPECT_EQ(view.status_lines,
                  c.status ? std::vector<std::wstring>{c.status} : std::vector<std::wstring>{});
    }
}

// The cases run in order on one view, so each expected result list includes the rows changed by
// earlier cases.
TEST(Notifications, EntryDoneUpdatesItsRowOnly) {
    fake_view view;
    add_list_row(view, L"a.bin", L"a.bin.sig", L"C:\\d");
    add_list_row(view, L"b.bin", L"b.bin.sig", L"C:\\d");
    const struct {
        int32_t id_offset;  // from the first row's id
        int32_t progress;
        int32_t result;
        const wchar_t *message;
        const char *cause;
        std::vector<std::wstring> results;
    } cases[] = {
        {1,
         100,
         ENTRY_FAILED,
         L"Invalid signature.",
         "Cause: why.",
         {L"Ready", L"[FAIL]: Invalid signature. Cause: why."}},
        {0,
         100,
         ENTRY_GOOD,
         L"Good",
         "",
         {L"[PASS]: Good", L"[FAIL]: Invalid signature. Cause: why."}},
        {0, 100, ENTRY_WARNING, L"", "", {L"[WARN]", L"[FAIL]: Invalid signature. Cause: why."}},
        {0,
         100,
         ENTRY_NOT_DECIDED,
         L"Why",
         "",
         {L": Why", L"[FAIL]: Invalid signature. Cause: why."}},
        {0, 0, ENTRY_GOOD, L"not yet", "", {L": Why", L"[FAIL]: Invalid signature. Cause: why."}},
        {5, 100, ENTRY_GOOD, L"no row", "", {L": Why", L"[FAIL]: Invalid signature. Cause: why."}},
        // A failure without a cause (a file that could not be read) ends with its message.
        {0,
         100,
         ENTRY_FAILED,
         L"Invalid signature.",
         "",
         {L"[FAIL]: Invalid signature.", L"[FAIL]: Invalid signature. Cause: why."}},
    };
    for (const auto &c : cases) {
        verify_entry entry = {};
        entry.id = view.rows[0].id + c.id_offset;
        entry.progress = c.progress;
        entry.result = c.result;
        wcsncpy_s(entry.message, ENTRY_MESSAGE_CHARS, c.message, _TRUNCATE);
        strncpy_s(entry.cause, ENTRY_CAUSE_CHARS, c.cause, _TRUNCATE);
        handle_verify_notify(view, VERIFY_NOTIFY_ENTRY_DONE, reinterpret_cast<LPARAM>(&entry));
        EXPECT_EQ(view.results(), c.results) << c.message;
    }
    verify_entry negative = {};
    negative.id = -1;
    negative.progress = 100;
    handle_verify_notify(view, VERIFY_NOTIFY_ENTRY_DONE, reinterpret_cast<LPARAM>(&negative));
    // A negative id changes nothing, so the rows stay as the last case left them.
    EXPECT_EQ(view.results(), cases[6].results);
}

// "Running status: " is 16 characters. The 300-character text is therefore cut to
// STATUS_TEXT_CHARS - 1 - 16 characters so that the whole line fits with its terminator.
TEST(Notifications, StatusLineIsCutToItsSize) {
    fake_view view;
    std::wstring text(300, L's');
    handle_verify_notify(view, VERIFY_NOTIFY_STATUS, reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_EQ(view.status_lines.size(), 1u);
    EXPECT_EQ(view.status_lines[0],
              L"Running status: " + std::wstring(STATUS_TEXT_CHARS - 1 - 16, L's'));
    handle_verify_notify(view, VERIFY_NOTIFY_FINISHED, 0);
    // The finished notification enables the controls exactly once.
    EXPECT_EQ(view.enabled, std::vector<bool>{true});
}

// At 800x600 every control gets a fixed place. A window as small as 40x30 must still give no
// negative width or height.
TEST(Layout, EveryControlMovedAndThePathColumnKeepsItsWidth) {
    auto places = layout_places(800, 600);
    const control_place expected[] = {
        {IDC_KEY_GROUP, 10, 10, 780, 70},         {IDC_KEY_PATH, 30, 40, 600, 25},
        {IDC_SELECT_KEY, 650, 40, 120, 25},       {IDC_LIST_GROUP, 10, 90, 780, 420},
        {IDC_VERIFY_LIST, 25, 120, 750, 350},     {IDC_SINGLE_VERIFY, 560, 475, 100, 25},
        {IDC_MULTIPLE_VERIFY, 670, 475, 100, 25}, {IDC_STATUS_GROUP, 10, 520, 780, 70},
        {IDC_STATUS, 30, 540, 740, 20},           {IDC_PROGRESS, 30, 560, 740, 20},
    };
    for (size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(std::tie(places[i].id, places[i].left, places[i].top, places[i].width,
                           places[i].height),
                  std::tie(expected[i].id, expected[i].left, expected[i].top, expected[i].width,
                           expected[i].height))
            << i;
    }
    for (const control_place &place : layout_places(40, 30)) {
        EXPECT_GE(place.width, 0) << place.id;
        EXPECT_GE(place.height, 0) << place.id;
    }
    const struct {
        int list_width;
        int scroll_bar;
        int path;
    } columns[] = {{750, 0, 248}, {750, 17, 231}, {600, 0, 162}, {-10, 17, 162}};
    // The scroll bar's width comes straight off the path column, 248 - 17 = 231. A narrow list, or
    // a negative width, falls back to 162.
    for (const auto &c : columns) {
        EXPECT_EQ(path_column_width(c.list_width, 3 * LIST_COLUMN_WIDTH, c.scroll_bar), c.path)
            << c.list_width;
    }
}

// The texts of a file filter: pairs up to the empty text.
std::vector<std::wstring> filter_texts(const wchar_t *filter) {
    // Walks a list of texts ended by an empty text, stepping past each text and its terminator.
    // The filter must not be null.
    std::vector<std::wstring> texts;
    // After each emplace_back, the pointer skips the text just added plus its terminator.
    for (; *filter != L'\0'; filter += texts.back().size() + 1) {
        texts.emplace_back(filter);
    }
    return texts;
}

TEST(DialogTexts, WideTextsAreRight) {
    // The Chinese texts, code unit by code unit.
    const struct {
        const wchar_t *filter;
        std::vector<std::wstring> texts;
    } filters[] = {
        {kKeyFileFilter, {L"KEY\u6587\u4ef6(*.*)", L"*.*"}},
        {kSignatureFileFilter,
         {L"PGP\u7b7e\u540d(*.sig;*.asc)", L"*.sig;*.asc",
          L"\u6821\u9a8c\u548c\u5217\u8868(*SUMS;*.sha256;CHECKSUM*;...)", L"*.*"}},
        {kLogFileFilter, {L"LOG\u6587\u4ef6(*.*)", L"*.*"}},
    };
    for (const auto &f : filters) {
        EXPECT_EQ(filter_texts(f.filter), f.texts);
    }
    EXPECT_EQ(std::wstring(kFolderDialogTitle), L"\u9009\u62e9PGP\u7b7e\u540d\u6587\u4ef6\u5939");
    // "Set log" refusals carry their cause after one space.
    EXPECT_EQ(log_error_text(LOG_OPEN_FAILED), L"Create log file error");
    EXPECT_EQ(log_error_text(LOG_IS_LINK), L"Create log file error it is a symbolic link");
    EXPECT_EQ(log_error_text(LOG_NOT_REGULAR), L"Create log file error it is not a regular file");
}

}  // namespace
