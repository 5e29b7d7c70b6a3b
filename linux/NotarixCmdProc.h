// The Linux command processor: options, pairing of signed and signature files, the library run
// and the console lines.
#ifndef NOTARIX_CMD_PROC_H
#define NOTARIX_CMD_PROC_H

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "NotarixConsole.h"
#include "NotarixTextList.h"
#include "pellax_types.h"
#include "pellax_vrf_old.h"

// ProcVerify's result when the log file was refused: the run ends before anything was checked.
constexpr int kLogRefused = -2;

class CNotarixCmdProc {
  public:
    CNotarixCmdProc() = default;
    ~CNotarixCmdProc();
    CNotarixCmdProc(const CNotarixCmdProc &) = delete;
    CNotarixCmdProc &operator=(const CNotarixCmdProc &) = delete;

    // Exit status: 0 all good, 1 some problems, 2 nothing passed, -1 no run.
    int DoWithArgs(int argc, char **argv);
    // -1 error (also help or version asked for beside other arguments), 1 help or version printed
    // on request, 0 run the verification.
    int ParseArgs(int argc, char **argv);
    void PrintHelp();
    // The version, the OpenSSL the program runs with and the licence.
    void PrintVersion();
    int ProcVerify();
    // Two upper-case hex digits per byte, a space after every fourth byte but the last;
    // new[]-allocated (the caller delete[]s it), null when it cannot be allocated.
    char *ConvertHexToString(const PX_BYTE *bytes, PX_ULONG length);

    bool IsSignatureFile(const std::string &path);
    std::string GetSourceFile(const std::string &path);
    std::string GetSignatureFile(const std::string &path, const char *suffix);
    bool CheckFile(const std::string &path);
    bool CheckDirectory(const std::string &path);
    void DoWithSingleFile(unsigned int &problems, TextList &list);
    bool ProcDirectory(unsigned int &problems, TextList &list);
    bool FilterFiles(const std::string &directory, unsigned int &problems, TextList &list);
    // Opens the -l file, if one was named, for appending; refuses (with one [ERROR] line) a
    // symbolic link, anything but a regular file, and any file the run reads.
    bool OpenLogFile(const TextList &signatures);

    std::vector<std::string> m_keyFiles;  // every -k: their keys join one key ring
    std::vector<std::string> m_files;
    std::vector<std::string> m_directories;
    std::vector<std::string> m_lists;  // checksum lists (-c)
    std::string m_logFile;
    std::vector<std::vector<PX_BYTE>> m_signers;  // --signer: only their signatures count
    PX_UINT32 m_required = 1;                     // -n: distinct good signers a file needs
    PX_UINT32 m_jobs = 0;                         // -j: files verified at once; 0: the cores
    bool m_progress = true;                       // --no-progress turns the line off

  private:
    // Appends the .asc then the .sig partner of a signed file; false when it has neither.
    bool AddSignaturesOf(const std::string &signed_file, TextList &list);
    // Registers the host services and callbacks in the library's global table: once, before any
    // context and any other thread.
    void SetUpLibrary(PELLAX_VERIFY_FUNCS &funcs);
    // A context with the key ring of every key file and the signer policy; null, with the line
    // that says why, when that fails. Each thread that verifies has one of its own.
    PELLAX_VRF_CTX *NewContext(const PELLAX_VERIFY_FUNCS &funcs, std::string &failure) const;
    // Verifies source (the signed file) against signature.
    VerifyOutcome VerifyPair(PELLAX_VRF_CTX *ctx, const std::string &signature,
                             const std::string &source);
    // Lines of the collection (their JSON results with --json) wait until the log file has been
    // accepted, when one was named; a line without a result is left out with --json.
    void Say(const std::string &line, const report::Json &result = report::Json());
    void WalkLog(const std::string &message);
    void ReleaseHeldLines();
    bool WalkEntry(const std::string &path, unsigned int &problems, TextList &list);

    bool m_holding = false;
    TextList m_heldLines;                     // on the console
    std::vector<report::Json> m_heldResults;  // with --json
    TextList m_heldLog;
    // Folders already walked, by device and inode, and the real path of the tree being walked.
    std::set<std::pair<dev_t, ino_t>> m_visited;
    std::string m_walkRoot;
};

int isOption(const char *text);
// Whether --json stands among the options (before any "--"): its errors are JSON results too.
bool WantsJson(int argc, char **argv);

#endif
