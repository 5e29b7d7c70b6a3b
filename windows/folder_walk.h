// The folder walk that the command line (-d) and the dialog (a chosen or dropped folder) share.
// Each folder is listed once, known by its identity, however many ways lead to it; links and
// junctions to folders are not followed (a folder inside the tree is walked by its own path, one
// outside it is not walked at all); what is neither a regular file nor a folder is never opened
// for reading. What the walk passes over gets a log line.
#ifndef NOTARIX_FOLDER_WALK_H
#define NOTARIX_FOLDER_WALK_H

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "file_kind.h"
#include "pellax_types.h"

// A walked folder whose path has this many characters or more is passed over.
constexpr size_t WALK_FOLDER_LIMIT = 257;

enum walk_answer { WALK_GO_ON, WALK_STOP };

// What the walk does after a file.
enum walk_step {
    WALK_NEXT_ENTRY,    // the next entry of the folder
    WALK_LEAVE_FOLDER,  // the rest of this folder is passed over, the walk goes on
    WALK_STOP_ALL       // the whole walk stops
};

// What a walk's user does with what the walk meets.
class folder_walk_visitor {
  public:
    virtual ~folder_walk_visitor() = default;
    // Asked before each entry; false leaves the folder being listed (the walk goes on).
    virtual bool keep_listing() { return true; }
    // A folder path of WALK_FOLDER_LIMIT characters or more is not listed.
    virtual walk_answer folder_too_long(const wchar_t *folder) = 0;
    virtual walk_answer cannot_list(const wchar_t *folder) = 0;
    // A subfolder whose path would pass the path limit (join_path).
    virtual walk_answer subfolder_too_long(const wchar_t *folder, const wchar_t *name) = 0;
    // A regular file (or a link to one); path is null when it would pass the path limit.
    virtual walk_step file(const wchar_t *name, const wchar_t *path) = 0;
};

// One walk may cover several named folders (the -d list, a drop): a folder met again, also
// under another name, is passed over.
class folder_walk {
  public:
    walk_answer walk(folder_walk_visitor &visitor, const wchar_t *folder);

  private:
    using identity_key = std::tuple<DWORD, DWORD, DWORD>;
    struct folder_link {
        std::wstring path;
        file_identity target;
    };

    walk_answer walk_folder(folder_walk_visitor &visitor, const wchar_t *folder);
    bool first_visit(const wchar_t *folder);
    void meet_link(const wchar_t *path);
    walk_step meet_file(folder_walk_visitor &visitor, const wchar_t *name, const wchar_t *path);
    void settle_links();

    std::set<identity_key> visited_;
    // Links to folders met during the walk of one named folder; whether they lead inside it is
    // known once it has been walked.
    std::vector<folder_link> links_;
};

// The walk's log line "<what> <escaped path> <why>" at the given level.
void walk_log(PELLAX_LOG_TYPE level, int line, const char *what, const wchar_t *path,
              const char *why);

#endif
