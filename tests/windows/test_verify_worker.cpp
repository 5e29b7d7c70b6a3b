// The worker protocol over a dialog without a window: a run from the list's rows, progress,
// verdicts in the rows, stops, a worker that outlives the stop limit, and the log file swapped
// while the worker writes to it.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fake_dialog.h"
#include "scratch_dir.h"
#include "verify_run.h"
#include "win_host.h"
#include "win_log.h"

namespace {

// Drives verify runs over a fake_dialog that has no window, with fixture reading a file from the
// windows test data folder. Each test writes files into a ScratchDir and adds rows to dialog.view.
// It then starts the worker with start_verify_run and pumps its notifications on the test thread
// until the worker thread ends. The assertions read what those notifications left in the view
// (verdicts, progress positions, status lines, enabled state), the order of kinds in dialog.kinds,
// and the job's own state and entries. Expected verdicts are built from the fingerprint fixture,
// so they follow that file.
std::string fixture(const std::string &name) {
    return read_file(std::filesystem::path(NOTARIX_TEST_DATA) / "windows" / name);
}

// The fingerprint as a verified row shows it: five groups of eight, each followed by a space.
std::wstring pass_text() {
    // The fixture must hold at least 40 characters, because the loop below takes slices i to i+8
    // for i = 0, 8, …, 32.
    std::string hex = fixture("fingerprint.txt").substr(0, 40);
    std::wstring text = L"[PASS]: Good signature, public key fingerprint: ";
    for (size_t i = 0; i < hex.size(); i += 8) {
        // Each char is widened one to one, which keeps hex digits as they are. Every group, the
        // last included, gets a trailing space, so the text ends in a space.
        text += std::wstring(hex.begin() + i, hex.begin() + i + 8) + L" ";
    }
    return text;
}

// A fixture signature over data it does not match, as its row shows it: the cause names the
// key by its id, the fingerprint's last 16 digits.
std::wstring mismatch_text() {
    // Characters 24 to 39 are the last 16 of the 40 that pass_text uses.
    std::string id = fixture("fingerprint.txt").substr(24, 16);
    return L"[FAIL]: Invalid signature. Cause: bad signature by key 0x" +
           std::wstring(id.begin(), id.end()) + L": it does not match the file.";
}

// kReady is the result text of a row the worker never decided. kCompleted is the last status line
// after a run that ends by itself or is stopped.
const std::wstring kReady = L"Ready";
const std::wstring kCompleted = L"Running status: Operations completed.";

// SetUp needs the host services running and key.asc in the scratch folder before rows are added.
// job stays null until start succeeds, and TearDown releases whatever job holds at that point,
// which is null in tests that never start a run.
class WorkerRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(init_host_services(), 0);
        dir.write(L"key.asc", fixture("key.asc"));
    }
    void TearDown() override {
        stop_and_release_job(job);
        close_log_file();
    }
    // Both files come from the matching signed pair, so the row verifies as PASS.
    void good_pair(const std::wstring &name) {
        dir.write(name, fixture("signed.bin"));
        dir.write(name + L".sig", fixture("signed.bin.sig"));
    }
    // Starts a run over the list; the test thread then plays the dialog.
    void start(const std::wstring &key = L"key.asc") {
        // The worker is given the view, the dialog as its notification target and the full key
        // path. The job and its thread must both exist before the dialog is pumped.
        ASSERT_EQ(start_verify_run(dialog.view, &dialog, dir.at(key).c_str(), &job), 0);
        ASSERT_NE(job, nullptr);
        ASSERT_NE(job->thread, nullptr);
    }
    // Returns whether the pump saw the worker thread end. The notifications it dispatches are what
    // fill dialog.view and dialog.kinds.
    bool run_to_end() { return dialog.pump_until_ended(job->thread); }

    ScratchDir dir;
    fake_dialog dialog;
    verify_job *job = nullptr;
};

TEST_F(WorkerRun, ThreeGoodPairs) {
    for (const wchar_t *name : {L"a.bin", L"b.bin", L"c.bin"}) {
        good_pair(name);
        add_signed_rows(dialog.view, dir.at(name).c_str());
    }
    start();
    ASSERT_TRUE(run_to_end());
    // Progress is done*100/total truncated: 1/3 gives 33, 2/3 gives 66 and 3/3 gives 100.
    EXPECT_EQ(dialog.view.progress, (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(dialog.view.results(), std::vector<std::wstring>(3, pass_text()));
    // Each row was updated before the progress that counts it.
    EXPECT_EQ(dialog.kinds, (std::vector<WPARAM>{VERIFY_NOTIFY_ENTRY_DONE, VERIFY_NOTIFY_PROGRESS,
                                                 VERIFY_NOTIFY_ENTRY_DONE, VERIFY_NOTIFY_PROGRESS,
                                                 VERIFY_NOTIFY_ENTRY_DONE, VERIFY_NOTIFY_PROGRESS,
                                                 VERIFY_NOTIFY_FINISHED, VERIFY_NOTIFY_STATUS}));
    EXPECT_EQ(dialog.view.status_lines.back(), kCompleted);
    // The controls are enabled once, at the end of the run.
    EXPECT_EQ(dialog.view.enabled, std::vector<bool>{true});
    EXPECT_EQ(job->state, JOB_FINISHED);
}

TEST_F(WorkerRun, InvalidAndIncompleteRows) {
    good_pair(L"a.bin");
    dir.write(L"b.bin", fixture("tampered.bin"));
    dir.write(L"b.bin.sig", fixture("signed.bin.sig"));
    dir.write(L"c.bin", "unsigned");
    dir.write(L"lone.bin.sig", fixture("signed.bin.sig"));
    for (const wchar_t *name : {L"a.bin", L"b.bin", L"c.bin"}) {
        add_signed_rows(dialog.view, dir.at(name).c_str());
    }
    add_signature_row(dialog.view, dir.at(L"lone.bin.sig").c_str());
    start();
    ASSERT_TRUE(run_to_end());
    // Verdicts follow row order. a passes; b's data differs from what was signed, so it fails; c
    // has no .sig; the lone signature has no data file.
    EXPECT_EQ(dialog.view.results(),
              (std::vector<std::wstring>{pass_text(), mismatch_text(),
                                         L"[WARN]:Can't find signature file.",
                                         L"[WARN]:Can't find signed file."}));
    // Only a and b are complete pairs, so progress counts two steps, 50 and 100. The warning rows
    // add no step.
    EXPECT_EQ(dialog.view.progress, (std::vector<int>{50, 100}));
    EXPECT_EQ(dialog.view.status_lines.back(), kCompleted);
}

// Checksum lists: each list's row shows its signature, and a row for each entry goes below it
// as the entry is checked; a list whose signature fails gets no rows below it.
TEST_F(WorkerRun, ChecksumListRows) {
    const std::filesystem::path cases =
        std::filesystem::path(NOTARIX_TEST_DATA) / "checksums" / "cases";
    dir.copy_in(cases / ".." / "keys" / "ring.asc", "ring.asc");
    for (const char *name : {"SHA256SUMS", "SHA256SUMS.gpg", "alpha.txt"}) {
        dir.copy_in(cases / "gnu-gpg" / name, name);  // beta.bin, listed too, is not there
    }
    for (const char *name : {"SHA256SUMS", "SHA256SUMS.sig", "alpha.txt"}) {
        dir.copy_in(cases / "wrong-key" / name, std::string("other\\") + name);
    }
    add_checksum_list_row(dialog.view, dir.at(L"SHA256SUMS").c_str());
    add_checksum_list_row(dialog.view, dir.at(L"other\\SHA256SUMS").c_str());
    start(L"ring.asc");
    ASSERT_TRUE(run_to_end());
    // The first list is followed by its two entries, inserted below it as they are checked. The
    // second list, whose signature fails, gets no entry rows.
    const std::vector<std::wstring> names = {L"SHA256SUMS", L"alpha.txt", L"beta.bin",
                                             L"SHA256SUMS"};
    ASSERT_EQ(dialog.view.rows.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(dialog.view.rows[i].cells[COLUMN_SIGNED], names[i]) << i;
    }
    const std::vector<std::wstring> results = dialog.view.results();
    EXPECT_EQ(results[0],
              L"[PASS]: Good signature, public key fingerprint: F1EA4934 703ED06D "
              L"1079B593 E73129DB 73FE488D ");
    EXPECT_EQ(results[1], L"[PASS]: Good checksum.");
    EXPECT_EQ(results[2], L"[INFO]: Listed file not present, skipped.");
    // Only the start and end of this verdict are compared; the key id between them is left to the
    // fixture.
    const std::wstring start = L"[FAIL]: Invalid signature. Cause: no key 0x";
    EXPECT_EQ(results[3].substr(0, start.size()), start);
    const std::wstring end = L"in the key file. No entry of the list was checked.";
    EXPECT_EQ(results[3].substr(results[3].size() - end.size()), end);
    // The entries' rows are in their list's folder and name no signature file of their own.
    EXPECT_EQ(dialog.view.rows[1].cells[COLUMN_FOLDER], dialog.view.rows[0].cells[COLUMN_FOLDER]);
    EXPECT_EQ(dialog.view.rows[2].cells[COLUMN_SIGNATURE], L"");
    // Progress counts the two lists, not their entries.
    EXPECT_EQ(dialog.view.progress, (std::vector<int>{50, 100}));
    EXPECT_EQ(dialog.view.status_lines.back(), kCompleted);
}

// With no complete pair the job has zero entries and no progress is sent. The run still ends with
// the controls enabled and the completed status.
TEST_F(WorkerRun, OnlyIncompleteRowsVerifyNothing) {
    dir.write(L"c.bin", "unsigned");
    dir.write(L"lone.bin.sig", "x");
    add_signed_rows(dialog.view, dir.at(L"c.bin").c_str());
    add_signature_row(dialog.view, dir.at(L"lone.bin.sig").c_str());
    start();
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(job->count, 0);
    EXPECT_TRUE(dialog.view.progress.empty());
    EXPECT_EQ(dialog.view.enabled, std::vector<bool>{true});
    EXPECT_EQ(dialog.view.status_lines.back(), kCompleted);
}

TEST_F(WorkerRun, ADeletedSignatureEndsTheRunAtItsRow) {
    for (const wchar_t *name : {L"a.bin", L"b.bin", L"c.bin"}) {
        good_pair(name);
        add_signed_rows(dialog.view, dir.at(name).c_str());
    }
    // The .sig is removed after its row was added, so the row still claims a pair. The worker ends
    // the run at b, leaving b and c Ready and progress at 33 from a alone.
    std::filesystem::remove(dir.path() / "b.bin.sig");
    start();
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(dialog.view.results(), (std::vector<std::wstring>{pass_text(), kReady, kReady}));
    EXPECT_EQ(dialog.view.progress, std::vector<int>{33});
    EXPECT_EQ(dialog.view.status_lines.back(), kCompleted);
    EXPECT_EQ(dialog.view.enabled, std::vector<bool>{true});
}

// A missing key file makes the worker exit with code -1 before it reaches any row. FINISHED is the
// only notification, with no status line or row update.
TEST_F(WorkerRun, AKeyFileThatIsGoneEndsTheRunAtOnce) {
    good_pair(L"a.bin");
    add_signed_rows(dialog.view, dir.at(L"a.bin").c_str());
    start(L"gone.asc");
    ASSERT_TRUE(run_to_end());
    DWORD code = 0;
    GetExitCodeThread(job->thread, &code);
    EXPECT_EQ(static_cast<int>(code), -1);
    EXPECT_EQ(job->state, JOB_FINISHED);
    EXPECT_EQ(dialog.kinds, std::vector<WPARAM>{VERIFY_NOTIFY_FINISHED});
    EXPECT_EQ(dialog.view.results(), std::vector<std::wstring>{kReady});
}

TEST_F(WorkerRun, WhyTheKeyFileGivesNoContextGoesToTheDialog) {
    dir.write(L"nokey.asc", fixture("signed.bin"));
    for (const wchar_t *key : {L"gone.asc", L"nokey.asc"}) {
        good_pair(L"a.bin");
        add_signed_rows(dialog.view, dir.at(L"a.bin").c_str());
        start(key);
        ASSERT_TRUE(run_to_end());
    }
    // One reason per run, in run order: first a file that is missing, then a file that holds
    // signed data instead of a key.
    EXPECT_EQ(dialog.reports(), (std::vector<std::wstring>{L"Open public key file error.",
                                                           L"Initialize public key error."}));
}

TEST_F(WorkerRun, ValidatingAKeyFileGivesTheReasonItFails) {
    dir.write(L"nokey.asc", fixture("signed.bin"));
    const struct {
        const wchar_t *key;
        int rc;
        const wchar_t *reason;  // null: none
    } cases[] = {
        {L"key.asc", 0, nullptr},
        {L"gone.asc", -1, L"Open public key file error."},
        {L"nokey.asc", -1, L"Initialize public key error."},
    };
    for (const auto &c : cases) {
        // reason starts as "unset" so that success is seen to write null into it rather than leave
        // it as it was.
        const wchar_t *reason = L"unset";
        EXPECT_EQ(validate_key_file(dir.at(c.key).c_str(), &reason), c.rc);
        EXPECT_EQ(reason == nullptr ? std::wstring(L"(none)") : std::wstring(reason),
                  c.reason == nullptr ? L"(none)" : c.reason);
    }
}

TEST_F(WorkerRun, StopTakesEffectAfterTheCurrentPair) {
    for (const wchar_t *name : {L"a.bin", L"b.bin", L"c.bin"}) {
        good_pair(name);
        add_signed_rows(dialog.view, dir.at(name).c_str());
    }
    start();
    // Play the dialog until the first row shows its verdict, then ask the worker to stop.
    ASSERT_TRUE(dialog.pump_until_ended(job->thread,
                                        [this] { return dialog.view.results()[0] != kReady; }));
    // The thread has already ended when the stop returns, so the stop waited for the worker to
    // finish the pair it was on.
    EXPECT_TRUE(stop_verify_thread(job));
    EXPECT_EQ(WaitForSingleObject(job->thread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(dialog.view.results(), (std::vector<std::wstring>{pass_text(), kReady, kReady}));
    // Nothing was verified after the stop, shown or not.
    ASSERT_EQ(job->count, 3);
    EXPECT_EQ(job->entries[1].progress, 0);
    EXPECT_EQ(job->entries[1].result, ENTRY_NOT_DECIDED);
    EXPECT_EQ(dialog.view.status_lines.back(), kCompleted);
    EXPECT_EQ(dialog.view.enabled, std::vector<bool>{true});
    // A stopped run keeps JOB_STOP_REQUESTED instead of reaching JOB_FINISHED.
    EXPECT_EQ(job->state, JOB_STOP_REQUESTED);
    // The worker ended within the stop limit, so no hang warning was given.
    EXPECT_EQ(dialog.hung_warnings, 0);
}

TEST_F(WorkerRun, AWorkerPastTheStopLimitKeepsItsJobAndReportsToNoOne) {
    for (const wchar_t *name : {L"a.bin", L"b.bin"}) {
        good_pair(name);
        add_signed_rows(dialog.view, dir.at(name).c_str());
    }
    // With this flag set, the worker is kept at its first entry-done notification until
    // release_worker, so it cannot end before the stop limit runs out.
    dialog.hold_first_entry_done = true;
    start();
    ASSERT_TRUE(dialog.wait_held());
    HANDLE thread = nullptr;
    // A handle of its own is taken because job is given up below, and the test must still wait for
    // the worker thread afterwards.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), job->thread, GetCurrentProcess(), &thread, 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
    // The release warns after the limit and lets go; the worker still holds the job.
    stop_and_release_job(std::exchange(job, nullptr), 50);
    EXPECT_EQ(dialog.hung_warnings, 1);
    // After release the worker's later notifications reach no one. The dialog handles no more
    // kinds, and both rows stay Ready, even the one the worker had verified.
    size_t handled = dialog.kinds.size();
    dialog.release_worker();
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    dialog.pump();
    EXPECT_EQ(dialog.kinds.size(), handled);
    EXPECT_EQ(dialog.view.results(), (std::vector<std::wstring>{kReady, kReady}));
}

// progress_position(pack_progress(done, total)) must give done*100/total truncated for every size
// up to INT32_MAX, and 0 for a zero total. For example 70000/140000 gives 50, 99999/100000 gives
// 99 and 1/100000 gives 0.
TEST(WorkerProgress, RightForAnyJobSize) {
    const struct {
        int32_t done;
        int32_t total;
        int position;
    } cases[] = {
        {1, 3, 33},
        {2, 3, 66},
        {3, 3, 100},
        {0, 0, 0},
        {1, 0, 0},
        {65535, 65535, 100},
        {65536, 65536, 100},
        {70000, 140000, 50},
        {1, 100000, 0},
        {99999, 100000, 99},
        {INT32_MAX, INT32_MAX, 100},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(progress_position(pack_progress(c.done, c.total)), c.position)
            << c.done << "/" << c.total;
    }
}

TEST_F(WorkerRun, LogFileSwappedWhileTheWorkerWrites) {
    // Good and invalid pairs both make the library log.
    for (int i = 0; i < 6; ++i) {
        std::wstring name = L"f" + std::to_wstring(i) + L".bin";
        dir.write(name, fixture(i % 2 ? "tampered.bin" : "signed.bin"));
        dir.write(name + L".sig", fixture("signed.bin.sig"));
        add_signed_rows(dialog.view, dir.at(name).c_str());
    }
    // second.log starts with content that must remain at its start, because the log is appended
    // to.
    dir.write(L"second.log", "kept\r\n");
    ASSERT_TRUE(open_log_file(dir.at(L"first.log").c_str()));
    start();
    // Swap as "Set log" does, once the first row is done.
    ASSERT_TRUE(dialog.pump_until_ended(job->thread,
                                        [this] { return dialog.view.results()[0] != kReady; }));
    // The swap happens between rows while the worker is still running and may log at any moment.
    close_log_file();
    ASSERT_TRUE(open_log_file(dir.at(L"second.log").c_str()));
    ASSERT_TRUE(run_to_end());
    close_log_file();
    // A log line is CRLF, a bracket, the asctime text with its own line feed, then level, thread
    // id, file:line, a hex code and a message that runs up to the next CR.
    const std::regex line(
        "\r\n\\[\\w{3} \\w{3} [ \\d]\\d \\d{2}:\\d{2}:\\d{2} \\d{4}\n\\]:"
        "\\[(ERROR|WARNING|INFO|DEBUG)\\]:\\[-?\\d+\\]:\\[[^\\]:]+:\\d+\\]:\\[0x[0-9A-F]+\\]:[^\r]"
        "*");
    std::string first = read_file(dir.path() / "first.log");
    std::string second = read_file(dir.path() / "second.log");
    ASSERT_EQ(second.compare(0, 6, "kept\r\n"), 0);
    second = second.substr(6);
    // Nothing but whole lines, in each file.
    for (const std::string *log : {&first, &second}) {
        EXPECT_FALSE(log->empty());
        // Removing every whole-line match leaves nothing only if no line was cut or mixed across
        // the swap.
        EXPECT_EQ(std::regex_replace(*log, line, ""), "") << *log;
    }
}

}  // namespace
