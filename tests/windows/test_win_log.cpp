// The log file and the form of its lines.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

#include "scratch_dir.h"
#include "win_log.h"

namespace {

// Writes lines through win_log_callback into the file that open_log_file or open_log_file_checked
// opened, then reads the file back. The file is appended to. Each line starts with CRLF and holds
// the asctime text of its time inside brackets, then level, thread id, the file name cut after its
// last backslash, the line, the code in hex and the message. The tests also cover a line past the
// length limit, callbacks with no file open, files refused for what they are, and lines held until
// a file opens. kTime is a fixed time, so asctime_of can build the expected text.
constexpr int64_t kTime = 1700000000;

// Builds the expected time text from local time. asctime's text ends in a line feed, which the log
// keeps.
std::string asctime_of(int64_t utc_time) {
    __time64_t when = utc_time;
    struct tm local;
    char text[32] = "";
    EXPECT_EQ(_localtime64_s(&local, &when), 0);
    EXPECT_EQ(asctime_s(text, sizeof text, &local), 0);
    return text;
}

class LogFile : public ::testing::Test {
  protected:
    void TearDown() override { close_log_file(); }
    ScratchDir dir;
};

TEST_F(LogFile, LinesAreAppendedInTheirForm) {
    // Thread ids print signed, so 0xFFFFFFFF shows as -1. Only backslashes cut the folder part, so
    // x/y.cpp keeps its slash. Codes print in upper-case hex (310 as 0x136), and a % in a message
    // is written as it is.
    const struct {
        PELLAX_LOG_TYPE level;
        const char *file;
        int line;
        PX_ULONG thread_id;
        int code;
        const char *message;
        const char *tail;  // what follows the time text
    } cases[] = {
        {PELLAX_LOG_INFO, "lib\\parse.cpp", 42, 7, 0x1a, "hello",
         "]:[INFO]:[7]:[parse.cpp:42]:[0x1A]:hello"},
        {PELLAX_LOG_ERROR, "mainproc", 1, 0xFFFFFFFFul, 0, "",
         "]:[ERROR]:[-1]:[mainproc:1]:[0x0]:"},
        {PELLAX_LOG_WARNING, "a/b\\c\\verify.cpp", 900, 1234, 310, "Read file error.",
         "]:[WARNING]:[1234]:[verify.cpp:900]:[0x136]:Read file error."},
        {PELLAX_LOG_DEBUG, "x/y.cpp", 5, 0, 201, "100%", "]:[DEBUG]:[0]:[x/y.cpp:5]:[0xC9]:100%"},
    };
    dir.write(L"run.log", "earlier content\n");
    ASSERT_TRUE(open_log_file(dir.at(L"run.log").c_str()));
    ASSERT_TRUE(log_file_is_open());
    std::string expected = "earlier content\n";
    for (const auto &c : cases) {
        win_log_callback(c.level, c.file, c.line, c.thread_id, kTime, c.code, c.message);
        expected += "\r\n[" + asctime_of(kTime) + c.tail;
    }
    close_log_file();
    EXPECT_FALSE(log_file_is_open());
    EXPECT_EQ(read_file(dir.path() / "run.log"), expected);
    // The time text keeps its line feed inside the first brackets.
    EXPECT_NE(expected.find("2023\n]:[INFO]"), std::string::npos);
}

TEST_F(LogFile, TimeZeroIsNow) {
    ASSERT_TRUE(open_log_file(dir.at(L"now.log").c_str()));
    // A time of 0 makes the callback take the current time, so only the form of the line is
    // checked.
    win_log_callback(PELLAX_LOG_ERROR, "verify", 3, 1, 0, 2, "Get current time error.");
    close_log_file();
    std::string text = read_file(dir.path() / "now.log");
    EXPECT_TRUE(std::regex_match(text, std::regex("\r\n\\[[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n\\]:"
                                                  "\\[ERROR\\]:\\[1\\]:\\[verify:3\\]:\\[0x2\\]:"
                                                  "Get current time error\\.")))
        << text;
}

TEST_F(LogFile, LineOver2047CharactersIsNotWritten) {
    ASSERT_TRUE(open_log_file(dir.at(L"long.log").c_str()));
    // head is the fixed part of the line. Each message fills the line to exactly 2047 and then
    // 2048 characters, and only the 2047-character line is written.
    std::string head = "\r\n[" + asctime_of(kTime) + "]:[INFO]:[1]:[m:1]:[0x0]:";
    for (size_t length : {size_t{2047}, size_t{2048}}) {
        std::string message(length - head.size(), 'm');
        win_log_callback(PELLAX_LOG_INFO, "m", 1, 1, kTime, 0, message.c_str());
    }
    close_log_file();
    std::string text = read_file(dir.path() / "long.log");
    EXPECT_EQ(text.size(), 2047u);
    EXPECT_EQ(text.compare(0, head.size(), head), 0);
}

TEST_F(LogFile, NothingWithoutAFileAndANewFileReplacesTheOld) {
    // With no file open the line is dropped, not kept for a later file.
    win_log_callback(PELLAX_LOG_INFO, "m", 1, 1, kTime, 0, "dropped");
    ASSERT_TRUE(open_log_file(dir.at(L"first.log").c_str()));
    win_log_callback(PELLAX_LOG_INFO, "m", 1, 1, kTime, 0, "one");
    // Opening a second file closes the first, so "one" is found only in first.log.
    ASSERT_TRUE(open_log_file(dir.at(L"second.log").c_str()));
    win_log_callback(PELLAX_LOG_INFO, "m", 1, 1, kTime, 0, "two");
    close_log_file();
    win_log_callback(PELLAX_LOG_INFO, "m", 1, 1, kTime, 0, "dropped");
    std::string time = asctime_of(kTime);
    EXPECT_EQ(read_file(dir.path() / "first.log"), "\r\n[" + time + "]:[INFO]:[1]:[m:1]:[0x0]:one");
    EXPECT_EQ(read_file(dir.path() / "second.log"),
              "\r\n[" + time + "]:[INFO]:[1]:[m:1]:[0x0]:two");
}

TEST_F(LogFile, UnopenableFileLeavesLoggingOff) {
    dir.mkdir(L"folder");
    EXPECT_FALSE(open_log_file(dir.at(L"folder").c_str()));
    // The failure leaves its Windows error code for GetLastError.
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(log_file_is_open());
}

TEST_F(LogFile, RefusedForWhatItIsWithoutChangingIt) {
    dir.mkdir(L"folder");
    dir.write(L"input.sig", "signature bytes");
    dir.write(L"kept.log", "kept");
    file_identity input;
    // input is kept as a file identity, so another spelling of the same path is also recognised as
    // the input.
    ASSERT_EQ(examine_path(dir.at(L"input.sig").c_str(), &input), PATH_REGULAR);
    const struct {
        std::wstring path;
        log_open_result result;
        DWORD code;
        const char *cause;
    } cases[] = {
        {dir.at(L"folder"), LOG_NOT_REGULAR, ERROR_BAD_FILE_TYPE, "it is not a regular file"},
        {L"NUL", LOG_NOT_REGULAR, ERROR_BAD_FILE_TYPE, "it is not a regular file"},
        {L"\\\\.\\NUL", LOG_NOT_REGULAR, ERROR_BAD_FILE_TYPE, "it is not a regular file"},
        {dir.at(L"input.sig"), LOG_IS_INPUT, ERROR_SHARING_VIOLATION,
         "it is one of the files being verified"},
        // The same input under another name.
        {dir.at(L"folder\\..\\INPUT.SIG"), LOG_IS_INPUT, ERROR_SHARING_VIOLATION,
         "it is one of the files being verified"},
        {dir.at(L"missing\\run.log"), LOG_OPEN_FAILED, ERROR_PATH_NOT_FOUND, nullptr},
    };
    // kept.log is opened first to show that each refusal closes the log that was open before it.
    ASSERT_TRUE(open_log_file(dir.at(L"kept.log").c_str()));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        // The last error is cleared so that each case's code comes from this call alone.
        SetLastError(0);
        EXPECT_EQ(open_log_file_checked(c.path.c_str(), {input}), c.result);
        EXPECT_EQ(GetLastError(), c.code);
        const char *cause = log_refusal_cause(c.result);
        EXPECT_STREQ(cause != nullptr ? cause : "(none)", c.cause != nullptr ? c.cause : "(none)");
        // A refusal leaves logging off: the file open before is closed too.
        EXPECT_FALSE(log_file_is_open());
        win_log_callback(PELLAX_LOG_INFO, "m", 1, 1, kTime, 0, "nowhere");
    }
    EXPECT_EQ(read_file(dir.path() / "input.sig"), "signature bytes");
    EXPECT_EQ(read_file(dir.path() / "kept.log"), "kept");
    // A missing folder in the log path is not created.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    EXPECT_EQ(log_refusal_cause(LOG_OPENED), nullptr);
    EXPECT_EQ(log_refusal_cause(LOG_IS_LINK), std::string("it is a symbolic link"));
}

TEST_F(LogFile, HeldLinesComeFirstOrNotAtAll) {
    std::string time = asctime_of(kTime);
    // Held, then the file opens: they are its first new lines.
    dir.write(L"run.log", "before");
    // Lines that arrive after hold_log_lines, while no file is open, are written first by the next
    // checked open that succeeds.
    hold_log_lines();
    win_log_callback(PELLAX_LOG_WARNING, "folder_walk", 9, 1, kTime, 0, "held");
    ASSERT_EQ(open_log_file_checked(dir.at(L"run.log").c_str(), {}), LOG_OPENED);
    win_log_callback(PELLAX_LOG_INFO, "m", 1, 1, kTime, 0, "after");
    close_log_file();
    EXPECT_EQ(read_file(dir.path() / "run.log"),
              "before\r\n[" + time + "]:[WARNING]:[1]:[folder_walk:9]:[0x0]:held\r\n[" + time +
                  "]:[INFO]:[1]:[m:1]:[0x0]:after");
    // Held, then the file is refused: they are dropped and go to no later file.
    dir.mkdir(L"folder");
    hold_log_lines();
    win_log_callback(PELLAX_LOG_WARNING, "folder_walk", 9, 1, kTime, 0, "dropped");
    EXPECT_EQ(open_log_file_checked(dir.at(L"folder").c_str(), {}), LOG_NOT_REGULAR);
    ASSERT_TRUE(open_log_file(dir.at(L"later.log").c_str()));
    close_log_file();
    // The held line was dropped with the refusal, so later.log gets nothing and no write error is
    // recorded.
    EXPECT_EQ(read_file(dir.path() / "later.log"), "");
    EXPECT_EQ(log_write_error(), 0u);
}

}  // namespace
