// The Windows program's command-line mode: options, usage text, collecting the named files and
// directories into a job, verifying it on the calling thread and the exit code.
#ifndef NOTARIX_CMD_LINE_H
#define NOTARIX_CMD_LINE_H

#include <string>
#include <vector>

#include "folder_walk.h"
#include "pellax_types.h"
#include "verify_job.h"
#include "verify_run.h"

// Answers of parse_cmd_args and run_cmd_line. CMD_REFUSED: a value was refused and its line
// (or result) says why; no usage follows.
enum {
    CMD_RUN = 0,
    CMD_HELP = 4,
    CMD_DIALOG = 5,
    CMD_VERSION = 6,
    CMD_ERROR = -1,
    CMD_REFUSED = -2
};

// TEXT: a path, -k every time given, -l once; LIST: names up to the next option; VALUE: one
// value checked as it is read (--signer, -n); FLAG: no value.
enum cmd_kind {
    CMD_KIND_HELP,
    CMD_KIND_DIALOG,
    CMD_KIND_TEXT,
    CMD_KIND_LIST,
    CMD_KIND_VALUE,
    CMD_KIND_FLAG
};
enum cmd_destination {
    CMD_TO_NONE,
    CMD_TO_KEY,
    CMD_TO_DIRS,
    CMD_TO_FILES,
    CMD_TO_LISTS,
    CMD_TO_LOG,
    CMD_TO_SIGNERS,
    CMD_TO_REQUIRED,
    CMD_TO_JSON,
    CMD_TO_NO_PROGRESS
};

struct cmd_option {
    const wchar_t *name;  // without the "-"
    cmd_kind kind;
    cmd_destination destination;
    size_t limit;  // a text value must be shorter than this
};

// The options. "-h" and "-ui" are answers alone; with anything else beside them the usage is
// printed and nothing runs.
extern const cmd_option cmd_options[12];

struct cmd_args {
    std::vector<std::wstring> key_files;        // every -k, in order: their keys join one key ring
    std::wstring dir_list;                      // "-d" values joined with ";", empty when none
    std::wstring file_list;                     // "-f" values joined with ";", empty when none
    std::wstring checksum_lists;                // "-c" values joined with ";", empty when none
    wchar_t log_file[JOB_PATH_CHARS];           // empty when not given
    std::vector<std::vector<PX_BYTE>> signers;  // --signer: only their signatures count
    PX_UINT32 required = 1;                     // -n / --signatures: good signers a file needs
    bool json = false;                          // --json
    bool progress = true;                       // --no-progress turns the line off
};

// Reads the arguments left to right: each is an option or a value of the option before it, up
// to "--", after which every argument is a file for -f. -f, -d, -c, -k and --signer values add
// up; -l is given at most once; the last -n or --signatures counts. CMD_RUN; CMD_HELP for "-h"
// alone, CMD_DIALOG for "-ui" alone and CMD_VERSION for "--version" alone;
// CMD_ERROR for either beside anything else, a text value beginning with "-", an over-long text
// value (after "[WARN]: Input params is too long.\r\n") and an argument that is no option where
// one is expected or a repeated -l (after "[ERR]:Wrong argument: \"%s\".\r\n\r\n");
// CMD_REFUSED after the "[ERR]" line that says why a --signer or -n value (whatever it begins
// with), or a missing one, is refused. args is cleared first.
int parse_cmd_args(int argc, wchar_t **argv, cmd_args *args);

// Parses, prints the usage or the version where asked or needed and runs a verification.
// *exit_code is 0 for help or the version asked alone, the run's code after a run, and -1
// otherwise. Returns the parse answer.
int run_cmd_line(int argc, wchar_t **argv, int *exit_code);

void print_usage();
// The version, the OpenSSL the program runs with and the licence.
void print_version();

// One run: the exit code (-1 failure, 0 all good, 1 some good and some not, 2 none good).
int proc_cmd_verify(const cmd_args *args);

// Adds the files of the file list, then the directories of the directory list, then the
// checksum lists.
void collect_cmd_files(verify_job *job, const cmd_args *args);

// A checksum list with its detached signature (NAME.sig, .asc, .gpg or .sign, the first found),
// or alone: it may be clear-signed. 0 or -1.
int add_list_to_job(verify_job *job, const wchar_t *path);

// A signed file with its signatures, or a signature with its signed file. 0 or -1.
int add_file_to_job(verify_job *job, const wchar_t *path);

// Every file below a directory, recursively, each folder once (walk, when given, remembers the
// folders of earlier calls). 0, or -1 when the walk stopped.
int add_dir_to_job(verify_job *job, const wchar_t *path, folder_walk *walk = nullptr);

// Verifies the entries in order and prints a line per entry (a checksum list: one for its
// signature, then one per entry it names). 0, or -1 when there is nothing to verify or no
// context. rules, when given, add key files, pins and a threshold to the job's key file.
int verify_all_entries(verify_job *job, const signer_rules *rules = nullptr);

// The exit code a finished run's flags give.
int exit_code_from_flags(uint32_t flags);

#endif
