// Fixture tables through notarix.exe: every case of a cases.txt (tests/data/<folder>) laid out
// as a user finds it, the signed file with its signature beside it and the key file in the same
// folder, then verified with -k and -f. A good case names its primary key's fingerprint; a failed
// one tells a cause of its kind. Three tables: signatures as projects publish them, signatures
// of every signing algorithm (EdDSA, ECDSA, DSA beside RSA), which also shows that the
// cross-built libcrypto carries those algorithms, and what signers and key strength forbid.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "scratch_dir.h"

namespace {

std::filesystem::path fixture(const std::string &folder, const std::string &name) {
    return std::filesystem::absolute(std::filesystem::path(NOTARIX_TEST_DATA) / folder / name);
}

// One line of a cases.txt; gpgv's verdict and exit status are checked where the fixtures are
// made.
struct fixture_case {
    std::string folder;
    std::string line;
    std::string name;
    std::string signature;
    std::string data;
    std::string key_file;
    std::string gpgv_verdict;
    std::string gpgv_exit;
    std::string verdict;  // PASS or FAIL
    std::string cause;    // the cause's kind for a FAIL, "-" for a PASS
    std::string fingerprint;
    bool complete;
};

std::vector<fixture_case> cases_of(const std::string &folder) {
    std::vector<fixture_case> cases;
    std::ifstream in(fixture(folder, "cases.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        fixture_case c;
        c.folder = folder;
        c.line = line;
        std::istringstream fields(line);
        c.complete = static_cast<bool>(fields >> c.name >> c.signature >> c.data >> c.key_file >>
                                       c.gpgv_verdict >> c.gpgv_exit >> c.verdict >> c.cause >>
                                       c.fingerprint);
        cases.push_back(c);
    }
    return cases;
}

// How the case shows in the test's listing.
void PrintTo(const fixture_case &c, std::ostream *out) {
    *out << c.folder << "/" << c.name;
}

// What a cause of each kind says, whatever its wording around it.
const std::map<std::string, std::string> kCauseWords = {
    {"nokey", "no key"},
    {"expired", "expired"},
    {"revoked", "revoked"},
    {"future", "in the future"},
    {"sig-expired", "expired"},
    {"md5", "MD5"},
    {"weakhash", "refused as too weak"},
    {"mismatch", "does not match"},
    {"key-newer", "was made on"},
    {"nosig", "no signature"},
    {"unsupported", "not supported"},
    {"critical", "holds a critical subpacket"},
    {"weak", "too weak to be trusted"},
};

std::wstring wide(const std::string &text) {
    return std::wstring(text.begin(), text.end());
}

// ".sig" or ".asc": the signature keeps its kind beside the signed file.
std::string suffix_of(const std::string &signature) {
    return signature.substr(signature.rfind('.'));
}

class FixtureSignature : public ::testing::TestWithParam<fixture_case> {};

TEST_P(FixtureSignature, VerdictAndCause) {
    const fixture_case &c = GetParam();
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(c.complete);
    ScratchDir dir;
    const std::string signature = c.data + suffix_of(c.signature);
    dir.copy_in(fixture(c.folder, c.key_file), c.key_file);
    dir.copy_in(fixture(c.folder, c.data), c.data);
    dir.copy_in(fixture(c.folder, c.signature), signature);
    const run_result result =
        run_notarix(dir.path().wstring(), {L"-k", wide(c.key_file), L"-f", wide(c.data)});
    if (c.verdict == "PASS") {
        EXPECT_EQ(result.out, kFilter + kStart + "[PASS]:Good Signature. File path: " + signature +
                                  ", public key fingerprint: " + fingerprint_groups(c.fingerprint) +
                                  "\r\n" + kComplete);
        EXPECT_EQ(result.exit_code, 0);
        return;
    }
    ASSERT_EQ(c.verdict, "FAIL");
    ASSERT_EQ(kCauseWords.count(c.cause), 1u) << c.cause;
    // One [FAIL] line and nothing else: a refusal is a verdict, never a verify error.
    const std::string before =
        kFilter + kStart + "[FAIL]: Invalid signature.. Source file " + c.data + " Cause: ";
    const std::string after = ".\r\n" + kComplete;
    ASSERT_GE(result.out.size(), before.size() + after.size()) << result.out;
    EXPECT_EQ(result.out.substr(0, before.size()), before) << result.out;
    EXPECT_EQ(result.out.substr(result.out.size() - after.size()), after) << result.out;
    const std::string cause =
        result.out.substr(before.size(), result.out.size() - before.size() - after.size());
    EXPECT_EQ(cause.find_first_of("\r\n"), std::string::npos) << result.out;
    EXPECT_NE(cause.find(kCauseWords.at(c.cause)), std::string::npos) << result.out;
    EXPECT_EQ(result.exit_code, 2);
}

std::string case_name(const ::testing::TestParamInfo<fixture_case> &param) {
    std::string name = param.param.name;
    for (char &ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Published, FixtureSignature, ::testing::ValuesIn(cases_of("published")),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Algorithms, FixtureSignature, ::testing::ValuesIn(cases_of("algorithms")),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Policy, FixtureSignature, ::testing::ValuesIn(cases_of("policy")),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Version6, FixtureSignature, ::testing::ValuesIn(cases_of("v6")),
                         case_name);

// The cases are listed from the files when the tests are: an unreadable file would list none.
TEST(FixtureTables, CasesAreListed) {
    EXPECT_FALSE(cases_of("published").empty());
    EXPECT_FALSE(cases_of("algorithms").empty());
    EXPECT_FALSE(cases_of("policy").empty());
    EXPECT_FALSE(cases_of("v6").empty());
}

}  // namespace
