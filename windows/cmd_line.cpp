#include "cmd_line.h"

#include <shlwapi.h>

#include <cstring>
#include <cwchar>

#include "checksum_run.h"
#include "console.h"
#include "file_kind.h"
#include "file_pairing.h"
#include "folder_walk.h"
#include "notarix_version.h"
#include "openssl_callback.h"
#include "pellax_err.h"
#include "result_texts.h"
#include "verify_run.h"
#include "win_host.h"
#include "win_log.h"

// A text value must be shorter than this.
constexpr size_t kTextValueLimit = 259;
// Ends the options: every argument after it is a file to verify.
constexpr wchar_t kEndOfOptions[] = L"--";

const cmd_option cmd_options[7] = {
    {L"h", CMD_KIND_HELP, CMD_TO_NONE, 0},
    {L"ui", CMD_KIND_DIALOG, CMD_TO_NONE, 0},
    {L"k", CMD_KIND_TEXT, CMD_TO_KEY, kTextValueLimit},
    {L"d", CMD_KIND_LIST, CMD_TO_DIRS, 0},
    {L"f", CMD_KIND_LIST, CMD_TO_FILES, 0},
    {L"c", CMD_KIND_LIST, CMD_TO_LISTS, 0},
    {L"l", CMD_KIND_TEXT, CMD_TO_LOG, kTextValueLimit},
};

namespace {

bool is_option_text(const wchar_t *arg) {
    return arg[0] == L'-';
}

const cmd_option *find_option(const wchar_t *arg) {
    if (!is_option_text(arg)) {
        return nullptr;
    }
    for (const cmd_option &option : cmd_options) {
        if (std::wcscmp(arg + 1, option.name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

// The index of "--", or argc: no argument at or after it is an option.
int end_of_options(int argc, wchar_t **argv) {
    for (int at = 1; at < argc; ++at) {
        if (std::wcscmp(argv[at], kEndOfOptions) == 0) {
            return at;
        }
    }
    return argc;
}

bool names_option_before(int end, wchar_t **argv, const wchar_t *name) {
    for (int at = 1; at < end; ++at) {
        if (is_option_text(argv[at]) && std::wcscmp(argv[at] + 1, name) == 0) {
            return true;
        }
    }
    return false;
}

int wrong_argument(const wchar_t *arg) {
    console_print("[ERR]:Wrong argument: \"%s\".\r\n\r\n", console_text(arg).c_str());
    return CMD_ERROR;
}

wchar_t *text_destination(cmd_args *args, cmd_destination destination) {
    return destination == CMD_TO_KEY ? args->key_file : args->log_file;
}

std::wstring join_list(const std::vector<std::wstring> &values) {
    std::wstring list;
    for (size_t i = 0; i < values.size(); ++i) {
        list += (i > 0 ? L";" : L"") + values[i];
    }
    return list;
}

// The path up to and including its last separator ("\" or "/"), so that a partner found
// beside it is looked for in the same folder.
std::wstring directory_part(const std::wstring &path) {
    return path.substr(0, static_cast<size_t>(path_name_part(path.c_str()) - path.c_str()));
}

// A path the job cannot take (no exact ANSI form, which is the form the library opens, or too
// long for it) is named on the console, not dropped unseen.
void path_not_supported(const std::wstring &path) {
    console_print("[ERR]:Path not supported %s.\r\n", console_text(path.c_str()).c_str());
}

// A pair the job cannot take is named by its signature.
int add_locked(verify_job *job, const std::wstring &source, const std::wstring &signature) {
    int rc = 0;
    {
        job_lock_guard hold(job);
        rc = add_verify_entry(job, 0, source.c_str(), signature.c_str());
    }
    if (rc != 0) {
        path_not_supported(signature);
    }
    return rc;
}

int left_out(verify_job *job) {
    job->flags |= JOB_FLAG_LEFT_OUT;
    return -1;
}

int add_signature(verify_job *job, const std::wstring &signature) {
    wchar_t name[JOB_PATH_CHARS];
    if (!find_source_file(signature.c_str(), name)) {
        console_print("[WARN]:Can't find source file for %s.\r\n",
                      console_text(signature.c_str()).c_str());
        return left_out(job);
    }
    if (add_locked(job, directory_part(signature) + name, signature) != 0) {
        return left_out(job);
    }
    return 0;
}

int add_signed_file(verify_job *job, const std::wstring &source) {
    wchar_t names[SIGNATURE_SUFFIX_COUNT][JOB_PATH_CHARS];
    if (!find_signature_files(source.c_str(), names)) {
        console_print("[WARN]:Can't find signature file for %s.\r\n",
                      console_text(source.c_str()).c_str());
        return left_out(job);
    }
    std::wstring directory = directory_part(source);
    for (const auto &name : names) {
        if (name[0] != L'\0' && add_locked(job, source, directory + name) != 0) {
            return left_out(job);
        }
    }
    return 0;
}

// A named file, canonical, that is a regular file; false after the line that says why not (and
// with the run's flags set).
bool take_named_file(verify_job *job, const wchar_t *path, wchar_t (&canonical)[JOB_PATH_CHARS]) {
    // Too long for the path buffers, or no canonical form: nothing is verified for it.
    if (std::wcslen(path) >= JOB_PATH_CHARS || !PathCanonicalizeW(canonical, path)) {
        left_out(job);
        return false;
    }
    // The canonical form of "\\.\NUL" is "\\NUL": devices are known by the name given.
    if (names_a_device(path)) {
        wcscpy_s(canonical, path);
    }
    switch (examine_path(canonical)) {
        case PATH_REGULAR:
            return true;
        case PATH_SPECIAL:
            // Never opened for reading (a pipe or console would keep the run waiting): a named
            // file that cannot be checked is a failed check.
            console_print("[FAIL]Source file %s it is not a regular file\r\n",
                          console_text(canonical).c_str());
            job->flags |= JOB_FLAG_INVALID;
            return false;
        case PATH_UNREADABLE:
            console_print("[ERR]:Can't open file %s.\r\n", console_text(canonical).c_str());
            left_out(job);
            return false;
        default:
            console_print("[ERR]:File not exist %s.\r\n", console_text(canonical).c_str());
            left_out(job);
            return false;
    }
}

// The run's flags and a line for each verdict.
void print_verdict(verify_job *job, const verify_entry &entry) {
    if (entry.result == ENTRY_GOOD) {
        job->flags |= JOB_FLAG_GOOD;
        console_print("%s\r\n", pass_line(entry).c_str());
    } else if (entry.result == ENTRY_FAILED) {
        job->flags |= JOB_FLAG_INVALID;
        console_print("%s\r\n", fail_line(entry).c_str());
    }
}

// A checksum list's lines as they come: its signature's, then one per entry. A listed file that
// is not there is noted and changes no outcome.
class console_list_listener : public checksum_listener {
  public:
    explicit console_list_listener(verify_job *job) : job_(job) {}
    void list_checked(const verify_entry &list) override { print_verdict(job_, list); }
    void entry_checked(const checksum_report &report) override {
        console_print("%s\r\n", checksum_line(report).c_str());
        if (report.result == ENTRY_GOOD) {
            job_->flags |= JOB_FLAG_GOOD;
        } else if (report.result == ENTRY_FAILED) {
            job_->flags |= JOB_FLAG_INVALID;
        }
    }

  private:
    verify_job *job_;
};

// Splits a ";"-list; empty elements name nothing and are skipped.
template <typename Step>
void for_each_element(const std::wstring &list, Step step) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(L';', start);
        if (end == std::wstring::npos) {
            end = list.size();
        }
        if (end > start) {
            step(list.substr(start, end - start));
        }
        start = end + 1;
    }
}

// The command line's part in a folder walk: every file goes to the job, and a path that is too
// long or a folder that cannot be listed ends the walk of that -d element.
class cmd_walk_visitor : public folder_walk_visitor {
  public:
    explicit cmd_walk_visitor(verify_job *job) : job_(job) {}

    walk_answer folder_too_long(const wchar_t *folder) override {
        console_print("[ERR]path too long: %s.\r\n", console_text(folder).c_str());
        left_out(job_);
        return WALK_STOP;
    }
    walk_answer cannot_list(const wchar_t *) override {
        console_print("[ERR]:Failed to start signature file filter.\r\n");
        job_->flags |= JOB_FLAG_INVALID;
        return WALK_STOP;
    }
    walk_answer subfolder_too_long(const wchar_t *, const wchar_t *) override {
        console_print(
            "[WARN]:May be not all signature added, because the folder's depth is "
            "overloaded\r\n");
        left_out(job_);
        return WALK_STOP;
    }
    walk_step file(const wchar_t *name, const wchar_t *path) override {
        if (path == nullptr) {
            console_print("[WARN]:Folder's depth is overloaded.\r\n");
            left_out(job_);
            return WALK_STOP_ALL;
        }
        wchar_t source_name[JOB_PATH_CHARS];
        // A signature whose signed file lies here comes in with that file.
        if (is_signature_file_w(name) && find_source_file(path, source_name)) {
            return WALK_NEXT_ENTRY;
        }
        add_file_to_job(job_, path);
        return WALK_NEXT_ENTRY;
    }

  private:
    verify_job *job_;
};

// The identities of the run's files: the key file and both files of every entry.
std::vector<file_identity> run_inputs(const verify_job *job, const cmd_args *args) {
    std::vector<file_identity> inputs;
    file_identity identity;
    if (examine_path(args->key_file, &identity) == PATH_REGULAR) {
        inputs.push_back(identity);
    }
    for (int32_t i = 0; i < job->count; ++i) {
        for (const char *path : {job->entries[i].source_path, job->entries[i].signature_path}) {
            if (examine_ansi_path(path, &identity) == PATH_REGULAR) {
                inputs.push_back(identity);
            }
        }
    }
    return inputs;
}

// Opens the -l file once the run's files are known; false after the console line that says why
// not (the system's code, and the cause of a refusal after it).
bool open_run_log(const verify_job *job, const cmd_args *args) {
    log_open_result result = open_log_file_checked(args->log_file, run_inputs(job, args));
    if (result == LOG_OPENED) {
        return true;
    }
    DWORD error = GetLastError();
    const char *cause = log_refusal_cause(result);
    console_print("[ERR]:Open log file error(%X).%s%s", static_cast<unsigned>(error),
                  cause != nullptr ? " " : "", cause != nullptr ? cause : "");
    return false;
}

}  // namespace

int parse_cmd_args(int argc, wchar_t **argv, cmd_args *args) {
    args->key_file[0] = L'\0';
    args->log_file[0] = L'\0';
    args->dir_list.clear();
    args->file_list.clear();
    args->checksum_lists.clear();
    int end = end_of_options(argc, argv);
    // Help and the dialog are asked for alone. Beside anything else (a file named "-h" among
    // the names a script passes) nothing is verified, and the exit code must not say otherwise.
    if (names_option_before(end, argv, L"h")) {
        return argc == 2 ? CMD_HELP : CMD_ERROR;
    }
    if (names_option_before(end, argv, L"ui")) {
        return argc == 2 ? CMD_DIALOG : CMD_ERROR;
    }
    if (names_option_before(end, argv, L"-version")) {
        return argc == 2 ? CMD_VERSION : CMD_ERROR;
    }
    std::vector<std::wstring> files;
    std::vector<std::wstring> dirs;
    std::vector<std::wstring> lists;
    // Every argument before "--" is an option or one of its values; one that is neither, or a
    // text option given twice, could only be a file name taken for an option.
    for (int at = 1; at < end;) {
        const cmd_option *option = find_option(argv[at]);
        if (option == nullptr) {
            return wrong_argument(argv[at]);
        }
        if (option->kind == CMD_KIND_LIST) {
            std::vector<std::wstring> &list = option->destination == CMD_TO_DIRS    ? dirs
                                              : option->destination == CMD_TO_LISTS ? lists
                                                                                    : files;
            for (++at; at < end && !is_option_text(argv[at]); ++at) {
                list.push_back(argv[at]);
            }
            continue;
        }
        wchar_t *destination = text_destination(args, option->destination);
        if (destination[0] != L'\0') {
            return wrong_argument(argv[at]);
        }
        if (at + 1 >= argc) {
            break;
        }
        const wchar_t *value = argv[at + 1];
        if (is_option_text(value)) {
            return CMD_ERROR;
        }
        if (std::wcslen(value) >= option->limit) {
            console_print("[WARN]: Input params is too long.\r\n");
            return CMD_ERROR;
        }
        std::wcscpy(destination, value);
        at += 2;
    }
    for (int at = end + 1; at < argc; ++at) {
        files.push_back(argv[at]);
    }
    args->file_list = join_list(files);
    args->dir_list = join_list(dirs);
    args->checksum_lists = join_list(lists);
    return CMD_RUN;
}

void print_usage() {
    console_print("Notarix version %s\r\n", PELLAX_VERSION_TEXT);
    console_print("%s %s\r\n\r\n", NOTARIX_COPYRIGHT_TEXT, NOTARIX_LICENSE_TEXT);
    console_print(
        "Usage: notarix -k KEYFILE [-f FILE ...] [-d DIRECTORY ...] [-c LIST ...] [-l LOGFILE]\r\n"
        "               [-- FILE ...]\r\n");
    console_print("       notarix --version\r\n");
    console_print("Command:\r\n");
    console_print(" -k: public key.\r\n");
    console_print(
        "     Binary or armored; every key of every block counts, signing subkeys too.\r\n");
    console_print(" -d: The directory which to be verified.\r\n");
    console_print("     Walked with its subfolders.\r\n");
    console_print(" -f: The file which to be verified.\r\n");
    console_print(
        "     Signed files, each checked against the .sig, .asc and .pgp beside it, or "
        "signature\r\n"
        "     files, checked against their file.\r\n");
    console_print(" -l: Set log file.\r\n");
    console_print(
        "     The log lines are appended to it (it is made when missing). A link, a device or\r\n"
        "     one of the files being checked is refused before anything is checked.\r\n");
    console_print(
        " -c: A signed checksum list (SHA256SUMS ...): its signature, then every file it names "
        "that is present.\r\n");
    console_print(" --: End of options; every argument after it is a file to be verified.\r\n");
    console_print(
        " --version: The versions of Notarix and of the OpenSSL it runs with; the "
        "licence.\r\n\r\n");
    console_print("Exit code:\r\n");
    console_print(" 0: every check passed.\r\n");
    console_print(" 1: some checks passed, others failed or had no partner file.\r\n");
    console_print(" 2: no check passed.\r\n");
    console_print(
        " -1: nothing could be checked: a command-line error, a refused log file, no file or a\r\n"
        "     key file without a usable key.\r\n\r\n");
    console_print("Example:\r\n");
    console_print(" Notarix -k KEYS -d file-directory\r\n");
    console_print(" Notarix -k KEYS -f signed-file\r\n");
    console_print(" Notarix -k KEYS -d file-directory -l notarix.log\r\n");
    console_print(
        " Notarix -k KEYS -c SHA256SUMS   (signed by SHA256SUMS.gpg, .sig, .asc or .sign, or "
        "clear-signed)\r\n");
    console_print(" Notarix -k KEYS -f -- *\r\n");
    console_print(
        "In scripts, name files after -- (or as .\\*), so that no file name is taken for an "
        "option.\r\n");
    console_print("Report problems to %s with the command, its output and the -l log file.\r\n",
                  NOTARIX_BUG_REPORT);
}

void print_version() {
    console_print("Notarix %s\r\n", PELLAX_VERSION_TEXT);
    console_print("%s\r\n", openssl_runtime_version());
    console_print("%s %s\r\n", NOTARIX_COPYRIGHT_TEXT, NOTARIX_LICENSE_TEXT);
}

int run_cmd_line(int argc, wchar_t **argv, int *exit_code) {
    *exit_code = -1;
    cmd_args args;
    int answer = parse_cmd_args(argc, argv, &args);
    if (answer == CMD_VERSION) {
        print_version();
        *exit_code = 0;
    } else if (answer == CMD_HELP || answer == CMD_ERROR) {
        print_usage();
        // Help asked for alone is a success; anywhere else nothing was verified.
        if (answer == CMD_HELP) {
            *exit_code = 0;
        }
    } else if (answer == CMD_RUN) {
        *exit_code = proc_cmd_verify(&args);
    }
    return answer;
}

int exit_code_from_flags(uint32_t flags) {
    if ((flags & ~static_cast<uint32_t>(JOB_FLAG_GOOD)) == 0) {
        return 0;
    }
    return (flags & JOB_FLAG_GOOD) ? 1 : 2;
}

int proc_cmd_verify(const cmd_args *args) {
    init_host_services();
    if (args->key_file[0] == L'\0') {
        console_print("[ERR]:Please specify public key with -k.\r\n\r\n");
        print_usage();
        return -1;
    }
    if (args->dir_list.empty() && args->file_list.empty() && args->checksum_lists.empty()) {
        console_print(
            "[ERR]:Please specify either source file with -f or directory with -d.\r\n\r\n");
        print_usage();
        return -1;
    }
    verify_job *job = create_verify_job(args->key_file);
    if (job == nullptr) {
        console_print("[ERR]:Initialize verify context failed.\r\n");
        return -1;
    }
    bool logging = args->log_file[0] != L'\0';
    if (logging) {
        // The walk logs before the log file may be opened: only its files say which it may not be.
        hold_log_lines();
    }
    console_print("\r\n[INFO]:Filtering signature files...\r\n");
    collect_cmd_files(job, args);
    if (logging && !open_run_log(job, args)) {
        release_verify_job(job);
        return -1;
    }
    console_print("[INFO]:Start verify process...\r\n");
    int exit_code = verify_all_entries(job) == 0 ? exit_code_from_flags(job->flags) : -1;
    release_verify_job(job);
    DWORD write_error = log_write_error();
    close_log_file();
    if (write_error != 0) {
        console_print("[ERR]:Write log file error(%X).\r\n", static_cast<unsigned>(write_error));
        exit_code = -1;
    }
    console_print("[INFO]: Verify Complete.\r\n");
    return exit_code;
}

void collect_cmd_files(verify_job *job, const cmd_args *args) {
    for_each_element(args->file_list,
                     [job](const std::wstring &path) { add_file_to_job(job, path.c_str()); });
    // One walk for all folders: one named twice, or inside another, is walked once.
    folder_walk walk;
    for_each_element(args->dir_list, [job, &walk](const std::wstring &path) {
        add_dir_to_job(job, path.c_str(), &walk);
    });
    for_each_element(args->checksum_lists,
                     [job](const std::wstring &path) { add_list_to_job(job, path.c_str()); });
}

int add_list_to_job(verify_job *job, const wchar_t *path) {
    wchar_t canonical[JOB_PATH_CHARS];
    if (!take_named_file(job, path, canonical)) {
        return -1;
    }
    wchar_t name[JOB_PATH_CHARS];
    std::wstring signature;
    if (find_list_signature(canonical, name)) {
        signature = directory_part(canonical) + name;
    }
    int rc = 0;
    {
        job_lock_guard hold(job);
        rc = add_list_entry(job, 0, canonical, signature.c_str());
    }
    if (rc != 0) {
        path_not_supported(canonical);
        return left_out(job);
    }
    return 0;
}

int add_file_to_job(verify_job *job, const wchar_t *path) {
    wchar_t canonical[JOB_PATH_CHARS];
    if (!take_named_file(job, path, canonical)) {
        return -1;
    }
    if (is_signature_file_w(canonical)) {
        return add_signature(job, canonical);
    }
    return add_signed_file(job, canonical);
}

int add_dir_to_job(verify_job *job, const wchar_t *path, folder_walk *walk) {
    cmd_walk_visitor visitor(job);
    folder_walk own;
    return (walk != nullptr ? walk : &own)->walk(visitor, path) == WALK_GO_ON ? 0 : -1;
}

int verify_all_entries(verify_job *job) {
    if (job->count == 0) {
        console_print("[ERR]No files to be verify.\r\n");
        return -1;
    }
    verify_context context(job->key_path);
    if (!context.opened()) {
        if (context.reason() != nullptr) {
            console_print("%s\r\n", ansi_text(context.reason()).c_str());
        }
        return -1;
    }
    for (int32_t i = 0; i < job->count; ++i) {
        verify_entry &entry = job->entries[i];
        if (entry.kind == ENTRY_KIND_LIST) {
            console_list_listener listener(job);
            if (verify_job_entry(context, &entry, &listener) != 0) {
                job->flags |= JOB_FLAG_LEFT_OUT;
                if (entry.result == ENTRY_NOT_DECIDED && entry.message[0] != L'\0') {
                    console_print("%s\r\n", error_line(entry).c_str());
                }
            }
            continue;
        }
        if (verify_job_entry(context, &entry) != 0) {
            // The pair was not verified: the run must not end as if it had been.
            job->flags |= JOB_FLAG_LEFT_OUT;
            if (entry.message[0] != L'\0') {
                console_print("%s\r\n", error_line(entry).c_str());
            }
        }
        print_verdict(job, entry);
    }
    return 0;
}
