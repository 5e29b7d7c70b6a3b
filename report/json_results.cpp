/*
 * Builds the JSON object of each kind of result and writes them as lines. Each builder puts "type"
 * first, then the names through PutName, then the verdict and the rest, since Json keeps insertion
 * order. Signature results draw their facts and causes from a PELLAX_VERDICT and its per-signature
 * reports through the library's label and cause functions. JsonLines::Emit counts each result by
 * its "verdict" and "type" fields before passing its line to the sink, and Summary writes those
 * counts as the last line.
 */
#include "json_results.h"

#include "pellax_err.h"
#include "pellax_vrf_old.h"

namespace report {

namespace {

bool IsGood(const PELLAX_VERDICT &verdict) {
    return verdict.result == 1;
}

// The facts every signature has, in the same field names at the top of a result and in its
// "signatures" entries.
void AddSignatureFacts(Json &object, const PX_BYTE *signer, PX_ULONG signer_len, const PX_BYTE *key,
                       PX_ULONG key_len, int key_algorithm, int hash_algorithm, PX_UINT32 created) {
    // Each fact is put only when it is there: a null or empty fingerprint, an algorithm the
    // library has no label for, or a creation time of 0 leaves its field out.
    if (signer != nullptr && signer_len != 0) {
        object["signer"] = FingerprintHex(signer, signer_len);
    }
    if (key != nullptr && key_len != 0) {
        object["key"] = FingerprintHex(key, key_len);
    }
    if (const char *name = pellax_key_algorithm_label(key_algorithm)) {
        object["algorithm"] = name;
    }
    if (const char *name = pellax_hash_algorithm_label(hash_algorithm)) {
        object["hash"] = name;
    }
    if (created != 0) {
        object["created"] = Rfc3339(created);
    }
}

// One signature's own verdict, so that its cause reads as it would alone.
PELLAX_VERDICT VerdictOf(const PELLAX_SIGNATURE_REPORT &report) {
    // Only the fields a cause text reads are copied; size is set to the structure's own size
    // before the verdict goes to the library.
    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    verdict.result = report.result;
    verdict.cause = report.cause;
    verdict.keyid[0] = report.keyid[0];
    verdict.keyid[1] = report.keyid[1];
    verdict.signed_at = report.signed_at;
    verdict.when = report.when;
    verdict.detail = report.detail;
    verdict.detail_is_hash = report.detail_is_hash;
    return verdict;
}

Json SignatureEntry(const PELLAX_SIGNATURE_REPORT &report) {
    Json entry = Json::object();
    // A signature is pass only for result 1; any other result is fail, never warn or skipped.
    entry["verdict"] = VerdictName(report.result == 1 ? Verdict::kPass : Verdict::kFail);
    entry["counted"] = report.counted != 0;
    AddSignatureFacts(entry, report.fingerprint, report.fingerprint_len, report.key_fingerprint,
                      report.key_fingerprint_len, report.key_algorithm, report.hash_algorithm,
                      report.signed_at);
    if (report.result != 1) {
        AddCause(entry, report.cause, CauseText(VerdictOf(report)));
    }
    return entry;
}

}  // namespace

const char *VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::kPass:
            return "pass";
        case Verdict::kWarn:
            return "warn";
        case Verdict::kSkipped:
            return "skipped";
        case Verdict::kFail:
            // Any value outside the four enumerators also falls through to "fail".
            break;
    }
    return "fail";
}

void AddCause(Json &result, int cause, const std::string &message) {
    AddCause(result, pellax_cause_name(cause), message);
}

void AddCause(Json &result, const char *code, const std::string &message) {
    bool valid = true;
    // The message is cleaned to valid UTF-8, but unlike a name it gets no "_hex" field. A second
    // call replaces an earlier "cause".
    result["cause"] = {{"code", code}, {"message", ValidUtf8(message, &valid)}};
}

std::string CauseText(const PELLAX_VERDICT &verdict) {
    char text[512];
    // A text that fails or does not fit the 512-byte buffer gives "".
    return pellax_verdict_cause_text(&verdict, text, sizeof text) == 0 ? std::string(text)
                                                                       : std::string();
}

Json SignatureResult(const char *type, const std::string &file, const std::string &signature,
                     const PELLAX_VERDICT &verdict, const std::string &cause_message) {
    Json result = Json::object();
    result["type"] = type;
    PutName(result, "file", file);
    if (!signature.empty()) {
        PutName(result, "signature", signature);
    }
    const bool good = IsGood(verdict);
    result["verdict"] = VerdictName(good ? Verdict::kPass : Verdict::kFail);
    // Reports past the library's maximum are never read, whatever signature_count says.
    const PX_UINT32 count = verdict.signature_count < PELLAX_MAX_CHECKED_SIGNATURES
                                ? verdict.signature_count
                                : PELLAX_MAX_CHECKED_SIGNATURES;
    // A failure names its signer by the report of the signature that decided it.
    const PX_BYTE *signer = verdict.fingerprint;
    PX_ULONG signer_len = verdict.fingerprint_len;
    // When the verdict names no signer, the first report whose key fingerprint is the same pointer
    // as the verdict's gives it; contents are not compared, and the search stops at the first
    // report that has a fingerprint.
    for (PX_UINT32 i = 0; (signer == nullptr || signer_len == 0) && i < count; ++i) {
        if (verdict.key_fingerprint != nullptr &&
            verdict.signatures[i].key_fingerprint == verdict.key_fingerprint) {
            signer = verdict.signatures[i].fingerprint;
            signer_len = verdict.signatures[i].fingerprint_len;
        }
    }
    AddSignatureFacts(result, signer, signer_len, verdict.key_fingerprint,
                      verdict.key_fingerprint_len, verdict.key_algorithm, verdict.hash_algorithm,
                      verdict.signed_at);
    // required and good_signers are in every signature result, pass or fail, and "signatures" is
    // always present, empty when no report was counted.
    result["required"] = verdict.required;
    result["good_signers"] = verdict.good_signers;
    if (!good) {
        AddCause(result, verdict.cause, cause_message);
    }
    Json signatures = Json::array();
    for (PX_UINT32 i = 0; i < count; ++i) {
        signatures.push_back(SignatureEntry(verdict.signatures[i]));
    }
    result["signatures"] = std::move(signatures);
    return result;
}

Json ChecksumEntryResult(const std::string &list, const std::string &file, Verdict verdict,
                         int digest_type, PX_UINT32 line) {
    Json result = Json::object();
    result["type"] = "checksum-entry";
    PutName(result, "file", file);
    PutName(result, "list", list);
    result["verdict"] = VerdictName(verdict);
    if (const char *name = pellax_hash_algorithm_label(digest_type)) {
        result["hash"] = name;
    }
    if (line != 0) {
        result["line"] = line;
    }
    return result;
}

Json MissingPartnerResult(const std::string &file, const std::string &signature) {
    Json result = Json::object();
    result["type"] = "missing-partner";
    PutName(result, "file", file);
    if (!signature.empty()) {
        PutName(result, "signature", signature);
    }
    // An empty signature means the signature is what is missing; otherwise the signed file is.
    result["missing"] = signature.empty() ? "signature" : "file";
    result["verdict"] = VerdictName(Verdict::kWarn);
    return result;
}

Json ErrorResult(const std::string &message) {
    bool valid = true;
    return Json{{"type", "error"}, {"message", ValidUtf8(message, &valid)}};
}

Json VerifyErrorResult(int code, const PELLAX_VERDICT &verdict, const std::string &file,
                       const std::string &signature, const std::string &cause) {
    // Built on ErrorResult, so its type is "error" and Emit counts it both as an error and as
    // failed.
    Json result = ErrorResult("Verify signature error.");
    PutName(result, "file", file);
    if (!signature.empty()) {
        PutName(result, "signature", signature);
    }
    result["verdict"] = VerdictName(Verdict::kFail);
    if (verdict.cause != PELLAX_CAUSE_NONE) {
        AddCause(result, verdict.cause, cause);
    } else {
        const char *text = nullptr;
        const bool known = pellax_get_error_string_from_error_code(code, &text) == 0 && text;
        // A code the library has no text for, such as 7, gives "Error 7.".
        AddCause(result, "unreadable",
                 known ? std::string(text) : "Error " + std::to_string(code) + ".");
    }
    return result;
}

void JsonLines::Emit(const Json &result) {
    // A result without a verdict, such as a plain ErrorResult, is counted only under errors; an
    // unknown verdict is counted nowhere.
    const std::string verdict = result.value("verdict", "");
    if (verdict == "pass") {
        ++passed_;
    } else if (verdict == "fail") {
        ++failed_;
    } else if (verdict == "warn") {
        ++warnings_;
    } else if (verdict == "skipped") {
        ++skipped_;
    }
    if (result.value("type", "") == "error") {
        ++errors_;
    }
    sink_(Line(result));
}

void JsonLines::Summary(int exit_status) {
    // The summary is not counted itself, and the counts are not reset, so a later Emit keeps
    // adding to them.
    sink_(Line(Json{{"type", "summary"},
                    {"exit_status", exit_status},
                    {"passed", passed_},
                    {"failed", failed_},
                    {"warnings", warnings_},
                    {"skipped", skipped_},
                    {"errors", errors_}}));
}

std::string Line(const Json &result) {
    // Compact (-1), with ensure_ascii on; bytes that are not valid UTF-8 become U+FFFD instead of
    // making dump throw.
    return result.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace report
