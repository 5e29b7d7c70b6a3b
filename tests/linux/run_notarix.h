// Runs the real notarix program for the end-to-end tests: its console output and exit status.
#ifndef NOTARIX_TESTS_RUN_NOTARIX_H
#define NOTARIX_TESTS_RUN_NOTARIX_H

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

struct RunResult {
    int status;
    std::string out;
};

// Runs notarix with args in cwd and collects its standard output and exit status. A run that
// hangs is ended after a minute and fails. file_size_limit, when not 0, limits what the run may
// write to a file (with SIGXFSZ ignored, writes past it fail). With NOTARIX_TEST_JOBS set (the
// tsan part of scripts/test-all.sh), a run that verifies files (-f, -d) verifies that many at
// once, whatever the cores of the machine.
inline RunResult notarix(std::vector<std::string> args, const std::string &cwd = ".",
                         rlim_t file_size_limit = 0) {
    const char *jobs = std::getenv("NOTARIX_TEST_JOBS");
    const auto named = [&](const char *option) {
        return std::find(args.begin(), std::find(args.begin(), args.end(), "--"), option) !=
               args.end();
    };
    if (jobs != nullptr && (named("-f") || named("-d"))) {
        args.insert(args.begin(), {"-j", jobs});
    }
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return {-1, ""};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (chdir(cwd.c_str()) != 0) {
            _exit(120);
        }
        alarm(60);
        if (file_size_limit != 0) {
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {file_size_limit, file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char *> argv{const_cast<char *>(NOTARIX_BINARY)};
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(NOTARIX_BINARY, argv.data());
        _exit(121);
    }
    close(pipe_fds[1]);
    RunResult run{-1, ""};
    char buf[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) {
        run.out.append(buf, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

// A fingerprint's hex as the PASS line shows it: groups of eight digits.
inline std::string grouped(const std::string &hex) {
    std::string text;
    for (size_t i = 0; i < hex.size(); i += 8) {
        text += (i ? " " : "") + hex.substr(i, 8);
    }
    return text;
}

inline bool has(const RunResult &r, const std::string &line) {
    return r.out.find(line + "\n") != std::string::npos;
}

#endif
