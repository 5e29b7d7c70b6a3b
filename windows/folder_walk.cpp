/*
 * Walks folder trees depth-first, handing each regular file to a visitor and asking it what to do
 * about paths too long and folders that cannot be listed. visited_ holds the identity of every
 * folder listed by one folder_walk object over all its walk calls, so a folder reached again under
 * another name is skipped. Links to folders are never entered: they are gathered in links_ during
 * one walk call and judged at its end by settle_links against visited_, which only logs them. Each
 * entry passed over gets a walk_log line.
 */
#include "folder_walk.h"

#include <cwchar>

#include "console.h"
#include "win_log.h"
#include "win_path.h"

namespace {

constexpr char kModule[] = "folder_walk";

bool is_link(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// These entries are skipped so the walk never lists a folder again as its own child or climbs to
// its parent.
bool is_dot_entry(const wchar_t *name) {
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// Closes a FindFirstFileW listing when the walk leaves it, on every path.
class find_guard {
  public:
    explicit find_guard(HANDLE find) : find_(find) {}
    // FindClose runs on every return out of walk_folder, including an early WALK_STOP.
    ~find_guard() { FindClose(find_); }
    find_guard(const find_guard &) = delete;
    find_guard &operator=(const find_guard &) = delete;

  private:
    HANDLE find_;
};

}  // namespace

void walk_log(PELLAX_LOG_TYPE level, int line, const char *what, const wchar_t *path,
              const char *why) {
    // The path goes through console_text, so a control character in a name cannot split the log
    // line.
    std::string text = std::string(what) + " " + console_text(path) + " " + why;
    win_log_callback(level, kModule, line, GetCurrentThreadId(), 0, 0, text.c_str());
}

walk_answer folder_walk::walk(folder_walk_visitor &visitor, const wchar_t *folder) {
    // "dir\" names dir: its entries are "dir\name", not "dir\\name".
    std::wstring named = folder;
    // Trailing separators are trimmed except one that follows a drive's colon: "C:\data\\" becomes
    // "C:\data", while "C:\" keeps its "\"; a path of one character is kept as it is.
    while (named.size() > 1 && (named.back() == L'\\' || named.back() == L'/') &&
           named[named.size() - 2] != L':') {
        named.pop_back();
    }
    walk_answer answer = walk_folder(visitor, named.c_str());
    // Links are judged only after the whole tree is walked, so a link met early can match a folder
    // listed later.
    settle_links();
    return answer;
}

// insert's second is false when the identity was already present, so true means a first visit.
bool folder_walk::first_visit(const wchar_t *folder) {
    file_identity identity;
    // A folder without identity cannot have been met before under another name; its listing
    // tells whether it can be walked.
    if (examine_path(folder, &identity) != PATH_FOLDER) {
        return true;
    }
    return visited_.insert({identity.volume, identity.index_high, identity.index_low}).second;
}

walk_answer folder_walk::walk_folder(folder_walk_visitor &visitor, const wchar_t *folder) {
    // The length is checked before first_visit, so a folder too long is never recorded as visited.
    if (std::wcslen(folder) >= WALK_FOLDER_LIMIT) {
        return visitor.folder_too_long(folder);
    }
    if (!first_visit(folder)) {
        walk_log(PELLAX_LOG_INFO, __LINE__, "Folder", folder, "skipped: it was walked before.");
        return WALK_GO_ON;
    }
    std::wstring pattern = std::wstring(folder) + L"\\*";
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) {
        return visitor.cannot_list(folder);
    }
    find_guard close_listing(listing);
    do {
        // Returning WALK_GO_ON here leaves only this folder; each parent asks keep_listing again
        // before its own next entry.
        if (!visitor.keep_listing()) {
            return WALK_GO_ON;
        }
        if (is_dot_entry(found.cFileName)) {
            continue;
        }
        wchar_t path[JOB_PATH_CHARS];
        // join_path gives 0 when the joined path fits; otherwise path is not used, a subfolder
        // goes to subfolder_too_long and a file reaches the visitor with a null path.
        bool joined = join_path(folder, found.cFileName, path) == 0;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!joined) {
                if (visitor.subfolder_too_long(folder, found.cFileName) == WALK_STOP) {
                    return WALK_STOP;
                }
            } else if (is_link(found.dwFileAttributes)) {
                meet_link(path);
            } else if (walk_folder(visitor, path) == WALK_STOP) {
                return WALK_STOP;
            }
            continue;
        }
        // WALK_STOP_ALL becomes WALK_STOP, which every enclosing walk_folder returns in turn;
        // WALK_LEAVE_FOLDER ends just this listing and the parent goes on.
        walk_step step = meet_file(visitor, found.cFileName, joined ? path : nullptr);
        if (step == WALK_STOP_ALL) {
            return WALK_STOP;
        }
        if (step == WALK_LEAVE_FOLDER) {
            return WALK_GO_ON;
        }
    } while (FindNextFileW(listing, &found));
    return WALK_GO_ON;
}

walk_step folder_walk::meet_file(folder_walk_visitor &visitor, const wchar_t *name,
                                 const wchar_t *path) {
    if (path == nullptr) {
        return visitor.file(name, nullptr);
    }
    // examine_path follows links, so a link to a regular file reaches the visitor like the file
    // itself.
    switch (examine_path(path)) {
        case PATH_REGULAR:
        case PATH_UNREADABLE:
            // One that cannot be opened is still the user's file: the visitor reports it.
            return visitor.file(name, path);
        case PATH_FOLDER:
            // Listed as a file, it is a folder when opened: a link to one.
            meet_link(path);
            return WALK_NEXT_ENTRY;
        case PATH_MISSING:
            walk_log(PELLAX_LOG_WARNING, __LINE__, "Link", path, "skipped: it leads nowhere.");
            return WALK_NEXT_ENTRY;
        default:
            walk_log(PELLAX_LOG_WARNING, __LINE__, "File", path,
                     "skipped: it is not a regular file.");
            return WALK_NEXT_ENTRY;
    }
}

void folder_walk::meet_link(const wchar_t *path) {
    file_identity target;
    switch (examine_path(path, &target)) {
        case PATH_FOLDER:
            // Only a link to a folder is kept, with its target's identity for settle_links.
            links_.push_back({path, target});
            break;
        case PATH_MISSING:
            walk_log(PELLAX_LOG_WARNING, __LINE__, "Link", path, "skipped: it leads nowhere.");
            break;
        case PATH_REGULAR:
            // A folder's link that leads to a file: not a folder to walk, and no file of it.
            walk_log(PELLAX_LOG_WARNING, __LINE__, "Link", path,
                     "skipped: it is a folder's link to a file.");
            break;
        default:
            walk_log(PELLAX_LOG_WARNING, __LINE__, "Link", path,
                     "skipped: it leads to something that is not a regular file.");
            break;
    }
}

void folder_walk::settle_links() {
    for (const folder_link &link : links_) {
        // A target found in visited_ was listed by some path during this object's walks; one not
        // found was not listed at all, and the link only gets a warning.
        if (visited_.count({link.target.volume, link.target.index_high, link.target.index_low})) {
            walk_log(PELLAX_LOG_INFO, __LINE__, "Folder link", link.path.c_str(),
                     "skipped: its folder is walked by its own path.");
        } else {
            walk_log(PELLAX_LOG_WARNING, __LINE__, "Folder link", link.path.c_str(),
                     "not followed: it leads out of the folder being walked.");
        }
    }
    // Emptied so the links of the next walk call are judged apart from these.
    links_.clear();
}
