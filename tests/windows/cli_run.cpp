/*
 * Starts notarix.exe with CreateProcessW in a chosen working folder and collects, through an
 * anonymous pipe, everything it writes to standard output, along with its exit code. The child's
 * standard input and error are the test's own. fingerprint_groups formats a hex fingerprint the
 * way the output shows it.
 */
#include "cli_run.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

const std::string kFilter = "\r\n[INFO]:Filtering signature files...\r\n";
const std::string kStart = "[INFO]:Start verify process...\r\n";
const std::string kComplete = "[INFO]: Verify Complete.\r\n";

namespace {

// Double quotes keep a path with spaces as one argument.
std::wstring quote_arg(const std::wstring &arg) {
    return L"\"" + arg + L"\"";
}

}  // namespace

run_result run_notarix(const std::wstring &directory, const std::vector<std::wstring> &args) {
    std::wstring exe = std::filesystem::absolute(NOTARIX_EXE).make_preferred().wstring();
    std::wstring command = quote_arg(exe);
    for (const std::wstring &arg : args) {
        command += L" " + quote_arg(arg);
    }
    // The pipe's handles are inheritable so the child receives write_end. The read end is then
    // made non-inheritable, so only the parent holds it.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it is handed the mutable buffer of a
    // wstring.
    BOOL started = CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                  directory.c_str(), &startup, &process);
    // The parent's write end must be closed here. Otherwise the pipe never reports its end, and
    // ReadFile blocks after the child exits.
    CloseHandle(write_end);
    // The -2 stays when the start fails.
    run_result result{"", -2};
    EXPECT_TRUE(started) << GetLastError();
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        // Stops once ReadFile fails or reads 0 bytes, which happens when the child's write end
        // closes.
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            result.out.append(buffer, got);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.exit_code = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    return result;
}

std::string fingerprint_groups(const std::string &hex) {
    std::string groups;
    // For example, "0123456789abcdef" becomes "01234567 89abcdef". A length that is not a multiple
    // of eight leaves a shorter last group.
    for (size_t i = 0; i < hex.size(); i += 8) {
        groups += (i ? " " : "") + hex.substr(i, 8);
    }
    return groups;
}
