// The progress line: its text, and the line itself as a terminal shows it (tmux), over a 1 GiB
// signed file. A run is held still with SIGSTOP at the points the checks need, so that what is
// read off the screen does not depend on the machine's speed or load.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "NotarixProgress.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(Progress, TextOfTheLine) {
    const unsigned long long mib = 1024 * 1024;
    EXPECT_EQ(ProgressText(0, 3, 512 * mib, 2.0, 0, 200),
              "notarix: 0 of 3 files done, 512.0 MiB hashed, 256.0 MiB/s");
    // A large file gets the time it has left, by the rate so far.
    EXPECT_EQ(ProgressText(1, 3, 512 * mib, 2.0, 1024 * mib, 200),
              "notarix: 1 of 3 files done, 512.0 MiB hashed, 256.0 MiB/s, about 4 s left for "
              "this file");
    EXPECT_EQ(ProgressText(0, 1, 100 * mib, 100.0, 7200 * mib, 200),
              "notarix: 0 of 1 files done, 100.0 MiB hashed, 1.0 MiB/s, about 2 h 0 min left "
              "for this file");
    EXPECT_EQ(ProgressText(0, 1, 10 * mib, 10.0, 90 * mib, 200),
              "notarix: 0 of 1 files done, 10.0 MiB hashed, 1.0 MiB/s, about 1 min 30 s left "
              "for this file");
    // Nothing hashed yet: no rate to tell the time by.
    EXPECT_EQ(ProgressText(0, 2, 0, 1.5, 4096 * mib, 200),
              "notarix: 0 of 2 files done, 0.0 MiB hashed, 0.0 MiB/s");
    // Never wider than the terminal: a wrapped line could not be rewritten in place.
    EXPECT_EQ(ProgressText(0, 3, 512 * mib, 2.0, 0, 20), "notarix: 0 of 3 file");
}

int shell(const std::string &command) {
    return std::system(command.c_str());
}

std::string sh_quoted(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Polls condition every millisecond until it holds or the time is up.
template <typename Condition>
bool wait_for(Condition condition, milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// A signed 1 GiB file (sparse), its key, and one tmux server for the runs.
class Terminal : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(shell("command -v tmux >/dev/null && command -v gpg >/dev/null"), 0)
            << "tmux and gpg are needed (scripts/install-deps.sh)";
        big_ = dir_ / "big.img";
        std::ofstream(big_).close();
        fs::resize_file(big_, 1ull << 30);
        const std::string home = dir_ / "gnupg";
        fs::create_directory(home);
        fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
        const std::string gpg = "GNUPGHOME=" + sh_quoted(home) +
                                " gpg --batch --quiet --pinentry-mode loopback --passphrase ''";
        ASSERT_EQ(shell(gpg + " --quick-gen-key 'Progress <progress@notarix.invalid>' ed25519 "
                              "sign never 2>/dev/null"),
                  0);
        ASSERT_EQ(shell(gpg + " --armor --export > " + sh_quoted(dir_ / "key.asc")), 0);
        ASSERT_EQ(
            shell(gpg + " --detach-sign -o " + sh_quoted(big_ + ".sig") + " " + sh_quoted(big_)),
            0);
        shell("GNUPGHOME=" + sh_quoted(home) + " gpgconf --kill all");
        socket_ = dir_ / "tmux.sock";
    }
    void TearDown() override {
        shell("tmux -S " + sh_quoted(socket_) + " kill-server >/dev/null 2>&1");
    }

    // Starts notarix in a fresh tmux window with args (and a shell redirection); the window
    // stays open after the run, which writes its exit status to a file.
    void start(const std::string &args, const std::string &redirect = "") {
        ++runs_;
        pid_file_ = dir_ / ("pid" + std::to_string(runs_));
        status_file_ = dir_ / ("status" + std::to_string(runs_));
        const std::string script = dir_ / ("run" + std::to_string(runs_) + ".sh");
        std::ofstream(script) << "cd " << sh_quoted(dir_.str()) << "\n"
                              << sh_quoted(NOTARIX_BINARY) << " " << args << " " << redirect
                              << " &\necho $! > " << sh_quoted(pid_file_) << ".tmp\nmv "
                              << sh_quoted(pid_file_) << ".tmp " << sh_quoted(pid_file_)
                              << "\nwait $!\necho $? > " << sh_quoted(status_file_) << ".tmp\nmv "
                              << sh_quoted(status_file_) << ".tmp " << sh_quoted(status_file_)
                              << "\nread stay\n";
        const std::string command = runs_ == 1 ? "new-session -d -x 160 -y 40" : "new-window";
        ASSERT_EQ(shell("TERM=xterm tmux -S " + sh_quoted(socket_) + " " + command + " -n run" +
                        std::to_string(runs_) + " sh " + sh_quoted(script)),
                  0);
        ASSERT_TRUE(wait_for([&] { return fs::exists(pid_file_); }, milliseconds(60000)));
        pid_ = std::stoi(read_file(pid_file_));
    }

    bool finished() const { return fs::exists(status_file_); }
    int status() const { return std::stoi(read_file(status_file_)); }

    // The descriptor of the big file in the run, -1 while it is not open.
    int big_fd() const {
        const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(fds, error)) {
            std::error_code unreadable;
            if (fs::read_symlink(entry.path(), unreadable).string() == big_) {
                return std::stoi(entry.path().filename().string());
            }
        }
        return -1;
    }
    // Where the run is in the big file.
    unsigned long long position(int fd) const {
        const std::string info =
            read_file("/proc/" + std::to_string(pid_) + "/fdinfo/" + std::to_string(fd));
        return info.rfind("pos:", 0) == 0 ? std::stoull(info.substr(4)) : 0;
    }

    // Holds the run still once it hashes the big file, for longer than the line waits before
    // it shows; returns the descriptor (-1 when the run ended first).
    int hold_while_hashing() {
        int fd = -1;
        const bool open =
            wait_for([&] { return (fd = big_fd()) >= 0 || finished(); }, milliseconds(120000));
        if (!open || fd < 0) {
            return -1;
        }
        kill(pid_, SIGSTOP);
        // The run's clock started before the file was opened: after this it is past its second.
        std::this_thread::sleep_for(milliseconds(1500));
        return fd;
    }

    std::string screen() const {
        const std::string out = dir_ / "screen.txt";
        shell("tmux -S " + sh_quoted(socket_) + " capture-pane -p -t run" + std::to_string(runs_) +
              " > " + sh_quoted(out));
        return read_file(out);
    }

    void finish() {
        kill(pid_, SIGCONT);
        ASSERT_TRUE(wait_for([&] { return finished(); }, milliseconds(300000)));
    }

    ScratchDir dir_;
    std::string big_, socket_, pid_file_, status_file_;
    int runs_ = 0;
    pid_t pid_ = 0;
};

// One large file; and two at once (-j 2), whose threads both count while the run's first
// thread draws the line and prints the results in order.
TEST_F(Terminal, ProgressLineWhileHashingAndClearedAtTheEnd) {
    fs::create_hard_link(big_, dir_ / "copy.img");
    fs::create_hard_link(big_ + ".sig", dir_ / "copy.img.sig");
    const struct {
        const char *args, *count;
        std::vector<std::string> signatures;  // of the PASS lines, in their order
    } runs[] = {
        {"-k key.asc -f big.img", "notarix: 0 of 1 files done, ", {"big.img.sig"}},
        {"-j 2 -k key.asc -f big.img copy.img",
         "notarix: 0 of 2 files done, ",
         {"big.img.sig", "copy.img.sig"}},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.args);
        start(run.args);
        const int fd = hold_while_hashing();
        ASSERT_GE(fd, 0) << "the run ended before it hashed";
        // Let it read on a little past the second: the line is drawn as it reads.
        const unsigned long long held_at = position(fd);
        kill(pid_, SIGCONT);
        wait_for([&] { return position(fd) > held_at + (8u << 20) || finished(); },
                 milliseconds(120000));
        kill(pid_, SIGSTOP);
        ASSERT_FALSE(finished()) << "the run ended before it was seen";
        std::string shown;
        const bool seen =
            wait_for([&] { return (shown = screen()).find(" MiB hashed, ") != std::string::npos; },
                     milliseconds(20000));
        EXPECT_TRUE(seen) << shown;
        EXPECT_NE(shown.find(run.count), std::string::npos) << shown;
        EXPECT_NE(shown.find(" left for this file"), std::string::npos) << shown;
        finish();
        EXPECT_EQ(status(), 0);
        std::string last;
        EXPECT_TRUE(wait_for(
            [&] { return (last = screen()).find("Verify Complete.") != std::string::npos; },
            milliseconds(20000)));
        size_t at = 0;
        for (const std::string &signature : run.signatures) {
            at = last.find("[PASS]:Good Signature. File path: " + signature, at);
            EXPECT_NE(at, std::string::npos) << signature << "\n" << last;
        }
        EXPECT_EQ(last.find("MiB hashed"), std::string::npos) << last;  // cleared
    }
}

// The same long run with standard error in a file, with --no-progress and with --json: no line.
TEST_F(Terminal, NoProgressElsewhere) {
    const struct {
        const char *args;
        const char *redirect;
    } runs[] = {
        {"-k key.asc -f big.img", "2> stderr.txt"},
        {"--no-progress -k key.asc -f big.img", "2> stderr-no-progress.txt"},
        {"--no-progress -k key.asc -f big.img", ""},
        {"--json -k key.asc -f big.img", ""},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.args);
        start(run.args, run.redirect);
        ASSERT_GE(hold_while_hashing(), 0) << "the run ended before it hashed";
        finish();
        EXPECT_EQ(status(), 0);
        std::string shown;
        EXPECT_TRUE(wait_for(
            [&] {
                return (shown = screen()).find("pass") != std::string::npos ||
                       shown.find("PASS") != std::string::npos;
            },
            milliseconds(20000)));
        EXPECT_EQ(shown.find("MiB"), std::string::npos) << shown;
    }
    EXPECT_EQ(read_file(dir_ / "stderr.txt"), "");
    EXPECT_EQ(read_file(dir_ / "stderr-no-progress.txt"), "");
}

}  // namespace
