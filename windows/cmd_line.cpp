#include "cmd_line.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "checksum_run.h"
#include "cli_report.h"
#include "code_page.h"
#include "console.h"
#include "file_kind.h"
#include "file_pairing.h"
#include "folder_walk.h"
#include "notarix_version.h"
#include "openssl_callback.h"
#include "option_values.h"
#include "pellax_err.h"
#include "progress_line.h"
#include "result_texts.h"
#include "signer_policy.h"
#include "verify_run.h"
#include "win_host.h"
#include "win_log.h"

// A text value must be shorter than this.
constexpr size_t kTextValueLimit = 259;
// Ends the options: every argument after it is a file to verify.
constexpr wchar_t kEndOfOptions[] = L"--";

const cmd_option cmd_options[12] = {
    {L"h", CMD_KIND_HELP, CMD_TO_NONE, 0},
    {L"ui", CMD_KIND_DIALOG, CMD_TO_NONE, 0},
    {L"k", CMD_KIND_TEXT, CMD_TO_KEY, kTextValueLimit},
    {L"d", CMD_KIND_LIST, CMD_TO_DIRS, 0},
    {L"f", CMD_KIND_LIST, CMD_TO_FILES, 0},
    {L"c", CMD_KIND_LIST, CMD_TO_LISTS, 0},
    {L"l", CMD_KIND_TEXT, CMD_TO_LOG, kTextValueLimit},
    {L"-signer", CMD_KIND_VALUE, CMD_TO_SIGNERS, 0},
    {L"n", CMD_KIND_VALUE, CMD_TO_REQUIRED, 0},
    {L"-signatures", CMD_KIND_VALUE, CMD_TO_REQUIRED, 0},
    {L"-json", CMD_KIND_FLAG, CMD_TO_JSON, 0},
    {L"-no-progress", CMD_KIND_FLAG, CMD_TO_NO_PROGRESS, 0},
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
    say_error("[ERR]:Wrong argument: \"%s\".\r\n\r\n", arg);
    return CMD_ERROR;
}

// A value as the library's readers take it: ASCII, anything else a character none accepts.
std::string ascii_value(const wchar_t *value) {
    std::string text;
    for (const wchar_t *at = value; *at != L'\0'; ++at) {
        text += *at < 0x80 ? static_cast<char>(*at) : '?';
    }
    return text;
}

// A --signer, -n or --signatures value, read as it is given: a missing one, and any refused
// one (also one that begins with "-"), stops the run with the line that says why.
int take_value(const cmd_option &option, const wchar_t *value, cmd_args *args) {
    const std::string name = "-" + ascii_value(option.name);
    const bool signer = option.destination == CMD_TO_SIGNERS;
    if (value == nullptr) {
        say_error(signer
                      ? "[ERR]:--signer needs the fingerprint of a signer's primary key.\r\n"
                      : "[ERR]:" + name + " needs the number of signatures a file must have.\r\n");
        return CMD_REFUSED;
    }
    const std::string text = ascii_value(value);
    if (signer) {
        PX_BYTE fingerprint[PELLAX_FINGERPRINT_MAX];
        PX_ULONG length = 0;
        if (pellax_parse_fingerprint(text.c_str(), fingerprint, &length) != PELLAX_OK) {
            say_error(
                "[ERR]:Not a fingerprint for --signer: \"%s\". Give the full fingerprint of "
                "the primary key (40 or 64 hex digits; a key id is not enough).\r\n",
                value);
            return CMD_REFUSED;
        }
        args->signers.emplace_back(fingerprint, fingerprint + length);
        return CMD_RUN;
    }
    if (const char *why = report::RefusedSignatureCount(text.c_str(), &args->required)) {
        say_error("[ERR]:Not a number of signatures for " + name + ": \"%s\": " + why +
                      ". Give 1 to 32.\r\n",
                  value);
        return CMD_REFUSED;
    }
    return CMD_RUN;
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
    say_error("[ERR]:Path not supported %s.\r\n", path, true);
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
        // The signed file it would have: its name without the signature's suffix.
        const std::wstring source = signature.substr(0, signature.rfind(L'.'));
        say("[WARN]:Can't find source file for " + console_text(signature.c_str()) + ".\r\n",
            report::MissingPartnerResult(json_name(source), json_name(signature)));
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
        say("[WARN]:Can't find signature file for " + console_text(source.c_str()) + ".\r\n",
            report::MissingPartnerResult(json_name(source), std::string()));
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
        case PATH_SPECIAL: {
            // Never opened for reading (a pipe or console would keep the run waiting): a named
            // file that cannot be checked is a failed check.
            report::Json result = report::ErrorResult("Not a regular file.");
            report::PutName(result, "file", json_name(canonical));
            result["verdict"] = report::VerdictName(report::Verdict::kFail);
            report::AddCause(result, PELLAX_CAUSE_NOT_REGULAR, "it is not a regular file");
            say("[FAIL]Source file " + console_text(canonical) + " it is not a regular file\r\n",
                result);
            job->flags |= JOB_FLAG_INVALID;
            return false;
        }
        case PATH_UNREADABLE:
            say_error("[ERR]:Can't open file %s.\r\n", canonical, true);
            left_out(job);
            return false;
        default:
            say_error("[ERR]:File not exist %s.\r\n", canonical, true);
            left_out(job);
            return false;
    }
}

// The line of an entry that could not be verified (a file that did not open): with --json an
// error result naming both files.
void say_entry_error(const verify_entry &entry) {
    report::Json result = report::ErrorResult(json_name(entry.message) + cause_suffix(entry));
    report::PutName(result, "file", json_name(entry.source_path));
    if (entry.signature_path[0] != '\0') {
        report::PutName(result, "signature", json_name(entry.signature_path));
    }
    say(error_line(entry) + "\r\n", result);
}

// The JSON result of a verdict: a pair's ("signature") or a checksum list's signature's.
report::Json verdict_result(const verify_entry &entry, const entry_answer &answer) {
    const bool list = entry.kind == ENTRY_KIND_LIST;
    const std::string file = json_name(entry.source_path);
    const std::string signature = json_name(entry.signature_path);
    const std::string cause(entry.cause, strnlen(entry.cause, ENTRY_CAUSE_CHARS));
    return answer.code == PELLAX_OK
               ? report::SignatureResult(list ? "checksum-list" : "signature", file, signature,
                                         answer.verdict, cause)
               : report::VerifyErrorResult(static_cast<int>(answer.code), answer.verdict, file,
                                           signature, cause);
}

// The run's flags and a line (or result) for each verdict.
void print_verdict(verify_job *job, const verify_entry &entry, const entry_answer &answer) {
    if (entry.result == ENTRY_GOOD) {
        job->flags |= JOB_FLAG_GOOD;
        say(pass_line(entry) + "\r\n",
            json_output() ? verdict_result(entry, answer) : report::Json());
    } else if (entry.result == ENTRY_FAILED) {
        job->flags |= JOB_FLAG_INVALID;
        say(fail_line(entry) + "\r\n",
            json_output() ? verdict_result(entry, answer) : report::Json());
    }
}

// A checksum entry's result, as its line says it.
report::Json entry_result(const verify_entry &list, const checksum_report &report) {
    const report::Verdict verdict = report.result == ENTRY_GOOD   ? report::Verdict::kPass
                                    : report.result == ENTRY_INFO ? report::Verdict::kSkipped
                                                                  : report::Verdict::kFail;
    report::Json result =
        report::ChecksumEntryResult(json_name(list.source_path), json_name(report.path), verdict,
                                    report.digest_type, report.line);
    if (verdict == report::Verdict::kFail) {
        report::AddCause(result, report.cause_code, report.cause);
    }
    return result;
}

// A checksum list's lines as they come: its signature's, then one per entry. A listed file that
// is not there is noted and changes no outcome.
class console_list_listener : public checksum_listener {
  public:
    explicit console_list_listener(verify_job *job) : job_(job) {}
    void list_checked(const verify_entry &list, const entry_answer &answer) override {
        list_ = &list;
        print_verdict(job_, list, answer);
    }
    void entry_checked(const checksum_report &report) override {
        say(checksum_line(report) + "\r\n",
            json_output() && list_ != nullptr ? entry_result(*list_, report) : report::Json());
        if (report.result == ENTRY_GOOD) {
            job_->flags |= JOB_FLAG_GOOD;
        } else if (report.result == ENTRY_FAILED) {
            job_->flags |= JOB_FLAG_INVALID;
        }
    }

  private:
    verify_job *job_;
    const verify_entry *list_ = nullptr;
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
        say_error("[ERR]path too long: %s.\r\n", folder, true);
        left_out(job_);
        return WALK_STOP;
    }
    walk_answer cannot_list(const wchar_t *folder) override {
        say_error("[ERR]:Failed to start signature file filter.\r\n", folder, true);
        job_->flags |= JOB_FLAG_INVALID;
        return WALK_STOP;
    }
    walk_answer subfolder_too_long(const wchar_t *, const wchar_t *) override {
        say_error(
            "[WARN]:May be not all signature added, because the folder's depth is "
            "overloaded\r\n");
        left_out(job_);
        return WALK_STOP;
    }
    walk_step file(const wchar_t *name, const wchar_t *path) override {
        if (path == nullptr) {
            say_error("[WARN]:Folder's depth is overloaded.\r\n");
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
    for (const std::wstring &key : args->key_files) {
        if (examine_path(key.c_str(), &identity) == PATH_REGULAR) {
            inputs.push_back(identity);
        }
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
    char line[64];
    std::snprintf(line, sizeof line, "[ERR]:Open log file error(%X).",
                  static_cast<unsigned>(error));
    say_error(std::string(line) + (cause != nullptr ? std::string(" ") + cause : std::string()),
              args->log_file, true);
    return false;
}

}  // namespace

int parse_cmd_args(int argc, wchar_t **argv, cmd_args *args) {
    *args = cmd_args();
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
    // Every argument before "--" is an option or one of its values; one that is neither, or -l
    // given twice, could only be a file name taken for an option.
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
        if (option->kind == CMD_KIND_FLAG) {
            if (option->destination == CMD_TO_JSON) {
                args->json = true;
            } else {
                args->progress = false;
            }
            ++at;
            continue;
        }
        if (option->kind == CMD_KIND_VALUE) {
            // An option in the value's place (or none at all) leaves the value missing.
            const bool given = at + 1 < end && find_option(argv[at + 1]) == nullptr;
            int answer = take_value(*option, given ? argv[at + 1] : nullptr, args);
            if (answer != CMD_RUN) {
                return answer;
            }
            at += 2;
            continue;
        }
        const bool key = option->destination == CMD_TO_KEY;
        if (!key && args->log_file[0] != L'\0') {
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
            say_error("[WARN]: Input params is too long.\r\n");
            return CMD_ERROR;
        }
        if (key) {
            args->key_files.emplace_back(value);
        } else {
            std::wcscpy(args->log_file, value);
        }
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
        "Usage: notarix -k KEYFILE [-k KEYFILE ...] [-f FILE ...] [-d DIRECTORY ...] [-c LIST "
        "...]\r\n"
        "               [-l LOGFILE] [--signer FINGERPRINT ...] [-n N] [--json] [--no-progress]\r\n"
        "               [-- FILE ...]\r\n");
    console_print("       notarix --version\r\n");
    console_print("Command:\r\n");
    console_print(" -k: public key.\r\n");
    console_print(
        "     Binary or armored; every key of every block counts, signing subkeys too.\r\n");
    console_print(
        "     Also a keybox (pubring.kbx). Give -k again for more key files: their keys join "
        "one\r\n"
        "     key ring. A key file that does not open stops the run.\r\n");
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
    console_print(
        " --signer: Only signatures by this key (the full fingerprint of its primary key, 40 or "
        "64\r\n"
        "     hex digits, spaces allowed) or its signing subkeys count; give it again for more\r\n"
        "     signers. A good signature by another key fails: it is not a pinned signer.\r\n");
    console_print(
        " -n, --signatures: A file or list passes only with good signatures by N different keys "
        "(1 to\r\n"
        "     32, 1 by default) and no signature by a key of the key files that is not good.\r\n");
    console_print(
        " --json: JSON Lines on standard output instead of these lines: one result per line,\r\n"
        "     a summary with the exit code last. The exit code is the same.\r\n");
    console_print(
        " --no-progress: No progress line (it is shown only in a console, after a second).\r\n");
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
    console_print(" Notarix --json --signer \"A6DC D7BD ... E62A\" -k KEYS -f app-1.0.tar.gz\r\n");
    console_print(" Notarix -n 3 -k builders-a.asc -k builders-b.asc -c SHA256SUMS\r\n");
    console_print(" Notarix -k %%APPDATA%%\\gnupg\\pubring.kbx -f signed-file\r\n");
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
    // With --json even a refused command line is a result, followed by the summary.
    const bool json = names_option_before(end_of_options(argc, argv), argv, L"-json");
    set_json_output(json);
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
        } else if (json && emitted_results() == 0) {
            say_error("[ERR]:Command line error.\r\n");
        }
    } else if (answer == CMD_RUN) {
        *exit_code = proc_cmd_verify(&args);
    }
    if (json && answer != CMD_DIALOG) {
        emit_summary(*exit_code);
    }
    set_json_output(false);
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
    if (args->key_files.empty()) {
        say_error("[ERR]:Please specify public key with -k.\r\n\r\n");
        print_usage();
        return -1;
    }
    if (args->dir_list.empty() && args->file_list.empty() && args->checksum_lists.empty()) {
        say_error("[ERR]:Please specify either source file with -f or directory with -d.\r\n\r\n");
        print_usage();
        return -1;
    }
    signer_rules rules;
    rules.signers = args->signers;
    rules.required = args->required;
    for (size_t i = 1; i < args->key_files.size(); ++i) {
        char ansi[JOB_PATH_CHARS];
        // A key file without an ANSI form cannot be opened: the run stops on it as on any
        // key file that does not open.
        to_ansi_path(args->key_files[i].c_str(), ansi);
        rules.more_key_paths.emplace_back(ansi);
    }
    verify_job *job = create_verify_job(args->key_files[0].c_str());
    if (job == nullptr) {
        say_error("[ERR]:Initialize verify context failed.\r\n");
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
    start_progress_line(args->progress && !json_output(), static_cast<unsigned long>(job->count));
    int exit_code = verify_all_entries(job, &rules) == 0 ? exit_code_from_flags(job->flags) : -1;
    stop_progress_line();
    release_verify_job(job);
    DWORD write_error = log_write_error();
    close_log_file();
    if (write_error != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "[ERR]:Write log file error(%X).\r\n",
                      static_cast<unsigned>(write_error));
        say_error(line, args->log_file, true);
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

int verify_all_entries(verify_job *job, const signer_rules *rules) {
    if (job->count == 0) {
        say_error("[ERR]No files to be verify.\r\n");
        return -1;
    }
    verify_context context(job->key_path, rules);
    if (!context.opened()) {
        if (context.reason() != nullptr) {
            // Which key file, when more than one was given.
            std::wstring key;
            const bool named = context.failed_key() != nullptr;
            if (named) {
                wide_from_ansi(context.failed_key(), &key);
            }
            say_error(ansi_text(context.reason()) + (named ? " Key file: %s." : "") + "\r\n", key,
                      named);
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
                    say_entry_error(entry);
                }
            }
            progress_check_done();
            continue;
        }
        entry_answer answer;
        if (verify_job_entry(context, &entry, nullptr, &answer) != 0) {
            // The pair was not verified: the run must not end as if it had been.
            job->flags |= JOB_FLAG_LEFT_OUT;
            // A verdict the library could not reach is one result with its [FAIL] line.
            if (entry.message[0] != L'\0' && (!json_output() || entry.result != ENTRY_FAILED)) {
                say_entry_error(entry);
            }
        }
        print_verdict(job, entry, answer);
        progress_check_done();
    }
    return 0;
}
