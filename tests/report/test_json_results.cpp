// The result objects of --json: built from the library's verdicts, entries and the front end's
// own findings, counted into the summary, and held to the names the schema allows.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "json_results.h"
#include "test_host.h"

namespace {

using report::Json;

Json Schema() {
    std::ifstream in(NOTARIX_RESULT_SCHEMA);
    return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::set<std::string> EnumOf(const Json &schema, const char *def) {
    const Json &node = def == std::string("cause") ? schema["$defs"]["cause"]["properties"]["code"]
                                                   : schema["$defs"][def];
    return node["enum"].get<std::set<std::string>>();
}

// The schema names exactly what the library's tables can give: every failure's code, every
// signature algorithm's and hash's label.
TEST(JsonResults, SchemaMatchesTheLibraryTables) {
    const Json schema = Schema();
    std::set<std::string> codes;
    for (int cause = PELLAX_CAUSE_NONE + 1; cause < PELLAX_CAUSE_COUNT; ++cause) {
        codes.insert(pellax_cause_name(cause));
    }
    EXPECT_EQ(EnumOf(schema, "cause"), codes);
    std::set<std::string> algorithms, hashes;
    for (int number = 0; number < 256; ++number) {
        if (const char *name = pellax_key_algorithm_label(number)) {
            algorithms.insert(name);
        }
        if (const char *name = pellax_hash_algorithm_label(number)) {
            hashes.insert(name);
        }
    }
    EXPECT_EQ(EnumOf(schema, "algorithm"), algorithms);
    EXPECT_EQ(EnumOf(schema, "hash"), hashes);
}

struct Keys {
    PX_BYTE primary_a[20], subkey_a[20], primary_b[20], primary_c[32];
    Keys() {
        for (PX_BYTE i = 0; i < 20; ++i) {
            primary_a[i] = 0xA0;
            subkey_a[i] = 0xA5;
            primary_b[i] = 0xB0;
        }
        for (PX_BYTE &b : primary_c) {
            b = 0xC0;
        }
    }
};

PELLAX_SIGNATURE_REPORT Report(int cause, int counted, const PX_BYTE *primary, PX_ULONG primary_len,
                               const PX_BYTE *key, PX_ULONG key_len) {
    PELLAX_SIGNATURE_REPORT report{};
    report.result = cause == PELLAX_CAUSE_NONE ? 1 : 0;
    report.cause = cause;
    report.counted = counted;
    report.fingerprint = primary;
    report.fingerprint_len = primary_len;
    report.key_fingerprint = key;
    report.key_fingerprint_len = key_len;
    report.keyid[0] = 0x01020304;
    report.keyid[1] = 0x05060708;
    report.signed_at = 1700000000;
    report.key_algorithm = 22;   // EdDSA
    report.hash_algorithm = 10;  // SHA512
    return report;
}

// A file with three signatures: a good one by a subkey, a good one by a key that is not pinned
// and a bad one; the bad one decides. Its signatures stay inside the one result.
TEST(JsonResults, SignatureResultCarriesEverySignature) {
    TestHost host;
    ASSERT_EQ(host.install(), 0);
    const Keys keys;
    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    verdict.result = 0;
    verdict.cause = PELLAX_CAUSE_BAD_SIGNATURE;
    verdict.keyid[0] = 0x01020304;
    verdict.keyid[1] = 0x05060708;
    verdict.signed_at = 1700000000;
    verdict.required = 2;
    verdict.good_signers = 1;
    verdict.signature_count = 3;
    verdict.signatures[0] = Report(PELLAX_CAUSE_NONE, 1, keys.primary_a, 20, keys.subkey_a, 20);
    verdict.signatures[1] = Report(PELLAX_CAUSE_NONE, 0, keys.primary_b, 20, keys.primary_b, 20);
    verdict.signatures[2] =
        Report(PELLAX_CAUSE_BAD_SIGNATURE, 1, keys.primary_c, 32, keys.primary_c, 32);
    verdict.key_fingerprint = keys.primary_c;
    verdict.key_fingerprint_len = 32;
    verdict.key_algorithm = 27;  // Ed25519
    verdict.hash_algorithm = 8;  // SHA256
    const std::string message = report::CauseText(verdict);
    ASSERT_NE(message.find("does not match"), std::string::npos) << message;

    const Json result =
        report::SignatureResult("signature", "rel\"ease", "rel\"ease.sig", verdict, message);
    EXPECT_EQ(result["type"], "signature");
    EXPECT_EQ(result["file"], "rel\"ease");
    EXPECT_EQ(result["signature"], "rel\"ease.sig");
    EXPECT_EQ(result["verdict"], "fail");
    // The deciding signature names its signer although the verdict holds no good fingerprint.
    std::string c0;
    for (int i = 0; i < 32; ++i) {
        c0 += "C0";
    }
    EXPECT_EQ(result["signer"], c0);
    EXPECT_EQ(result["key"], c0);
    EXPECT_EQ(result["algorithm"], "Ed25519");
    EXPECT_EQ(result["hash"], "SHA256");
    EXPECT_EQ(result["created"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(result["required"], 2);
    EXPECT_EQ(result["good_signers"], 1);
    EXPECT_EQ(result["cause"], (Json{{"code", "bad-signature"}, {"message", message}}));
    ASSERT_EQ(result["signatures"].size(), 3u);
    const Json &first = result["signatures"][0];
    EXPECT_EQ(first["verdict"], "pass");
    EXPECT_EQ(first["counted"], true);
    EXPECT_EQ(first["signer"], "A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0");
    EXPECT_EQ(first["key"], "A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5");
    EXPECT_EQ(first["algorithm"], "EdDSA");
    EXPECT_EQ(first["hash"], "SHA512");
    EXPECT_FALSE(first.contains("cause"));
    EXPECT_EQ(result["signatures"][1]["counted"], false);
    const Json &bad = result["signatures"][2];
    EXPECT_EQ(bad["verdict"], "fail");
    EXPECT_EQ(bad["cause"]["code"], "bad-signature");
    EXPECT_EQ(bad["cause"]["message"], message);

    // A good verdict has no cause; a count past the array's end is never read.
    verdict.result = 1;
    verdict.cause = PELLAX_CAUSE_NONE;
    verdict.fingerprint = keys.primary_a;
    verdict.fingerprint_len = 20;
    verdict.signature_count = 1000;
    const Json good = report::SignatureResult("checksum-list", "SHA256SUMS", "", verdict, "");
    EXPECT_EQ(good["verdict"], "pass");
    EXPECT_EQ(good["signer"], report::FingerprintHex(keys.primary_a, 20));
    EXPECT_FALSE(good.contains("cause"));
    EXPECT_FALSE(good.contains("signature"));
    EXPECT_EQ(good["signatures"].size(), PELLAX_MAX_CHECKED_SIGNATURES);

    // Nothing decided (no key): no signer, key, algorithm or date.
    PELLAX_VERDICT none{};
    none.size = sizeof none;
    none.cause = PELLAX_CAUSE_NO_KEY;
    none.required = 1;
    const Json unknown = report::SignatureResult("signature", "f", "f.sig", none, "Cause: x.");
    for (const char *field : {"signer", "key", "algorithm", "hash", "created"}) {
        EXPECT_FALSE(unknown.contains(field)) << field;
    }
    EXPECT_EQ(unknown["cause"]["code"], "no-key");
    EXPECT_TRUE(unknown["signatures"].empty());
}

// Every other kind of result, and a summary that counts them by verdict as the last line.
TEST(JsonResults, OtherResultsAndTheSummary) {
    std::vector<std::string> lines;
    report::JsonLines out([&](const std::string &line) { lines.push_back(line); });

    Json entry = report::ChecksumEntryResult("dir/SUMS", "dir/a.iso", report::Verdict::kFail, 8, 3);
    report::AddCause(entry, PELLAX_CAUSE_DIGEST_MISMATCH, "Cause: its SHA256 digest differs.");
    out.Emit(entry);
    out.Emit(report::ChecksumEntryResult("SUMS", "b", report::Verdict::kSkipped, 0, 0));
    out.Emit(report::ChecksumEntryResult("SUMS", "c", report::Verdict::kPass, 10, 9));
    out.Emit(report::MissingPartnerResult("lonely.tar", ""));
    out.Emit(report::MissingPartnerResult("gone", "gone.sig"));
    Json error = report::ErrorResult("Verify signature error.");
    error["verdict"] = "fail";
    out.Emit(error);
    out.Emit(report::ErrorResult("Can't find public key, key file: k\xff."));
    out.Summary(1);

    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0],
              R"({"type":"checksum-entry","file":"dir/a.iso","list":"dir/SUMS","verdict":"fail",)"
              R"("hash":"SHA256","line":3,"cause":{"code":"digest-mismatch","message":"Cause: )"
              R"(its SHA256 digest differs."}})");
    EXPECT_EQ(lines[1],
              R"({"type":"checksum-entry","file":"b","list":"SUMS","verdict":"skipped"})");
    EXPECT_EQ(Json::parse(lines[2])["hash"], "SHA512");
    EXPECT_EQ(lines[3], R"({"type":"missing-partner","file":"lonely.tar","missing":"signature",)"
                        R"("verdict":"warn"})");
    EXPECT_EQ(lines[4], R"({"type":"missing-partner","file":"gone","signature":"gone.sig",)"
                        R"("missing":"file","verdict":"warn"})");
    // A message is text, never raw bytes that are not UTF-8.
    EXPECT_EQ(lines[6],
              R"({"type":"error","message":"Can't find public key, key file: k\ufffd."})");
    EXPECT_EQ(lines[7], R"({"type":"summary","exit_status":1,"passed":1,"failed":2,"warnings":2,)"
                        R"("skipped":1,"errors":2})");
}

}  // namespace
