// The JSON Lines results of a run (--json): one object per result the console would print,
// each on a line of its own, and a summary as the last line. Stable field names; later versions
// only add fields. docs/notarix-result.schema.json describes every line.
//
// The cause texts come from the library's tables through its global services: build results
// only after the library is initialized.
#ifndef NOTARIX_JSON_RESULTS_H
#define NOTARIX_JSON_RESULTS_H

#include <functional>
#include <string>
#include <utility>

#include "json_names.h"
#include "pellax_checksum.h"
#include "pellax_verdict.h"

namespace report {

enum class Verdict { kPass, kFail, kWarn, kSkipped };
const char *VerdictName(Verdict verdict);

// result["cause"] = {"code": the cause's stable name, "message": the console's cause text}.
void AddCause(Json &result, int cause, const std::string &message);
// The same for a failure the library has no cause for (a code of the front end's own).
void AddCause(Json &result, const char *code, const std::string &message);

// The console's cause text of a verdict ("Cause: ..."); "" for a good one.
std::string CauseText(const PELLAX_VERDICT &verdict);

// A checked signature file (type "signature", file the signed file) or a checksum list's
// signature (type "checksum-list", file the list, signature "" when the list is clear-signed or
// not signed). The verdict's deciding signature gives signer, key, algorithm, hash and created;
// every signature by a key of the key ring is in "signatures", none a result of its own.
// cause_message is the console's text for a failure.
Json SignatureResult(const char *type, const std::string &file, const std::string &signature,
                     const PELLAX_VERDICT &verdict, const std::string &cause_message);

// One entry of a checksum list: file as the console names it, list the list it is in.
Json ChecksumEntryResult(const std::string &list, const std::string &file, Verdict verdict,
                         int digest_type, PX_UINT32 line);

// A signed file without its signature (signature "") or a signature without its signed file
// (file the name it should have).
Json MissingPartnerResult(const std::string &file, const std::string &signature);

// Something that stopped a check or the run; message says what, in the console's words.
Json ErrorResult(const std::string &message);

// A check the library could not carry out (the console's verify-error line) as an error result
// with verdict fail: the verdict's cause when it has one, else "unreadable" with the library's
// text for code.
Json VerifyErrorResult(int code, const PELLAX_VERDICT &verdict, const std::string &file,
                       const std::string &signature, const std::string &cause);

// Writes results as lines through a sink and counts them by verdict for the summary.
class JsonLines {
  public:
    using Sink = std::function<void(const std::string &line)>;
    explicit JsonLines(Sink sink) : sink_(std::move(sink)) {}

    void Emit(const Json &result);
    // The last line: the exit status (0 to 255, as the shell sees it) and the counts.
    void Summary(int exit_status);

  private:
    Sink sink_;
    unsigned long passed_ = 0, failed_ = 0, warnings_ = 0, skipped_ = 0, errors_ = 0;
};

// One result as its line: compact, ASCII only (every other character as a \u escape), so that
// no console code page or terminal can change or act on it.
std::string Line(const Json &result);

}  // namespace report

#endif
