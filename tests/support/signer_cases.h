// The end-to-end table of pinned signers, thresholds, several key files and keyboxes
// (tests/data/signers) that the Linux and the Windows command-line tests both run, each case on
// the console and with --json, the refused --signer and -n values, and the helpers they need.
#ifndef NOTARIX_TESTS_SIGNER_CASES_H
#define NOTARIX_TESTS_SIGNER_CASES_H

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace signer_table {

inline const std::string kSigners = std::string(NOTARIX_TEST_DATA) + "/signers";

inline std::string data(const std::string &relative) {
    return kSigners + "/" + relative;
}

// name -> fingerprint, from every fingerprints.txt of the fixtures.
inline std::map<std::string, std::string> fingerprints() {
    std::map<std::string, std::string> by_name;
    for (const char *folder : {"release", "builders", "revocation", "keybox"}) {
        std::istringstream in(read_file(data(std::string(folder) + "/fingerprints.txt")));
        for (std::string fpr, name; in >> fpr >> name;) {
            by_name[name] = fpr;
        }
    }
    return by_name;
}

// As gpg prints a fingerprint: ten groups of four, two spaces in the middle.
inline std::string gpg_form(const std::string &hex) {
    std::string text;
    for (size_t i = 0; i < hex.size(); i += 4) {
        text += (i == 0 ? "" : i == 20 ? "  " : " ") + hex.substr(i, 4);
    }
    return text;
}

struct Expected {
    std::string verdict;  // of the first result: the file's or the list's
    std::string code;     // its cause's code; "" for a pass
    std::string words;    // what the console's cause says
    std::string signer;   // by name; "" when none is named
    std::string key;      // the key that made the deciding signature, by name
};

struct SignerCase {
    std::string name;
    std::vector<std::string> files;  // "from=to": fixtures copied into the run's folder
    std::vector<std::string> args;   // "@x" is the fixture x; "#name" the fingerprint of name
    int status;
    Expected first;
    size_t results;  // results of the run, entries of a list included
};

// The cases: fixtures copied into the run's folder, the arguments ("@x" the fixture x, "#name"
// name's fingerprint as gpg prints it), the exit status (a shell's: 255 for -1) and what the
// first result says.
inline std::vector<SignerCase> cases() {
    const std::string app = "release/app-1.0.tar.gz=app.tar.gz";
    return {
        // A release with its fingerprint pinned; the same key file's co-maintainer is not.
        {"pinned release",
         {app, "release/app-1.0.tar.gz.asc=app.tar.gz.asc"},
         {"--signer", "#release", "-k", "@release/KEYS", "-f", "app.tar.gz"},
         0,
         {"pass", "", "", "release", "release"},
         1},
        {"co-maintainer not pinned",
         {"release/app-1.1.tar.gz=app.tar.gz", "release/app-1.1.tar.gz.asc=app.tar.gz.asc"},
         {"--signer", "#release", "-k", "@release/KEYS", "-f", "app.tar.gz"},
         2,
         {"fail", "not-pinned", "which is not a pinned signer", "comaint", "comaint"},
         1},
        {"either of two pins",
         {"release/app-1.1.tar.gz=app.tar.gz", "release/app-1.1.tar.gz.asc=app.tar.gz.asc"},
         {"--signer", "#release", "--signer", "#comaint", "-k", "@release/KEYS", "-f",
          "app.tar.gz"},
         0,
         {"pass", "", "", "comaint", "comaint"},
         1},
        // A pin is the primary key's; its signing subkey signs for it.
        {"pinned key's subkey",
         {app, "release/by-subkey.sig=app.tar.gz.sig"},
         {"--signer", "#release", "-k", "@release/KEYS", "-f", "app.tar.gz"},
         0,
         {"pass", "", "", "release", "release-subkey"},
         1},
        {"unpinned bad signature set aside",
         {app, "release/release-good-comaint-bad.sig=app.tar.gz.sig"},
         {"--signer", "#release", "-k", "@release/KEYS", "-f", "app.tar.gz"},
         0,
         {"pass", "", "", "release", "release"},
         1},
        {"bad signature without pins",
         {app, "release/release-good-comaint-bad.sig=app.tar.gz.sig"},
         {"-k", "@release/KEYS", "-f", "app.tar.gz"},
         2,
         {"fail", "bad-signature", "does not match", "comaint", "comaint"},
         1},
        {"two signers of two",
         {app, "release/release-and-comaint.sig=app.tar.gz.sig"},
         {"-n", "2", "-k", "@release/KEYS", "-f", "app.tar.gz"},
         0,
         {"pass", "", "", "", ""},
         1},
        // A key and its subkey are one signer.
        {"key and subkey count once",
         {app, "release/key-and-subkey.sig=app.tar.gz.sig"},
         {"--signatures", "2", "-k", "@release/KEYS", "-f", "app.tar.gz"},
         2,
         {"fail", "below-threshold", "1 of 2 required signatures", "", ""},
         1},
        // Five builders signed the list: b1 and b2 well, b3 badly; b4 and b5 are in no key
        // file. With b3's key the bad signature fails the list; without it two good remain.
        {"builders -n 2, b3 known",
         {"builders/SHA256SUMS=SHA256SUMS", "builders/SHA256SUMS.asc=SHA256SUMS.asc",
          "builders/image-a.img=image-a.img", "builders/image-b.img=image-b.img"},
         {"-n", "2", "-k", "@builders/keys-a.asc", "-k", "@builders/keys-b.asc", "-c",
          "SHA256SUMS"},
         2,
         {"fail", "bad-signature", "does not match", "b3", "b3"},
         1},
        {"builders -n 3, b3 known",
         {"builders/SHA256SUMS=SHA256SUMS", "builders/SHA256SUMS.asc=SHA256SUMS.asc"},
         {"-n", "3", "-k", "@builders/keys-a.asc", "-k", "@builders/keys-b.asc", "-c",
          "SHA256SUMS"},
         2,
         {"fail", "bad-signature", "does not match", "b3", "b3"},
         1},
        {"builders -n 2",
         {"builders/SHA256SUMS=SHA256SUMS", "builders/SHA256SUMS.asc=SHA256SUMS.asc",
          "builders/image-a.img=image-a.img", "builders/image-b.img=image-b.img"},
         {"-n", "2", "-k", "@builders/keys-a.asc", "-c", "SHA256SUMS"},
         0,
         {"pass", "", "", "", ""},
         3},
        {"builders -n 3",
         {"builders/SHA256SUMS=SHA256SUMS", "builders/SHA256SUMS.asc=SHA256SUMS.asc"},
         {"-n", "3", "-k", "@builders/keys-a.asc", "-c", "SHA256SUMS"},
         2,
         {"fail", "below-threshold", "2 of 3 required signatures", "", ""},
         1},
        // One key in two key files, revoked in one copy: the revocation counts either way.
        {"key without its revocation",
         {"revocation/signed.txt=signed.txt", "revocation/signed.txt.sig=signed.txt.sig"},
         {"-k", "@revocation/plain.asc", "-f", "signed.txt"},
         0,
         {"pass", "", "", "dup", "dup"},
         1},
        {"revocation in the second key file",
         {"revocation/signed.txt=signed.txt", "revocation/signed.txt.sig=signed.txt.sig"},
         {"-k", "@revocation/plain.asc", "-k", "@revocation/revoked.asc", "-f", "signed.txt"},
         2,
         {"fail", "key-revoked", "was revoked on", "dup", "dup"},
         1},
        {"revocation in the first key file",
         {"revocation/signed.txt=signed.txt", "revocation/signed.txt.sig=signed.txt.sig"},
         {"-k", "@revocation/revoked.asc", "-k", "@revocation/plain.asc", "-f", "signed.txt"},
         2,
         {"fail", "key-revoked", "was revoked on", "dup", "dup"},
         1},
        // gpg's own keybox, with RSA and Ed25519 keys, beside an armored key file.
        {"keybox, RSA",
         {"keybox/by-rsa.txt=by-rsa.txt", "keybox/by-rsa.txt.sig=by-rsa.txt.sig"},
         {"-k", "@keybox/pubring.kbx", "-f", "by-rsa.txt"},
         0,
         {"pass", "", "", "kbx-rsa", "kbx-rsa"},
         1},
        {"keybox, Ed25519, beside KEYS",
         {"keybox/by-ed25519.txt=by-ed25519.txt", "keybox/by-ed25519.txt.sig=by-ed25519.txt.sig"},
         {"-k", "@release/KEYS", "-k", "@keybox/pubring.kbx", "-f", "by-ed25519.txt"},
         0,
         {"pass", "", "", "kbx-ed", "kbx-ed"},
         1},
    };
}

// A --signer or -n value that stops the run before anything is checked, given between the key
// file and the signed file, and what the refusal says (without the line's tag).
struct RefusedValue {
    std::vector<std::string> args;
    std::string why;
    bool begins;  // the message begins with why
};

// The refused values, the same on both command lines; release is a full fingerprint.
inline std::vector<RefusedValue> refused_values(const std::string &release) {
    return {
        {{"--signer", release.substr(24)},
         "Not a fingerprint for --signer: \"" + release.substr(24) + "\". Give the full",
         true},
        {{"--signer", release.substr(32)}, "a key id is not enough", false},
        {{"--signer", "0x" + release.substr(24)}, "a key id is not enough", false},
        {{"--signer", "0x" + release.substr(32)}, "a key id is not enough", false},
        {{"--signer", release + "0"}, "40 or 64 hex digits", false},
        {{"--signer", release.substr(1)}, "40 or 64 hex digits", false},
        {{"--signer", release.substr(0, 39) + "G"}, "Not a fingerprint for --signer", true},
        {{"--signer", ""}, "Not a fingerprint for --signer: \"\".", true},
        {{"--signer", "-1"}, "Not a fingerprint for --signer: \"-1\".", true},
        // A value that looks like an option is none: the option after it is not taken.
        {{"--signer"}, "--signer needs the fingerprint of a signer's primary key.", true},
        {{"--signer", "-k"}, "--signer needs the fingerprint of a signer's primary key.", true},
        {{"-n", "0"},
         "Not a number of signatures for -n: \"0\": 0 would let a file pass without any good "
         "signature. Give 1 to 32.",
         true},
        {{"-n", "-1"}, "\"-1\": a negative number of signatures means nothing.", false},
        {{"--signatures", "-3"}, "for --signatures: \"-3\": a negative number", false},
        {{"-n", "33"}, "\"33\": no more than 32 signatures of one file are checked.", false},
        {{"-n", "99999999999999999999999"}, "no more than 32 signatures", false},
        {{"-n", "two"}, "\"two\": it is not a whole number.", false},
        {{"-n", "2x"}, "it is not a whole number", false},
        {{"-n", " 2"}, "it is not a whole number", false},
        {{"-n", ""}, "it is not a whole number", false},
        {{"-n"}, "-n needs the number of signatures a file must have.", true},
        {{"--signatures", "-c"}, "--signatures needs the number of signatures a file must", true},
    };
}

}  // namespace signer_table

#endif
