/*
 * Runs one command line from parsing to exit status. ParseArgs turns the arguments into key files,
 * files, folders, checksum lists, signer pins, a signer count and a job count. ProcVerify then
 * gathers signature pairs with DoWithSingleFile and ProcDirectory; FilterFiles and WalkEntry
 * recurse through the folders. While m_holding is set, their console lines, JSON results and log
 * messages are held back. OpenLogFile then accepts or refuses the log, ReleaseHeldLines lets the
 * held output out, and VerifyPair checks each pair on contexts from NewContext before the checksum
 * lists run. RunTally gathers every outcome and gives the exit status.
 */
#include "NotarixCmdProc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "NotarixChecksum.h"
#include "NotarixError.h"
#include "NotarixHost.h"
#include "NotarixJobs.h"
#include "NotarixPath.h"
#include "NotarixProgress.h"
#include "NotarixReadAhead.h"
#include "notarix_version.h"
#include "openssl_callback.h"
#include "option_values.h"
#include "pellax_vrf_old.h"
#include "signer_policy.h"

namespace {

// Recognised options by index; the table ends with an empty entry.
const char *const szOption[] = {
    "-h",        "-k",     "-f",       "-d", "-l",           "-c",
    "--version", "--json", "--signer", "-n", "--signatures", "--no-progress",
    "-j",        "--jobs", ""};
// Indexes into szOption, in the same order; -j and --jobs have separate indexes that ParseArgs
// handles alike, as do -n and --signatures.
enum {
    kOptHelp = 0,
    kOptKey,
    kOptFile,
    kOptDirectory,
    kOptLog,
    kOptChecksum,
    kOptVersion,
    kOptJson,
    kOptSigner,
    kOptCount,
    kOptSignatures,
    kOptNoProgress,
    kOptJobs,
    kOptJobsLong
};

// Both suffixes that IsSignatureFile accepts have this length, so GetSourceFile strips exactly
// four characters: "a.tar.gz.sig" becomes "a.tar.gz".
constexpr size_t kSuffixLength = 4;  // ".asc" and ".sig"
const char kAscSuffix[] = ".asc";
const char kSigSuffix[] = ".sig";

// Everything after the last slash; the whole path when it has none, and "" for a path ending in
// '/'.
std::string BaseName(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A suffix longer than the text never matches; the size check keeps compare from starting before
// the text's first character.
bool EndsWith(const std::string &text, const char *suffix) {
    const size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The returned pointer lives in holder and stays valid only until holder is changed or destroyed.
const char *Shown(const std::string &text, std::string &holder) {
    holder = ShownName(text);
    return holder.c_str();
}

// What a special file is, for the line that refuses it; null for files and folders.
const char *SpecialKind(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return nullptr;
}

// lstat does not follow a final symbolic link, so a link to a FIFO or device is not named special
// here; a path that cannot be examined also gives null.
const char *SpecialKindOf(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? SpecialKind(st.st_mode) : nullptr;
}

// Device and inode together identify one file however many names or links lead to it; OpenLogFile
// uses this to see whether the log is also an input.
bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// Returns the option's index in szOption or -1. Anything of one character or fewer, such as "-",
// is never an option, so it can be taken as a value; an unknown word starting with '-' also gives
// -1 and is refused as a wrong argument where an option is expected.
int isOption(const char *text) {
    if (text == nullptr || strlen(text) <= 1) {
        return -1;
    }
    for (int i = 0; szOption[i][0] != '\0'; ++i) {
        if (strcmp(text, szOption[i]) == 0) {
            return i;
        }
    }
    return -1;
}

// Closing here also covers runs that stop before DoWithArgs reaches its own close_log_file call.
CNotarixCmdProc::~CNotarixCmdProc() {
    close_log_file();
}

// Scanned before parsing so that even a refused command line is reported as JSON; the scan stops
// at "--", so a file named "--json" after it does not switch the output.
bool WantsJson(int argc, char **argv) {
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (isOption(argv[i]) == kOptJson) {
            return true;
        }
    }
    return false;
}

int CNotarixCmdProc::DoWithArgs(int argc, char **argv) {
    // With --json even a refused command line is a result, followed by the summary.
    SetJsonOutput(WantsJson(argc, argv));
    // In JSON mode every ending that passes through here closes with a summary line; a negative
    // result is reported there as 255, the status for runs where nothing could be checked.
    const auto finish = [](int result) {
        if (JsonOutput()) {
            EmitSummary(result < 0 ? 255 : result);
        }
        return result;
    };
    const int parsed = ParseArgs(argc, argv);
    if (parsed < 0) {
        return finish(-1);
    }
    // 1 means help or version was asked for alone: a success with no summary line and no
    // verification.
    if (parsed == 1) {
        return 0;
    }
    int result = ProcVerify();
    // A refused log file has already printed its one line; no completion message follows and the
    // held collection output is never printed.
    if (result == kLogRefused) {
        return finish(-1);
    }
    PrintMsg("[INFO]: Verify Complete.");
    // A failed close means a log line may be missing, so the status becomes -1 (255 in JSON) even
    // when every check passed.
    if (!close_log_file()) {
        PrintNamedError("Write log file error, File position:%s.", m_logFile);
        result = -1;
    }
    return finish(result);
}

int CNotarixCmdProc::ParseArgs(int argc, char **argv) {
    // With no arguments the help is printed and 0 returned, so DoWithArgs still calls ProcVerify,
    // which finds nothing to verify and returns -1.
    if (argc <= 1) {
        PrintHelp();
        return 0;
    }
    // "--" ends the options: a file name that looks like one is still a file.
    const auto ends_options = [&](int at) { return strcmp(argv[at], "--") == 0; };
    // An option takes a value when the next argument exists and is not an option itself.
    auto value_at = [&](int at) {
        // at may equal argc, so the bound is tested before argv[at] is read.
        return at < argc && isOption(argv[at]) == -1 && !ends_options(at);
    };
    // A file to verify: a regular file, or a special file that is refused when the run
    // starts (it is never opened).
    auto take_file = [&](const char *file) {
        // The name is kept when CheckFile accepts it or when lstat shows a FIFO, device or socket;
        // anything else, such as a missing name or a folder, stops parsing with -1.
        if (!CheckFile(file) && SpecialKindOf(file) == nullptr) {
            PrintNamedError("Can't find file, file: %s.", file);
            return false;
        }
        m_files.emplace_back(file);
        return true;
    };
    // -n and -j take a whole number; "-n -1" is a refused value, not a missing one.
    const auto take_number = [&](int at, const char *needs, const char *noun, unsigned largest,
                                 const char *(*refused)(const char *, PX_UINT32 *),
                                 PX_UINT32 *value) {
        // Only a following argument found in the option table counts as missing; "-n -1" or "-n x"
        // reaches the refused function, whose non-null text is the reason the value is refused.
        if (at + 1 >= argc || isOption(argv[at + 1]) >= 0) {
            PrintMsg("[ERROR]:%s needs %s.", argv[at], needs);
            return false;
        }
        if (const char *why = refused(argv[at + 1], value)) {
            // When "x" is refused for -j, the line reads: Not a number of jobs for -j: "x":
            // followed by the reason and "Give 1 to" the largest allowed value.
            PrintNamedError(std::string("Not a number of ") + noun + " for " + argv[at] +
                                ": \"%s\": " + why + ". Give 1 to " + std::to_string(largest) + ".",
                            argv[at + 1]);
            return false;
        }
        return true;
    };
    int i = 1;
    while (i < argc) {
        if (ends_options(i)) {
            for (++i; i < argc; ++i) {
                if (!take_file(argv[i])) {
                    return -1;
                }
            }
            break;
        }
        switch (isOption(argv[i])) {
            case kOptHelp:
                // Help beside anything else verified nothing: the status must not say "passed".
                PrintHelp();
                // Anything else on the line, before or after -h, gives -1, so the run ends as a
                // command-line error even though help was printed.
                return argc == 2 ? 1 : -1;
            case kOptVersion:
                PrintVersion();
                return argc == 2 ? 1 : -1;
            case kOptKey: {
                if (!value_at(i + 1)) {
                    PrintMsg("[ERROR]:Command line error.");
                    return -1;
                }
                const std::string key = argv[i + 1];
                if (!CheckFile(key)) {
                    PrintNamedError("Can't find public key, key file: %s.", key);
                    return -1;
                }
                // Every key file is read later, with the others: one that cannot be opened
                // stops the run now, before anything is checked.
                const int fd = open(key.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
                // O_NOFOLLOW makes this probe fail when the last part of the name is a symbolic
                // link, and O_NONBLOCK keeps a FIFO from stalling it; the descriptor is closed at
                // once and only the name is kept for NewContext.
                if (fd < 0) {
                    PrintNamedError("Can't open public key, key file: %s. " +
                                        std::string(strerror(errno)) + ".",
                                    key);
                    return -1;
                }
                close(fd);
                m_keyFiles.push_back(key);
                i += 2;
                break;
            }
            case kOptJson:
                ++i;  // already in force (WantsJson)
                break;
            case kOptNoProgress:
                // This only turns off the terminal progress line; ProcVerify also turns it off
                // under --json.
                m_progress = false;
                ++i;
                break;
            case kOptSigner: {
                if (!value_at(i + 1)) {
                    PrintMsg("[ERROR]:--signer needs the fingerprint of a signer's primary key.");
                    return -1;
                }
                PX_BYTE fingerprint[PELLAX_FINGERPRINT_MAX];
                PX_ULONG length = 0;
                // The parsed bytes fill a buffer of PELLAX_FINGERPRINT_MAX and length says how
                // many were written; each pin is copied into m_signers and handed to every context
                // by NewContext.
                if (pellax_parse_fingerprint(argv[i + 1], fingerprint, &length) != 0) {
                    PrintNamedError(
                        "Not a fingerprint for --signer: \"%s\". Give the full "
                        "fingerprint of the primary key (40 or 64 hex digits; a "
                        "key id is not enough).",
                        argv[i + 1]);
                    return -1;
                }
                m_signers.emplace_back(fingerprint, fingerprint + length);
                i += 2;
                break;
            }
            // Both spellings write m_required through take_number; the largest accepted count is
            // PELLAX_MAX_CHECKED_SIGNATURES.
            case kOptCount:
            case kOptSignatures:
                if (!take_number(i, "the number of signatures a file must have", "signatures",
                                 PELLAX_MAX_CHECKED_SIGNATURES, report::RefusedSignatureCount,
                                 &m_required)) {
                    return -1;
                }
                i += 2;
                break;
            // Both spellings fill m_jobs; ProcVerify treats 0 as the default core count and never
            // runs more jobs than there are signatures.
            case kOptJobs:
            case kOptJobsLong:
                if (!take_number(i, "the number of files to verify at once", "jobs", kMaxJobs,
                                 RefusedJobCount, &m_jobs)) {
                    return -1;
                }
                i += 2;
                break;
            case kOptFile:
                // Takes every argument up to the next option or "--"; a bare -f takes none and is
                // not an error. In "-f -- *" this loop stops at "--", and the outer loop then
                // takes the rest as files.
                for (++i; value_at(i); ++i) {
                    if (!take_file(argv[i])) {
                        return -1;
                    }
                }
                break;
            case kOptChecksum:
                // Unlike -f, -c needs at least one list, and each list must pass CheckFile while
                // it is parsed.
                if (!value_at(i + 1)) {
                    PrintMsg("[ERROR]:Command line error.");
                    return -1;
                }
                for (++i; value_at(i); ++i) {
                    if (!CheckFile(argv[i])) {
                        PrintNamedError("Can't find checksum file, file: %s.", argv[i]);
                        return -1;
                    }
                    m_lists.emplace_back(argv[i]);
                }
                break;
            case kOptDirectory:
                if (!value_at(i + 1)) {
                    ++i;  // a bare -d is ignored
                    break;
                }
                // CheckDirectory uses lstat, so a symbolic link to a folder is refused here,
                // although links inside a walked tree may be followed.
                if (!CheckDirectory(argv[i + 1])) {
                    PrintNamedError("Can't find directory, directory: %s.", argv[i + 1]);
                    return -1;
                }
                m_directories.emplace_back(argv[i + 1]);
                i += 2;
                break;
            case kOptLog: {
                if (!value_at(i + 1)) {
                    PrintMsg("[ERROR]:Command line error.");
                    return -1;
                }
                // Opened only once the whole command line is accepted and the inputs are known.
                char path[kPathBufferSize];
                // ApplyPathRule either fills path or ends parsing with -1; only the resulting name
                // is stored, and a later -l replaces an earlier one.
                if (!ApplyPathRule(argv[i + 1], path)) {
                    return -1;
                }
                m_logFile = path;
                i += 2;
                break;
            }
            default:
                PrintNamedError("Wrong argument: \"%s\".", argv[i]);
                return -1;
        }
    }
    // Folders and lists may still yield nothing, so only a run with neither needs at least one -f
    // file here; ProcVerify reports a run that collects nothing.
    if (!m_directories.empty() || !m_lists.empty()) {
        return 0;
    }
    if (m_files.empty()) {
        PrintMsg("[ERROR]:There is no file to be verified.");
        return -1;
    }
    return 0;
}

// The ranges printed for -n and -j are literal text here; they are not read from the limits
// ParseArgs passes to take_number.
void CNotarixCmdProc::PrintHelp() {
    PrintMsg("Notarix %s", pellax_version());
    PrintMsg("%s %s", NOTARIX_COPYRIGHT_TEXT, NOTARIX_LICENSE_TEXT);
    PrintMsg(
        "This product includes software developed by the OpenSSL Project for use in the "
        "OpenSSL Toolkit (http://www.openssl.org/)");
    PrintMsg("%s", "");  // an empty line
    PrintMsg("Usage: notarix -k KEYFILE [-k KEYFILE ...] [-f FILE ...] [-d DIRECTORY] ...");
    PrintMsg("               [-c LIST ...] [--signer FINGERPRINT ...] [-n N] [-j N] [--json]");
    PrintMsg("               [--no-progress] [-l LOGFILE] [-- FILE ...]");
    PrintMsg("       notarix --version");
    PrintMsg("Commond:");
    PrintMsg(" -k: public key.");
    PrintMsg("     Binary, armored or a gpg keybox; every key of every block counts, signing");
    PrintMsg("     subkeys too. Several -k: the keys of all the files join one key ring.");
    PrintMsg(" -d: The directory which to be verified.");
    PrintMsg("     Walked with its subfolders; may be given several times.");
    PrintMsg(" -f: The file which to be verified.");
    PrintMsg("     Every argument up to the next option: signed files, each checked against the");
    PrintMsg("     .asc and .sig beside it, or signature files, checked against their file.");
    PrintMsg(" -l: Set log file.");
    PrintMsg("     The library's log lines are appended to it (it is made when missing). A link,");
    PrintMsg("     a device or one of the files being checked is refused before anything is");
    PrintMsg("     checked.");
    PrintMsg(" -c: A signed checksum list (SHA256SUMS ...): its signature, then every file it");
    PrintMsg("     names that is present.");
    PrintMsg(" -n: How many distinct signers every file and list needs: 1 to 32 (default 1).");
    PrintMsg(" --signatures: The same as -n.");
    PrintMsg(" -j: How many signed files are verified at once: 1 to 64 (default: the cores the");
    PrintMsg("     program may use; 1 verifies one after the other). The lines are the same.");
    PrintMsg(" --jobs: The same as -j.");
    PrintMsg(" --signer: Only signatures by this primary key (or its signing subkeys) count: its");
    PrintMsg("     full fingerprint, spaces allowed. May be given several times. A good signature");
    PrintMsg("     by another key of the key files fails.");
    PrintMsg(" --json: JSON Lines on standard output instead of these lines: one result per line,");
    PrintMsg("     then a summary with the exit status (schema: man notarix).");
    PrintMsg(" --no-progress: No progress line on a terminal while large files are hashed.");
    PrintMsg(" --: The end of options: every argument after it is a file to be verified.");
    PrintMsg(" --version: The versions of Notarix and of the OpenSSL it runs with; the licence.");
    PrintMsg("Exit status:");
    PrintMsg(" 0: every check passed.");
    PrintMsg(" 1: some checks passed, others failed or had no partner file.");
    PrintMsg(" 2: no check passed.");
    PrintMsg(" 255: nothing could be checked: a command-line error, a refused log file, no file,");
    PrintMsg("      a key file without a usable key, or a log line that could not be written.");
    PrintMsg("Example:");
    PrintMsg(" Notarix -k KEYS -d filedirectory");
    PrintMsg(" Notarix -k KEYS -f signedfile");
    PrintMsg(" Notarix -k KEYS -d filedirectory -l notarix.log");
    PrintMsg(" Notarix -k KEYS -c SHA256SUMS   (signed by SHA256SUMS.gpg, .sig, .asc or .sign, or");
    PrintMsg("                                  clear-signed)");
    PrintMsg(" Notarix -k KEYS -f -- *   (in scripts: no file name is taken for an option)");
    PrintMsg(" Notarix --json --signer FINGERPRINT -k KEYS -f release.tar.gz   (a CI step)");
    PrintMsg(" Notarix -k builders.asc -n 3 -c SHA256SUMS   (three builders must have signed)");
    PrintMsg(" Notarix -k ~/.gnupg/pubring.kbx -k KEYS -f signedfile");
    PrintMsg("More in the manual: man notarix. Report problems to %s with the command,",
             NOTARIX_BUG_REPORT);
    PrintMsg("its output and the -l log file.");
}

void CNotarixCmdProc::PrintVersion() {
    PrintMsg("Notarix %s", pellax_version());
    PrintMsg("%s", openssl_runtime_version());
    PrintMsg("%s %s", NOTARIX_COPYRIGHT_TEXT, NOTARIX_LICENSE_TEXT);
}

// Returns a new[] copy of FingerprintText's text with its terminating zero, or null when
// allocation fails; the caller owns the buffer and must release it with delete[].
char *CNotarixCmdProc::ConvertHexToString(const PX_BYTE *bytes, PX_ULONG length) {
    const std::string shown = FingerprintText(bytes, length);
    char *text = new (std::nothrow) char[shown.size() + 1];
    if (text != nullptr) {
        memcpy(text, shown.c_str(), shown.size() + 1);
    }
    return text;
}

// Returns the tally's exit status, -1 when the run cannot proceed, or kLogRefused. Collection
// comes first because OpenLogFile needs the full list of signatures to refuse a log file that is
// also an input.
int CNotarixCmdProc::ProcVerify() {
    RunTally tally;
    TextList signatures;

    // Nothing the collection says reaches the console or the log before the log file has been
    // accepted: a refused log file gets one line and nothing else happens. Without one, the
    // lines go out at once and nothing is held, however many files the folders hold.
    m_holding = !m_logFile.empty();
    if (!m_files.empty()) {
        DoWithSingleFile(tally.problems, signatures);
    }
    bool walked = true;
    if (!m_directories.empty()) {
        Say("[INFO]:Filter file in directory, please wait...");
        walked = ProcDirectory(tally.problems, signatures);
    }
    m_holding = false;
    // Until the log file is accepted, collected output stays held; on refusal it is never
    // released.
    if (!OpenLogFile(signatures)) {
        return kLogRefused;
    }
    ReleaseHeldLines();
    // A failed walk is reported only after the log is open and the held lines are out, so its line
    // follows everything collected before the failure.
    if (!walked) {
        PrintMsg("[FAIL]:ProcDirectory Error.");
        return -1;
    }
    // Lists alone are enough to go on; files or folders that produced only warnings and no pairs
    // are not.
    if (signatures.empty() && m_lists.empty()) {
        PrintMsg("[FAIL]:There is no files to be verified.");
        return -1;
    }

    PELLAX_VERIFY_FUNCS funcs{};
    SetUpLibrary(funcs);
    std::string failure;
    // This first context serves the sequential loop and the checksum lists after it, and is handed
    // to CheckInOrder as well.
    PELLAX_VRF_CTX *ctx = NewContext(funcs, failure);
    if (ctx == nullptr) {
        PrintMsg("%s", failure.c_str());
        return -1;
    }
    // More threads than signatures would only load key rings.
    const size_t jobs = std::min<size_t>(m_jobs != 0 ? m_jobs : DefaultJobs(), signatures.size());
    // A core no thread hashes on reads a large file ahead.
    const auto spare_beside = [](size_t hashing) {
        return static_cast<unsigned>(DefaultJobs() > hashing ? DefaultJobs() - hashing : 0);
    };
    // Example: with DefaultJobs at 8, no -j and 3 signatures, jobs is min(8, 3) = 3 and 5 cores
    // are spare; with only lists, jobs is 0 and no signature is checked before the lists.
    ReadAhead::SetSpareCores(spare_beside(jobs));
    // The total counts every signature and every list; the last argument is whether more than one
    // job runs.
    StartProgress(m_progress && !JsonOutput(), signatures.size() + m_lists.size(), jobs > 1);
    const auto check = [&](PELLAX_VRF_CTX *with, size_t item) {
        // The name is copied out of signatures, and GetSourceFile strips its four-character suffix
        // to find the signed file.
        const std::string signature = signatures[item];
        const std::string source = GetSourceFile(signature);
        BeginCheck(source);
        VerifyOutcome outcome = VerifyPair(with, signature, source);
        EndCheck();
        return outcome;
    };
    // In both branches below, this is the only place where an outcome is printed and counted.
    const auto deliver = [&](const VerifyOutcome &outcome) {
        PrintOutcome(outcome);
        tally.Add(outcome);
    };
    if (jobs <= 1) {
        for (size_t item = 0; item < signatures.size(); ++item) {
            deliver(check(ctx, item));
        }
    } else {
        JobHooks hooks;
        // Each worker gets its own context, built like ctx with every key file, pin and threshold;
        // why receives NewContext's failure line.
        hooks.start = [&](std::string &why) { return NewContext(funcs, why); };
        hooks.release = [&](PELLAX_VRF_CTX *own) { funcs.vrf_ctx_free(own); };
        hooks.check = check;
        hooks.deliver = deliver;
        // On failure the progress line is stopped before the failure line is printed, and the
        // first context is freed here.
        if (!CheckInOrder(static_cast<unsigned>(jobs), signatures.size(), ctx, hooks, failure)) {
            StopProgress();
            PrintMsg("%s", failure.c_str());
            funcs.vrf_ctx_free(ctx);
            return -1;
        }
    }
    // Lists are checked one at a time, so every core but one is left for read-ahead: with 8 cores,
    // 7 are spare.
    ReadAhead::SetSpareCores(spare_beside(1));
    for (const std::string &list : m_lists) {
        // A list gets an empty name here; its own lines come from VerifyChecksumList.
        BeginCheck(std::string());
        VerifyChecksumList(ctx, list, tally);
        EndCheck();
    }
    StopProgress();
    funcs.vrf_ctx_free(ctx);
    openssl_library_cleanup();
    // The status covers everything counted: problems from collection, each signature outcome and
    // each list and entry.
    return tally.ExitStatus();
}

// pellax_initialize_verify_funcs must run before the setters below, which are called through the
// table it fills.
void CNotarixCmdProc::SetUpLibrary(PELLAX_VERIFY_FUNCS &funcs) {
    openssl_library_init();
    init_kit_sysapi_callback_funcs();
    pellax_initialize_verify_funcs(&funcs);
    // Failures here surface at the next step, which needs every table filled.
    funcs.set_md_callback(openssl_md_ctx_create, openssl_md_init, openssl_md_update,
                          openssl_md_final, openssl_md_ctx_destory);
    funcs.set_vrf_callback(openssl_vrf_ctx_create, openssl_vrf_init, openssl_vrf_update,
                           openssl_vrf_final, openssl_vrf_ctx_destory);
    // DSA, ECDSA and EdDSA: the registration the public table has no slot for.
    pellax_set_pk_callback(openssl_pk_ctx_create, openssl_pk_init, openssl_pk_update,
                           openssl_pk_final, openssl_pk_ctx_destory);
    funcs.set_user_def_msg_callback(GetPGPErrorMessage);
    // Without -l no line is ever written: the library then formats none either.
    if (s_logfile != nullptr) {
        funcs.set_log_callback(notarix_log);
    }
}

// Called once by ProcVerify and once per worker thread; on failure the partly built context is
// freed, failure holds the line to print, and null is returned.
PELLAX_VRF_CTX *CNotarixCmdProc::NewContext(const PELLAX_VERIFY_FUNCS &funcs,
                                            std::string &failure) const {
    PELLAX_VRF_CTX *ctx = nullptr;
    if (funcs.vrf_ctx_create(&ctx) != 0) {
        failure = "[FAIL]:Create verify context error.";
        return nullptr;
    }
    // The first key file starts the key ring, every further one joins it.
    bool loaded = !m_keyFiles.empty();
    for (size_t i = 0; loaded && i < m_keyFiles.size(); ++i) {
        const char *key = m_keyFiles[i].c_str();
        loaded =
            (i == 0 ? funcs.verify_initialize(ctx, key) : pellax_verify_add_keys(ctx, key)) == 0;
    }
    // pins points into the vectors in m_signers, so m_signers must stay unchanged during the call
    // below; the library gets parallel arrays of pointers and lengths.
    std::vector<const PX_BYTE *> pins;
    std::vector<PX_ULONG> lengths;
    for (const std::vector<PX_BYTE> &signer : m_signers) {
        pins.push_back(signer.data());
        lengths.push_back(signer.size());
    }
    // The threshold is set on every context, with or without -n.
    if (!loaded ||
        (!pins.empty() &&
         pellax_vrf_ctx_pin_signers(ctx, pins.data(), lengths.data(), pins.size()) != 0) ||
        pellax_vrf_ctx_set_threshold(ctx, m_required) != 0) {
        failure = "[FAIL]:Initialize verify context error.";
        funcs.vrf_ctx_free(ctx);
        return nullptr;
    }
    return ctx;
}

VerifyOutcome CNotarixCmdProc::VerifyPair(PELLAX_VRF_CTX *ctx, const std::string &signature,
                                          const std::string &source) {
    VerifyOutcome outcome;
    outcome.signature = signature;
    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    // verdict is filled by the call and read below even when code is not 0, because the JSON error
    // result needs it.
    outcome.code = pellax_verify_detached(ctx, source.c_str(), signature.c_str(), &verdict);
    // An outcome passes only with code 0 and result 1; any other combination carries a cause
    // instead of a fingerprint.
    outcome.verdict = outcome.code == 0 && verdict.result == 1 ? 1 : 0;
    if (outcome.verdict == 1) {
        outcome.fingerprint = FingerprintText(verdict.fingerprint, verdict.fingerprint_len);
    } else {
        outcome.cause = report::CauseText(verdict);
    }
    if (JsonOutput()) {
        outcome.result =
            outcome.code == 0
                ? report::SignatureResult("signature", source, signature, verdict, outcome.cause)
                : VerifyErrorResult(outcome.code, verdict, source, signature, outcome.cause);
    }
    return outcome;
}

// Without --json only the text line is used, and with it only the JSON result; a null result means
// the event has no JSON line. While m_holding is set, both are queued in order for
// ReleaseHeldLines.
void CNotarixCmdProc::Say(const std::string &line, const report::Json &result) {
    if (!JsonOutput()) {
        if (m_holding) {
            m_heldLines.push_back(line);
        } else {
            PrintMsg("%s", line.c_str());
        }
    } else if (!result.is_null()) {
        if (m_holding) {
            m_heldResults.push_back(result);
        } else {
            EmitResult(result);
        }
    }
}

// Walk messages go only to the log, stamped with the current time; they are held like the console
// lines until the log file is known.
void CNotarixCmdProc::WalkLog(const std::string &message) {
    if (m_holding) {
        m_heldLog.push_back(message);
    } else {
        notarix_log(PELLAX_LOG_INFO, __FILE__, __LINE__, 0, time(nullptr), 0, message.c_str());
    }
}

void CNotarixCmdProc::ReleaseHeldLines() {
    // m_holding is cleared first so that the WalkLog calls below write to the log instead of
    // appending to m_heldLog while it is being read.
    m_holding = false;
    for (const char *line : m_heldLines) {
        PrintMsg("%s", line);
    }
    for (const report::Json &result : m_heldResults) {
        EmitResult(result);
    }
    for (const char *message : m_heldLog) {
        WalkLog(message);
    }
    // The queues are cleared only after all three have been written out, so each held item goes
    // out once.
    m_heldLines.clear();
    m_heldResults.clear();
    m_heldLog.clear();
}

// Returns true when there is no -l. A refusal prints one line naming the file, with a cause when
// one is known; a file this call created is removed before refusing.
bool CNotarixCmdProc::OpenLogFile(const TextList &signatures) {
    if (m_logFile.empty()) {
        return true;
    }
    const char *path = m_logFile.c_str();
    const auto refuse = [&](const char *cause) {
        PrintNamedError(std::string("Open log file error, File position:%s.") +
                            (cause != nullptr ? std::string(" ") + cause : std::string()),
                        m_logFile);
        return false;
    };
    struct stat st {};
    // A missing file is not an error here: lstat fails and the open below creates the file.
    if (lstat(path, &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return refuse("it is a symbolic link");
        }
        if (!S_ISREG(st.st_mode)) {
            return refuse("it is not a regular file");
        }
    }
    // Appending, never truncating; O_NOFOLLOW and O_NONBLOCK keep a link or FIFO put in its
    // place since the check from being followed or from blocking the run.
    bool created = true;
    // O_EXCL lets creation succeed only for a new file, which tells a log this run made from one
    // that already existed; only a file made here is unlinked on refusal. O_NONBLOCK matters only
    // on the second open, of an existing name.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        // ELOOP is what O_NOFOLLOW gives when the last part of the name is a symbolic link.
        return refuse(errno == ELOOP ? "it is a symbolic link" : nullptr);
    }
    const char *cause = nullptr;
    // fstat checks the file actually opened, not the name examined earlier.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        cause = "it is not a regular file";
    } else {
        // Log lines must never land in a file the run reads.
        const auto is_log = [&](const std::string &input) {
            struct stat other {};
            return stat(input.c_str(), &other) == 0 && SameFile(st, other);
        };
        bool input = false;
        // Every input is compared: each key file, each list with the signature FindListSignature
        // finds beside it, and each signature with its signed file. An empty name from
        // FindListSignature fails stat and matches nothing.
        for (size_t i = 0; !input && i < m_keyFiles.size(); ++i) {
            input = is_log(m_keyFiles[i]);
        }
        for (size_t i = 0; !input && i < m_lists.size(); ++i) {
            input = is_log(m_lists[i]) || is_log(FindListSignature(m_lists[i]));
        }
        for (size_t i = 0; !input && i < signatures.size(); ++i) {
            const std::string signature = signatures[i];
            input = is_log(signature) || is_log(GetSourceFile(signature));
        }
        if (input) {
            cause = "it is one of the files being verified";
        }
    }
    if (cause != nullptr) {
        close(fd);
        if (created) {
            unlink(path);
        }
        return refuse(cause);
    }
    // On success the descriptor stays open for the log; when attaching fails, it is closed here.
    if (!attach_log_file(fd)) {
        close(fd);
        return refuse(nullptr);
    }
    return true;
}

bool CNotarixCmdProc::IsSignatureFile(const std::string &path) {
    // The rule looks at the file's own name: a file named ".sig" is an ordinary file.
    const std::string name = BaseName(path);
    // Only .asc and .sig mark a signature here; .gpg and .sign count only beside checksum lists,
    // through FindListSignature.
    return name.size() > kSuffixLength &&
           (EndsWith(name, kAscSuffix) || EndsWith(name, kSigSuffix));
}

std::string CNotarixCmdProc::GetSourceFile(const std::string &path) {
    // Strips the last four characters whatever they are; a path shorter than that is returned
    // unchanged. Every caller passes a name ending in .asc or .sig.
    return path.size() >= kSuffixLength ? path.substr(0, path.size() - kSuffixLength) : path;
}

std::string CNotarixCmdProc::GetSignatureFile(const std::string &path, const char *suffix) {
    return path + suffix;
}

bool CNotarixCmdProc::CheckFile(const std::string &path) {
    return IsRegularFile(path);
}

bool CNotarixCmdProc::CheckDirectory(const std::string &path) {
    struct stat st {};
    // Uses lstat, so a symbolic link to a folder is not a folder here; an empty path is refused
    // before lstat is called.
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CNotarixCmdProc::AddSignaturesOf(const std::string &signed_file, TextList &list) {
    bool found = false;
    // Both suffixes are tried: "pkg.tar" with pkg.tar.asc and pkg.tar.sig beside it adds two
    // signatures, each verified on its own.
    for (const char *suffix : {kAscSuffix, kSigSuffix}) {
        const std::string signature = GetSignatureFile(signed_file, suffix);
        if (CheckFile(signature)) {
            list.push_back(signature);
            found = true;
        }
    }
    return found;
}

void CNotarixCmdProc::DoWithSingleFile(unsigned int &problems, TextList &list) {
    std::string shown;
    for (const std::string &file : m_files) {
        Shown(file, shown);
        // Special files are refused before their name is examined as a signature, so a FIFO named
        // x.sig is never read.
        if (const char *kind = SpecialKindOf(file)) {
            // Reading a FIFO or a device could block the run for ever or never end.
            const std::string cause = std::string(kind) + " is never opened";
            report::Json result = report::ErrorResult("Not a regular file.");
            report::PutName(result, "file", file);
            result["verdict"] = report::VerdictName(report::Verdict::kFail);
            report::AddCause(result, PELLAX_CAUSE_NOT_REGULAR, cause);
            Say("[FAIL]:Not a regular file. File path: " + shown + ". " + cause, result);
            CountOne(problems);
        } else if (IsSignatureFile(file)) {
            // A named signature file is kept only when its signed file exists; otherwise the
            // warning names the signature.
            if (CheckFile(GetSourceFile(file))) {
                list.push_back(file);
            } else {
                Say("[WARN]:Can't find signed file. signature file path: " + shown + ".",
                    report::MissingPartnerResult(GetSourceFile(file), file));
                CountOne(problems);
            }
        } else if (!AddSignaturesOf(file, list)) {
            Say("[WARN]:Can't find Signature file. Signed file path: " + shown + ".",
                report::MissingPartnerResult(file, std::string()));
            CountOne(problems);
        }
    }
}

bool CNotarixCmdProc::ProcDirectory(unsigned int &problems, TextList &list) {
    // The folder name is copied so that a slash can be appended, and names read from the folder
    // are joined directly to it. m_visited is never reset between folders, so a folder already
    // walked under an earlier -d is skipped later.
    for (std::string directory : m_directories) {
        if (!EndsWith(directory, "/")) {
            directory += "/";
        }
        // Links are followed only while they stay inside the tree that was named.
        m_walkRoot = RealPath(directory);
        // A named folder that cannot be resolved, or any failure deeper in the walk, ends the
        // whole walk with false, and later folders are not walked.
        if (m_walkRoot.empty() || !FilterFiles(directory, problems, list)) {
            return false;
        }
    }
    return true;
}

bool CNotarixCmdProc::FilterFiles(const std::string &directory, unsigned int &problems,
                                  TextList &list) {
    DIR *dir = opendir(directory.c_str());
    if (dir == nullptr) {
        return false;
    }
    // Each folder once, however many links lead to it: a ladder of links would otherwise
    // double the work at every rung.
    struct stat st {};
    // The identity comes from the opened folder itself, after opendir has followed any links.
    if (fstat(dirfd(dir), &st) != 0) {
        closedir(dir);
        return false;
    }
    // insert's second is false when this device and inode pair is already in m_visited.
    if (!m_visited.insert({st.st_dev, st.st_ino}).second) {
        closedir(dir);
        WalkLog("Folder already walked, skipped: " + directory);
        return true;
    }
    // The listing is read whole first, so that a deep tree does not hold a descriptor per
    // level.
    TextList names;
    for (struct dirent *entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    // Entries are walked in the order readdir gave them, and the first failure stops this folder.
    for (const char *name : names) {
        if (!WalkEntry(directory + name, problems, list)) {
            return false;
        }
    }
    return true;
}

bool CNotarixCmdProc::WalkEntry(const std::string &path, unsigned int &problems, TextList &list) {
    struct stat st {};
    // An entry removed between the listing and now is logged and skipped, not treated as an error.
    if (lstat(path.c_str(), &st) != 0) {
        WalkLog("Entry gone while walking, skipped: " + path);
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        // For a link, st is replaced by stat of its target, so the tests below judge what the link
        // points to; the resolved path is what is checked against m_walkRoot.
        const std::string real = RealPath(path);
        if (real.empty() || stat(path.c_str(), &st) != 0) {
            WalkLog("Dangling symbolic link, skipped: " + path);
            return true;
        }
        if (!Inside(real, m_walkRoot)) {
            WalkLog("Symbolic link leaves the folder, skipped: " + path);
            return true;
        }
    }
    if (S_ISDIR(st.st_mode)) {
        // The walk goes on under the link's own name, not the resolved path, so lines show where a
        // file was found.
        return FilterFiles(path + "/", problems, list);
    }
    if (!S_ISREG(st.st_mode)) {
        return true;  // devices, FIFOs and sockets are never opened
    }
    std::string shown;
    Shown(path, shown);
    // A signature beside an existing signed file is not added from this side; AddSignaturesOf adds
    // it when the walk reaches the signed file. Here only a missing signed file is reported.
    if (IsSignatureFile(path)) {
        // The pair is taken up from the signed file's side.
        if (!CheckFile(GetSourceFile(path))) {
            Say("[WARN]:Can't find signed file, signature file: " + shown,
                report::MissingPartnerResult(GetSourceFile(path), path));
            CountOne(problems);
        }
    } else if (!AddSignaturesOf(path, list)) {
        Say("[WARN]:Can't find signature file, signed file: " + shown,
            report::MissingPartnerResult(path, std::string()));
        CountOne(problems);
    }
    return true;
}
