#include "NotarixChecksum.h"

#include <sys/stat.h>

#include <cerrno>

#include "NotarixHost.h"
#include "NotarixPath.h"
#include "NotarixProgress.h"

namespace {

const char *const kListSignatureSuffixes[] = {".sig", ".asc", ".gpg", ".sign"};

// The folder part of a path with its slash ("" for a bare name).
std::string FolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// One list's check: where its entries are looked for and what they came to.
struct ListRun {
    std::string list;
    std::string signature;  // the detached signature; "" for none
    std::string shown;   // the file whose line reports the signature: the detached one or the list
    std::string folder;  // as given, for the lines ("" or ending in '/')
    std::string root;    // its real path: no entry is read outside it
    RunTally *tally;
    const PELLAX_VERDICT *verdict;
    bool signature_said = false;
};

std::string VerdictCause(int cause) {
    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    verdict.cause = cause;
    char text[512];
    return pellax_verdict_cause_text(&verdict, text, sizeof text) == 0 ? std::string(text)
                                                                       : std::string();
}

// The list's own line; printed before its first entry, or when the check is over.
void SaySignature(ListRun &run, int code) {
    if (run.signature_said) {
        return;
    }
    run.signature_said = true;
    VerifyOutcome outcome;
    outcome.signature = run.shown;
    outcome.code = code;
    outcome.verdict = code == 0 && run.verdict->result == 1 ? 1 : 0;
    if (outcome.verdict == 1) {
        outcome.fingerprint =
            FingerprintText(run.verdict->fingerprint, run.verdict->fingerprint_len);
    } else {
        char cause[512];
        if (pellax_verdict_cause_text(run.verdict, cause, sizeof cause) == 0) {
            outcome.cause = cause;
        }
        outcome.cause += outcome.cause.empty() ? "No entry of the list was checked."
                                               : " No entry of the list was checked.";
    }
    if (JsonOutput()) {
        outcome.result =
            code == 0
                ? report::SignatureResult("checksum-list", run.list, run.signature, *run.verdict,
                                          outcome.cause)
                : VerifyErrorResult(code, *run.verdict, run.list, run.signature, outcome.cause);
    }
    PrintOutcome(outcome);
    run.tally->Add(outcome);
}

int OpenEntry(void *user, const char *name, void **handle) {
    const ListRun *run = static_cast<const ListRun *>(user);
    *handle = nullptr;
    int error = 0;
    // Every link on the way is resolved: a name that leads out of the folder is never read.
    const std::string real = RealPath(run->folder + name, &error);
    if (real.empty()) {
        return error == ENOENT || error == ENOTDIR ? PELLAX_ENTRY_NOT_THERE
                                                   : PELLAX_ENTRY_UNREADABLE;
    }
    if (!Inside(real, run->root)) {
        return PELLAX_ENTRY_LEAVES;
    }
    struct stat st {};
    if (stat(real.c_str(), &st) != 0) {
        return PELLAX_ENTRY_UNREADABLE;
    }
    if (!S_ISREG(st.st_mode)) {
        return PELLAX_ENTRY_NOT_REGULAR;
    }
    *handle = open_regular_file(real.c_str());
    TrackHandle(*handle, static_cast<unsigned long long>(st.st_size));
    return *handle != nullptr ? PELLAX_ENTRY_OPENED : PELLAX_ENTRY_UNREADABLE;
}

std::string EntryCause(const PELLAX_CHECKSUM_ENTRY &entry) {
    char cause[512];
    return pellax_entry_cause_text(&entry, cause, sizeof cause) == 0 ? std::string(cause)
                                                                     : std::string();
}

void ReportEntry(void *user, const PELLAX_CHECKSUM_ENTRY *entry) {
    ListRun *run = static_cast<ListRun *>(user);
    SaySignature(*run, 0);
    // An entry is shown where it was looked for; a refused name as it is listed (it was never
    // joined to the folder), a line that names nothing by its list.
    const std::string name(entry->name, entry->name_len);
    const std::string file = entry->name_len == 0                       ? run->list
                             : entry->cause == PELLAX_CAUSE_UNSAFE_NAME ? name
                                                                        : run->folder + name;
    const std::string shown = ShownName(file);
    const std::string cause =
        entry->outcome == PELLAX_ENTRY_PASSED || entry->outcome == PELLAX_ENTRY_ABSENT
            ? std::string()
            : EntryCause(*entry);
    switch (entry->outcome) {
        case PELLAX_ENTRY_PASSED:
            CountOne(run->tally->passed);
            break;
        case PELLAX_ENTRY_ABSENT:
            break;
        default:
            CountOne(run->tally->invalid);
            break;
    }
    if (JsonOutput()) {
        const report::Verdict verdict =
            entry->outcome == PELLAX_ENTRY_PASSED   ? report::Verdict::kPass
            : entry->outcome == PELLAX_ENTRY_ABSENT ? report::Verdict::kSkipped
                                                    : report::Verdict::kFail;
        report::Json result =
            report::ChecksumEntryResult(run->list, file, verdict, entry->digest_type, entry->line);
        if (verdict == report::Verdict::kFail) {
            report::AddCause(result, entry->cause, cause);
        }
        EmitResult(result);
        return;
    }
    switch (entry->outcome) {
        case PELLAX_ENTRY_PASSED:
            PrintMsg("[PASS]:Good Checksum. File path: %s.", shown.c_str());
            return;
        case PELLAX_ENTRY_ABSENT:
            PrintMsg("[INFO]:Listed file not present, skipped. File path: %s.", shown.c_str());
            return;
        default:
            PrintMsg("[FAIL]:Invalid Checksum. File path: %s. %s", shown.c_str(), cause.c_str());
            return;
    }
}

}  // namespace

std::string FindListSignature(const std::string &list) {
    for (const char *suffix : kListSignatureSuffixes) {
        if (IsRegularFile(list + suffix)) {
            return list + suffix;
        }
    }
    return std::string();
}

void VerifyChecksumList(PELLAX_VRF_CTX *ctx, const std::string &list, RunTally &tally) {
    const std::string signature = FindListSignature(list);
    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    PELLAX_CHECKSUM_SUMMARY summary{};
    summary.size = sizeof summary;
    ListRun run;
    run.list = list;
    run.signature = signature;
    run.shown = signature.empty() ? list : signature;
    run.folder = FolderOf(list);
    int error = 0;
    run.root = RealPath(run.folder.empty() ? "." : run.folder, &error);
    run.tally = &tally;
    run.verdict = &verdict;
    PELLAX_CHECKSUM_HOOKS hooks{};
    hooks.size = sizeof hooks;
    hooks.user = &run;
    hooks.open_entry = OpenEntry;
    hooks.report_entry = ReportEntry;

    const int code = run.root.empty()
                         ? static_cast<int>(PELLAX_ERR_OPEN_FILE)
                         : static_cast<int>(pellax_verify_checksum_list(
                               ctx, list.c_str(), signature.empty() ? nullptr : signature.c_str(),
                               &hooks, &verdict, &summary));
    SaySignature(run, code);
    if (code == 0 && verdict.result == 1 && summary.cause != PELLAX_CAUSE_NONE) {
        // Nothing was proven: a good signature over a list of which nothing could be checked.
        const std::string cause = VerdictCause(summary.cause);
        if (JsonOutput()) {
            report::Json result =
                report::ChecksumEntryResult(list, list, report::Verdict::kFail, 0, 0);
            report::AddCause(result, summary.cause, cause);
            EmitResult(result);
        } else {
            PrintMsg("[FAIL]:Invalid Checksum. File path: %s. %s", ShownName(list).c_str(),
                     cause.c_str());
        }
        CountOne(tally.invalid);
    }
}
