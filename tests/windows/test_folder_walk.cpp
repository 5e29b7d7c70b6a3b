// The folder walk both modes share: each folder once, whatever names lead to it, and what the
// walk's user answers. (Links, pipes and devices in a tree are made from the Linux shell, in
// hostile-names.sh: wine cannot make them.)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "folder_walk.h"
#include "scratch_dir.h"
#include "win_log.h"

namespace {

// Records what the walk hands over, relative to the scratch folder.
class recording_visitor : public folder_walk_visitor {
  public:
    explicit recording_visitor(const ScratchDir &dir) : base_(dir.at(L"")) {}

    // Records the folder and answers WALK_GO_ON, so the walk skips the overlong folder and goes
    // on. The call to walk then returns WALK_GO_ON.
    walk_answer folder_too_long(const wchar_t *folder) override {
        events.push_back(L"too long " + relative(folder));
        return WALK_GO_ON;
    }
    // Answers WALK_STOP, and that answer becomes what walk returns for a folder it cannot list.
    walk_answer cannot_list(const wchar_t *folder) override {
        events.push_back(L"cannot list " + relative(folder));
        return WALK_STOP;
    }
    walk_answer subfolder_too_long(const wchar_t *, const wchar_t *name) override {
        events.push_back(std::wstring(L"subfolder too long ") + name);
        return WALK_STOP;
    }
    // A null path means the joined path would be too long. Only the name is recorded then, so
    // those entries can be told apart from listed files.
    walk_step file(const wchar_t *name, const wchar_t *path) override {
        events.push_back(path != nullptr ? relative(path) : std::wstring(L"too long ") + name);
        auto answer = answers.find(name);
        // Unless a test sets an answer for this name, the walk moves on to the next entry.
        return answer != answers.end() ? answer->second : WALK_NEXT_ENTRY;
    }

    std::vector<std::wstring> events;
    std::map<std::wstring, walk_step> answers;

  private:
    std::wstring relative(const std::wstring &path) const {
        // Strips the scratch prefix, which ends with a separator, so "top\\a.bin" is recorded. A
        // path outside the scratch folder, such as the overlong one, is kept whole.
        return path.compare(0, base_.size(), base_) == 0 ? path.substr(base_.size()) : path;
    }
    std::wstring base_;
};

class FolderWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const wchar_t *name : {L"top\\a.bin", L"top\\sub\\b.bin", L"top\\sub\\deep\\c.bin"}) {
            dir.write(name, "x");
        }
    }
    // Closes the log even when an assertion ends a test between open_log_file and close_log_file.
    void TearDown() override { close_log_file(); }
    ScratchDir dir;
};

// One folder_walk object remembers the folders it has walked across calls. After top, a second
// top, a renamed top or a parent of an earlier folder adds no file a second time.
TEST_F(FolderWalk, EachFolderOnceHoweverItIsNamed) {
    const struct {
        const char *name;
        std::vector<std::wstring> folders;  // walked in this order with one walk
    } cases[] = {
        {"the same folder twice", {L"top", L"top"}},
        {"a folder, then its parent", {L"top\\sub", L"top"}},
        {"a folder, then itself by another name", {L"top", L"top\\sub\\..\\.\\"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recording_visitor visitor(dir);
        folder_walk walk;
        for (const std::wstring &folder : c.folders) {
            EXPECT_EQ(walk.walk(visitor, dir.at(folder).c_str()), WALK_GO_ON);
        }
        // Listing order is the file system's, so the recorded events are sorted before they are
        // compared.
        std::sort(visitor.events.begin(), visitor.events.end());
        EXPECT_EQ(visitor.events, (std::vector<std::wstring>{L"top\\a.bin", L"top\\sub\\b.bin",
                                                             L"top\\sub\\deep\\c.bin"}));
    }
}

// Walking top\sub after top meets a folder already walked. That skip is written to the log as an
// INFO line tagged folder_walk, naming the full folder.
TEST_F(FolderWalk, AFolderMetAgainIsLogged) {
    ASSERT_TRUE(open_log_file(dir.at(L"walk.log").c_str()));
    recording_visitor visitor(dir);
    folder_walk walk;
    walk.walk(visitor, dir.at(L"top").c_str());
    walk.walk(visitor, dir.at(L"top\\sub").c_str());
    close_log_file();
    std::string log = read_file(dir.path() / "walk.log");
    std::string folder = dir.path().string() + "\\top\\sub";
    EXPECT_NE(log.find("]:[INFO]:"), std::string::npos) << log;
    EXPECT_NE(log.find(":[folder_walk:"), std::string::npos) << log;
    EXPECT_NE(log.find("Folder " + folder + " skipped: it was walked before."), std::string::npos)
        << log;
}

// Both files of s get the same answer, so the count does not depend on which one the system lists
// first.
TEST_F(FolderWalk, TheVisitorDecidesWhereItEnds) {
    // The same answer for both files of s, whichever the system lists first.
    for (const wchar_t *name : {L"t\\a.bin", L"t\\s\\b1.bin", L"t\\s\\b2.bin"}) {
        dir.write(name, "x");
    }
    const struct {
        const char *name;
        walk_step step;
        size_t files_of_s;
        bool a_seen_for_sure;
        walk_answer answer;
    } cases[] = {
        {"next entry", WALK_NEXT_ENTRY, 2, true, WALK_GO_ON},
        // The rest of t\s is passed over; t goes on.
        {"leave the folder", WALK_LEAVE_FOLDER, 1, true, WALK_GO_ON},
        {"stop everything", WALK_STOP_ALL, 1, false, WALK_STOP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recording_visitor visitor(dir);
        visitor.answers[L"b1.bin"] = c.step;
        visitor.answers[L"b2.bin"] = c.step;
        folder_walk walk;
        // With WALK_LEAVE_FOLDER, only one file of s is handed over; t goes on and the walk
        // returns WALK_GO_ON. WALK_STOP_ALL makes the walk return WALK_STOP.
        EXPECT_EQ(walk.walk(visitor, dir.at(L"t").c_str()), c.answer);
        size_t files_of_s =
            std::count(visitor.events.begin(), visitor.events.end(),
                       std::wstring(L"t\\s\\b1.bin")) +
            std::count(visitor.events.begin(), visitor.events.end(), std::wstring(L"t\\s\\b2.bin"));
        EXPECT_EQ(files_of_s, c.files_of_s);
        // With WALK_STOP_ALL, t\s may be listed before t\a.bin, so a.bin is checked only in the
        // cases that do not stop.
        if (c.a_seen_for_sure) {
            EXPECT_EQ(
                std::count(visitor.events.begin(), visitor.events.end(), std::wstring(L"t\\a.bin")),
                1);
        }
    }
}

TEST_F(FolderWalk, LimitsAndListingFailuresGoToTheVisitor) {
    recording_visitor visitor(dir);
    folder_walk walk;
    // A path exactly WALK_FOLDER_LIMIT characters long is already reported as too long without
    // being listed, so it need not exist.
    std::wstring long_folder(WALK_FOLDER_LIMIT, L'd');
    EXPECT_EQ(walk.walk(visitor, long_folder.c_str()), WALK_GO_ON);
    EXPECT_EQ(walk.walk(visitor, dir.at(L"missing").c_str()), WALK_STOP);
    EXPECT_EQ(visitor.events,
              (std::vector<std::wstring>{L"too long " + long_folder, L"cannot list missing"}));
}

}  // namespace
