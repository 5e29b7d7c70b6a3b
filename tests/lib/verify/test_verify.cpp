// Detached-signature verification on the gpg fixtures, through the front-end table with files
// and with streams, cross-checked with gpgv's recorded verdicts; then crafted signature files.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "keyring_index.h"
#include "keyring_support.h"
#include "packet_walk.h"
#include "pellax_vrf_inner.h"
#include "pellax_vrf_old.h"
#include "pellax_vrf_internal.h"
#include "scratch_dir.h"

namespace {

// gpgv's verdict per "<signature> <data> <keyring>".
std::map<std::string, std::string> gpgv_verdicts() {
    std::map<std::string, std::string> out;
    std::ifstream in(fixture_path("gpgv.txt"));
    std::string sig, data, keyring, verdict, status;
    while (in >> sig >> data >> keyring >> verdict >> status) {
        out[sig + " " + data + " " + keyring] = verdict;
    }
    return out;
}

std::map<std::string, std::vector<std::string>> gpg_fingerprints() {
    std::map<std::string, std::vector<std::string>> out;
    std::ifstream in(fixture_path("fingerprints.txt"));
    std::string file, fpr;
    while (in >> file >> fpr) {
        out[file].push_back(fpr);
    }
    return out;
}

// Key files named "a.pgp+b.pgp" are the files one after the other, written to a temporary file.
std::string key_file(const std::string &names) {
    if (names.find('+') == std::string::npos) {
        return fixture_path(names);
    }
    Bytes all;
    size_t start = 0;
    while (start <= names.size()) {
        const size_t plus = names.find('+', start);
        const std::string one =
            names.substr(start, plus == std::string::npos ? plus : plus - start);
        const Bytes part = fixture(one);
        all.insert(all.end(), part.begin(), part.end());
        if (plus == std::string::npos) {
            break;
        }
        start = plus + 1;
    }
    // A folder of this run's own: other runs on the machine join other files.
    static const ScratchDir dir("keyring");
    const std::string path = dir / "joined.pgp";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(all.data()),
               static_cast<std::streamsize>(all.size()));
    return path;
}

struct Outcome {
    PELLAX_ERROR_CODE init = 0;
    PELLAX_ERROR_CODE code = 0;
    int result = -1;
    std::string fingerprint;
};

// One verification through the front-end table, from files or from streams.
Outcome verify(Library &lib, const std::string &keys, const std::string &sig,
               const std::string &data, bool by_stream) {
    const FrontDoor door;
    const PELLAX_VERIFY_FUNCS &t = door.t;
    PELLAX_VRF_CTX *ctx = door.ctx;
    Outcome out;
    const PX_BYTE *fp = nullptr;
    PX_ULONG fp_len = 0;
    if (by_stream) {
        ByteStream key_stream(&lib.funcs.plt, read_file(key_file(keys)));
        out.init = t.verify_initialize_by_stream(ctx, key_stream.stream);
        ByteStream sig_stream(&lib.funcs.plt, fixture(sig));
        ByteStream data_stream(&lib.funcs.plt, fixture(data));
        out.code = t.verify_detach_signature_by_stream(ctx, data_stream.stream, sig_stream.stream,
                                                       &out.result, &fp, &fp_len);
    } else {
        out.init = t.verify_initialize(ctx, key_file(keys).c_str());
        out.code = t.verify_detach_signature(ctx, fixture_path(data).c_str(),
                                             fixture_path(sig).c_str(), &out.result, &fp, &fp_len);
    }
    if (fp != nullptr) {
        EXPECT_EQ(fp_len, 20u);
        out.fingerprint = to_hex(fp, 20);
    }
    return out;
}

// How the library's verdict relates to gpgv's on the same files.
enum class Gpgv {
    kAgrees,          // good exactly when gpgv says GOOD (also for a key expired or revoked since)
    kRevokedForGood,  // gpgv: GOOD-REVOKED-KEY; a revocation without a reason counts for all time
};

struct FixtureCase {
    const char *keys;
    const char *sig;
    const char *data;
    PELLAX_ERROR_CODE init;
    PELLAX_ERROR_CODE code;
    int result;
    const char *signer;  // key file and index into its fingerprints, e.g. "multi.pgp#1"
    const char *gpgv;    // gpgv's recorded verdict (null: no gpgv run)
    Gpgv relation;
};

std::string expected_fingerprint(const char *signer) {
    if (signer == nullptr) {
        return "";
    }
    static const auto all = gpg_fingerprints();
    const std::string s(signer);
    const size_t hash = s.find('#');
    return all.at(s.substr(0, hash)).at(std::stoul(s.substr(hash + 1)));
}

TEST(DetachedSignature, GpgFixtures) {
    const auto gpgv = gpgv_verdicts();
    const FixtureCase cases[] = {
        {"rsa2048.pgp", "data.rsa2048-sha1.sig", "data.bin", 0, 0, 1, "rsa2048.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa2048.pgp", "data.rsa2048-sha224.sig", "data.bin", 0, 0, 1, "rsa2048.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa2048.pgp", "data.rsa2048-sha256.sig", "data.bin", 0, 0, 1, "rsa2048.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa2048.pgp", "data.rsa2048-sha384.sig", "data.bin", 0, 0, 1, "rsa2048.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa2048.pgp", "data.rsa2048-sha512.sig", "data.bin", 0, 0, 1, "rsa2048.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa2048.pgp", "data.rsa2048-sha256.asc", "data.bin", 0, 0, 1, "rsa2048.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa2048.asc", "data.rsa2048-sha256.asc", "data.bin", 0, 0, 1, "rsa2048.pgp#0", nullptr,
         Gpgv::kAgrees},
        {"rsa2048.asc", "data.rsa2048-sha256.sig", "data.bin", 0, 0, 1, "rsa2048.pgp#0", nullptr,
         Gpgv::kAgrees},
        {"rsa3072.pgp", "data.rsa3072-sha256.sig", "data.bin", 0, 0, 1, "rsa3072.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa4096.pgp", "data.rsa4096-sha256.sig", "data.bin", 0, 0, 1, "rsa4096.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa3104.pgp", "data.rsa3104-sha256.sig", "data.bin", 0, 0, 1, "rsa3104.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa3104.asc", "data.rsa3104-sha256.sig", "data.bin", 0, 0, 1, "rsa3104.pgp#0", nullptr,
         Gpgv::kAgrees},
        {"future.pgp", "data.future-sha256.sig", "data.bin", 0, 0, 1, "future.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"multi.pgp", "data.rsa3072-sha256.sig", "data.bin", 0, 0, 1, "multi.pgp#1", "GOOD",
         Gpgv::kAgrees},
        {"multi.asc", "data.rsa3072-sha256.sig", "data.bin", 0, 0, 1, "multi.pgp#1", nullptr,
         Gpgv::kAgrees},
        {"mixed.pgp", "data.rsa2048-sha256.sig", "data.bin", 0, 0, 1, "mixed.pgp#2", "GOOD",
         Gpgv::kAgrees},
        {"mixed.asc", "data.rsa2048-sha256.asc", "data.bin", 0, 0, 1, "mixed.pgp#2", nullptr,
         Gpgv::kAgrees},
        {"mixed.pgp", "data.dsa-sha256.sig", "data.bin", 0, 0, 1, "mixed.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"mixed.pgp", "data.eddsa-sha256.sig", "data.bin", 0, 0, 1, "mixed.pgp#1", "GOOD",
         Gpgv::kAgrees},
        {"mixed.pgp", "data.dsa-sha256.sig", "data-tampered.bin", 0, 0, 0, nullptr, nullptr,
         Gpgv::kAgrees},
        {"mixed.pgp", "data.eddsa-sha256.sig", "data-tampered.bin", 0, 0, 0, nullptr, nullptr,
         Gpgv::kAgrees},
        {"rsa2048.pgp", "data.rsa2048-sha256.sig", "data-tampered.bin", 0, 0, 0, nullptr, "BAD",
         Gpgv::kAgrees},
        {"rsa2048.pgp", "data.rsa2048-sha256.bad.sig", "data.bin", 0, 0, 0, nullptr, "BAD",
         Gpgv::kAgrees},
        {"rsa2048.pgp", "data.rsa2048-sha512.sig", "data-tampered.bin", 0, 0, 0, nullptr, nullptr,
         Gpgv::kAgrees},
        {"multi.pgp", "data.two.sig", "data.bin", 0, 0, 1, "multi.pgp#0", "GOOD", Gpgv::kAgrees},
        {"rsa2048.pgp", "empty.rsa2048.sig", "empty.bin", 0, 0, 1, "rsa2048.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa4096.asc", "empty.rsa4096.asc", "empty.bin", 0, 0, 1, "rsa4096.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa2048.pgp", "empty.rsa2048.sig", "data.bin", 0, 0, 0, nullptr, nullptr, Gpgv::kAgrees},
        {"rsa3072.pgp", "data.rsa2048-sha256.sig", "data.bin", 0, 0, 0, nullptr, "NOKEY",
         Gpgv::kAgrees},
        {"rsa2048.pgp", "text-crlf.rsa2048.sig", "text-crlf.txt", 0, 0, 1, "rsa2048.pgp#0", "GOOD",
         Gpgv::kAgrees},
        {"rsa2048.pgp", "text-lf.rsa2048.sig", "text-lf.txt", 0, 0, 1, "rsa2048.pgp#0", "GOOD",
         Gpgv::kAgrees},
        // A certification is no document signature, even over the very octets it hashes.
        {"rsa2048.pgp", "cert-as-data.sig", "cert-as-data.bin", 0, 0, 0, nullptr, "ERROR",
         Gpgv::kAgrees},
        // A key that expired after it signed still verifies what it signed before.
        {"expired.pgp", "data.expired-sha256.sig", "data.bin", 0, 0, 1, "expired.pgp#0",
         "GOOD-EXPIRED-KEY", Gpgv::kAgrees},
        {"revoked.pgp", "data.revoked-sha256.sig", "data.bin", 0, 0, 0, nullptr, "GOOD-REVOKED-KEY",
         Gpgv::kRevokedForGood},
        {"subsign.pgp", "data.subsign-sha256.sig", "data.bin", 0, 0, 1, "subsign.pgp#0", "GOOD",
         Gpgv::kAgrees},
        // A key that may not sign, without a signing subkey, never reaches the key ring: alone it
        // leaves none (123, then 10).
        {"keyflags-cert.pgp", "data.rsa2048-sha256.sig", "data.bin", 123, 10, 0, nullptr, nullptr,
         Gpgv::kAgrees},
        {"expired.pgp+rsa2048.pgp", "data.expired-sha256.sig", "data.bin", 0, 0, 1, "expired.pgp#0",
         nullptr, Gpgv::kAgrees},
        {"revoked.pgp+rsa2048.pgp", "data.revoked-sha256.sig", "data.bin", 0, 0, 0, nullptr,
         nullptr, Gpgv::kRevokedForGood},
        {"subsign.pgp+rsa2048.pgp", "data.subsign-sha256.sig", "data.bin", 0, 0, 1, "subsign.pgp#0",
         nullptr, Gpgv::kAgrees},
        {"revoked.pgp+rsa2048.pgp", "data.rsa2048-sha256.sig", "data.bin", 0, 0, 1, "rsa2048.pgp#0",
         nullptr, Gpgv::kAgrees},
    };
    for (const FixtureCase &c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " " + c.sig + " " + c.data);
        if (c.gpgv != nullptr) {
            // gpgv read the binary form of the same keys.
            std::string keyring = c.keys;
            if (keyring.size() > 4 && keyring.compare(keyring.size() - 4, 4, ".asc") == 0) {
                keyring.replace(keyring.size() - 4, 4, ".pgp");
            }
            const auto it = gpgv.find(std::string(c.sig) + " " + c.data + " " + keyring);
            ASSERT_NE(it, gpgv.end());
            EXPECT_EQ(it->second, c.gpgv);
            if (c.relation == Gpgv::kAgrees) {
                EXPECT_EQ(c.result == 1, it->second.rfind("GOOD", 0) == 0);
            } else {
                EXPECT_TRUE(c.result == 0 && it->second.rfind("GOOD", 0) == 0);
            }
        }
        for (bool by_stream : {false, true}) {
            SCOPED_TRACE(by_stream ? "streams" : "files");
            Library lib;
            const Outcome got = verify(lib, c.keys, c.sig, c.data, by_stream);
            EXPECT_EQ(got.init, c.init);
            EXPECT_EQ(got.code, c.code);
            EXPECT_EQ(got.result, c.code == 0 ? c.result : -1);
            EXPECT_EQ(got.fingerprint, expected_fingerprint(c.signer));
            EXPECT_EQ(lib.host.live_blocks, 0);
            if (c.code == 0 && !by_stream) {
                EXPECT_TRUE(lib.logged(c.result == 1 ? "Verify detached signature true."
                                                     : "Verify detached signature failed."));
            }
        }
    }
}

TEST(DetachedSignature, TamperedDataReachesTheProvider) {
    Library lib;
    const Outcome got =
        verify(lib, "rsa2048.pgp", "data.rsa2048-sha256.sig", "data-tampered.bin", false);
    EXPECT_EQ(got.result, 0);
    EXPECT_TRUE(lib.logged("pellax_crypto_vrf_final result: 0."));
}

struct Internal {
    PELLAX_ERROR_CODE code;
    PELLAX_VERDICT verdict;
    std::string fingerprint;  // of a good verdict, read while the key ring lived
};

// A callback table without the second set of slots: tagged for RSA only (nothing past the
// digest slots is read), or full size with the slots empty.
void drop_second_set(PELLAX_CALLBACK_FUNCS *funcs, bool tagged_short) {
    if (tagged_short) {
        funcs->size = PELLAX_CALLBACK_FUNCS_RSA_SIZE;
        return;
    }
    funcs->crypto_pk_ctx_create = nullptr;
    funcs->crypto_pk_init = nullptr;
    funcs->crypto_pk_update = nullptr;
    funcs->crypto_pk_final = nullptr;
    funcs->crypto_pk_ctx_destory = nullptr;
}

Internal verify_with(Library &lib, const Bytes &keys, const Bytes &sig_file, const Bytes &data);

// A host without the second set keeps verifying RSA; a signature by a DSA or EdDSA key is set
// aside as not supported, named by its key and algorithm, and decides the file only when
// nothing else does.
TEST(DetachedSignature, WithoutTheSecondSetOtherAlgorithmsAreNotSupported) {
    const Bytes data = fixture("data.bin");
    const Bytes rsa = fixture("data.rsa2048-sha256.sig");
    const Bytes dsa = fixture("data.dsa-sha256.sig");
    const Bytes eddsa = fixture("data.eddsa-sha256.sig");
    const struct {
        const char *name;
        Bytes sig_file;
        int result;
        int detail;  // the key algorithm named
        const char *text;
    } cases[] = {
        {"DSA", dsa, 0, 17, "Cause: key 0x9F3CC6B54E8CE1C6 uses DSA, which is not supported."},
        {"EdDSA", eddsa, 0, 22, nullptr},
        {"RSA", rsa, 1, 0, nullptr},
        {"DSA and RSA", concat({dsa, rsa}), 1, 0, nullptr},
        {"EdDSA, DSA and RSA", concat({eddsa, dsa, rsa}), 1, 0, nullptr},
    };
    for (bool tagged_short : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (tagged_short ? ", tagged short" : ", empty"));
            Library lib;
            drop_second_set(&lib.funcs, tagged_short);
            const Internal got = verify_with(lib, fixture("mixed.pgp"), c.sig_file, data);
            EXPECT_EQ(got.verdict.result, c.result);
            if (c.result == 1) {
                EXPECT_EQ(got.code, 0u);
                EXPECT_EQ(got.fingerprint, "C2F36111713710AF000CE8A3873B271B7E529C7D");
                continue;
            }
            // 121 folds into a plain "no" at the entry points: a verdict, not a verify error.
            EXPECT_EQ(got.code, 121u);
            EXPECT_EQ(do_with_signature_verify_return(got.code), 0u);
            EXPECT_EQ(got.verdict.cause, PELLAX_CAUSE_UNSUPPORTED);
            EXPECT_EQ(got.verdict.detail, c.detail);
            EXPECT_EQ(got.verdict.detail_is_hash, 0);
            if (c.text != nullptr) {
                char text[128];
                ASSERT_EQ(pellax_verdict_text(&lib.funcs.plt, &got.verdict, text, sizeof text), 0u);
                EXPECT_STREQ(text, c.text);
            }
            if (c.detail == 17) {
                EXPECT_TRUE(
                    lib.logged("Signature by 9f3cc6b5 4e8ce1c6 (DSA) set aside: not supported."));
            }
        }
    }
    // With the second set, each of them is good.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", full table");
        Library lib;
        const Internal got = verify_with(lib, fixture("mixed.pgp"), c.sig_file, data);
        EXPECT_EQ(got.code, 0u);
        EXPECT_EQ(got.verdict.result, 1);
    }
}

// The entry points take a context whose table is tagged for RSA only.
TEST(DetachedSignature, ContextTaggedForRsaOnly) {
    Library lib;
    const FrontDoor door;
    door.ctx->funcs.size = PELLAX_CALLBACK_FUNCS_RSA_SIZE;
    ASSERT_EQ(fips_pellax_verify_initialize(door.ctx, fixture_path("mixed.pgp").c_str()), 0u);
    for (const char *name : {"data.dsa-sha256.sig", "data.rsa2048-sha256.sig"}) {
        SCOPED_TRACE(name);
        PELLAX_VERDICT verdict{};
        verdict.size = sizeof verdict;
        EXPECT_EQ(fips_pellax_verify_detached(door.ctx, fixture_path("data.bin").c_str(),
                                              fixture_path(name).c_str(), &verdict),
                  0u);
        const bool rsa = std::string(name).find("rsa") != std::string::npos;
        EXPECT_EQ(verdict.result, rsa ? 1 : 0);
        EXPECT_EQ(verdict.cause, rsa ? PELLAX_CAUSE_NONE : PELLAX_CAUSE_UNSUPPORTED);
    }
    door.ctx->funcs.size = PELLAX_CALLBACK_FUNCS_RSA_SIZE - 1;
    EXPECT_EQ(fips_pellax_verify_initialize(door.ctx, fixture_path("mixed.pgp").c_str()), 205u);
    door.ctx->funcs.size = sizeof(PELLAX_CALLBACK_FUNCS);
}

// Crafted signature files against a key ring of the crafted key.
constexpr uint32_t kKeyTime = 1700000000;

const Signer &signer() {
    static const Signer s(fixture_path("craft-rsa2048.pem"));
    return s;
}

Bytes crafted_key_file() {
    const std::string uid = "Crafted <crafted@notarix.invalid>";
    SigFields cert;
    cert.created = kKeyTime;
    cert.key_flags = 0x03;
    const Bytes material =
        concat({Signer::key_material(signer().key_body(kKeyTime)), Signer::uid_material(uid)});
    return concat({signer().key_packet(kKeyTime),
                   packet(PKT_USER_ID, Bytes(uid.begin(), uid.end())),
                   signer().sign(material, cert, kKeyTime)});
}

Bytes document_sig(const Bytes &data, int64_t created, uint8_t sig_class = 0x00) {
    SigFields s;
    s.sig_class = sig_class;
    s.created = created;
    return signer().sign(data, s, kKeyTime);
}

// Loads keys, then verifies data against sig_file over streams; around(work) runs each of the
// two steps, the load first, so that a caller may measure them.
template <typename Around>
Internal verify_around(Library &lib, const Bytes &keys, const Bytes &sig_file, const Bytes &data,
                       Around &&around) {
    Internal out{0, {}, {}};
    out.verdict.size = sizeof out.verdict;
    out.verdict.result = 7;
    PELLAX_LIST *ring = nullptr;
    {
        ByteStream key_stream(&lib.funcs.plt, keys);
        around([&] { EXPECT_EQ(pellax_load_key(&lib.funcs, key_stream.stream, &ring), 0u); });
    }
    {
        ByteStream sig(&lib.funcs.plt, sig_file);
        ByteStream source(&lib.funcs.plt, data);
        around([&] {
            out.code = pellax_vrf_verify_detach_signature_internal(
                &lib.funcs, source.stream, sig.stream, ring, nullptr, &out.verdict);
        });
    }
    if (out.verdict.fingerprint != nullptr) {
        out.fingerprint = to_hex(out.verdict.fingerprint, out.verdict.fingerprint_len);
        out.verdict.fingerprint = nullptr;  // it went with the key ring
    }
    pellax_free_keyring(&lib.funcs.plt, ring);
    return out;
}

Internal verify_with(Library &lib, const Bytes &keys, const Bytes &sig_file, const Bytes &data) {
    return verify_around(lib, keys, sig_file, data, [](auto &&work) { work(); });
}

Internal verify_internal(Library &lib, const Bytes &sig_file, const Bytes &data) {
    return verify_with(lib, crafted_key_file(), sig_file, data);
}

SigFields document_fields(int64_t created) {
    SigFields s;
    s.sig_class = 0x00;
    s.created = created;
    return s;
}

// Signature files built in the test, each against the crafted key (made at kKeyTime) and the
// fixture clock: what a file of several signatures, odd packets or bad dates comes to.
TEST(DetachedSignature, CraftedSignatureFiles) {
    const Bytes data = {'s', 'i', 'g', 'n', 'e', 'd'};
    const Bytes lines = {'a', '\n', 'b', '\r', '\n', '\n'};
    const Bytes crlf_lines = {'a', '\r', '\n', 'b', '\r', '\n', '\r', '\n'};
    const Bytes good = document_sig(data, kKeyTime + 10);
    const Bytes bad = document_sig(Bytes{'o', 't', 'h', 'e', 'r'}, kKeyTime + 10);
    const Bytes marker = packet(10, Bytes{'P', 'G', 'P'});
    SigFields expiring = document_fields(kKeyTime + 10);
    expiring.sig_expire = 60;
    SigFields lasting = document_fields(kKeyTime + 10);
    lasting.sig_expire = 0;  // never expires
    SigFields unknown_issuer = document_fields(kKeyTime + 10);
    unknown_issuer.issuer_override = true;
    unknown_issuer.issuer_id[0] = 0xDEADBEEF;
    const Bytes unknown = signer().sign(data, unknown_issuer, kKeyTime);
    SigFields md5 = document_fields(kKeyTime + 10);
    md5.hash = 1;
    SigFields text = document_fields(kKeyTime + 10);
    text.sig_class = 0x01;
    const struct {
        const char *name;
        Bytes sig_file;
        PELLAX_ERROR_CODE code;
        int result;
        int cause;
        const char *log;
    } cases[] = {
        {"good", good, 0, 1, PELLAX_CAUSE_NONE, "Verify detached signature true."},
        {"text class over the same octets", document_sig(data, kKeyTime + 10, 0x01), 0, 1,
         PELLAX_CAUSE_NONE, nullptr},
        // The signer's program hashed the text with CR LF line ends.
        {"text class over LF lines", signer().sign(crlf_lines, text, kKeyTime), 0, 1,
         PELLAX_CAUSE_NONE, nullptr},
        {"binary class over LF lines signed as CR LF",
         signer().sign(crlf_lines, document_fields(kKeyTime + 10), kKeyTime), 0, 0,
         PELLAX_CAUSE_BAD_SIGNATURE, nullptr},
        {"followed by a packet of another kind", concat({good, packet(PKT_USER_ID, Bytes{'x'})}), 0,
         1, PELLAX_CAUSE_NONE, nullptr},
        {"a key before the signature", concat({crafted_key_file(), good}), 0, 1, PELLAX_CAUSE_NONE,
         nullptr},
        {"marker packet first", concat({marker, good}), 0, 1, PELLAX_CAUSE_NONE, nullptr},
        {"two good signatures", concat({good, good}), 0, 1, PELLAX_CAUSE_NONE, nullptr},
        {"a good one and a bad one", concat({good, bad}), 0, 0, PELLAX_CAUSE_BAD_SIGNATURE,
         "is not good: bad-signature."},
        {"a bad one and a good one", concat({bad, good}), 0, 0, PELLAX_CAUSE_BAD_SIGNATURE,
         nullptr},
        {"an unknown issuer beside a good one", concat({unknown, good}), 0, 1, PELLAX_CAUSE_NONE,
         "No key deadbeef 00000000 in the key ring: signature set aside."},
        {"issuer not in the key ring", unknown, 0, 0, PELLAX_CAUSE_NO_KEY, nullptr},
        {"no signature at all", marker, 0, 0, PELLAX_CAUSE_NO_SIGNATURE, nullptr},
        {"expired signature", signer().sign(data, expiring, kKeyTime), 0, 0,
         PELLAX_CAUSE_SIG_EXPIRED, nullptr},
        {"signature expiry 0 never expires", signer().sign(data, lasting, kKeyTime), 0, 1,
         PELLAX_CAUSE_NONE, nullptr},
        {"dated in the future", document_sig(data, kFixtureNow + 3600), 0, 0,
         PELLAX_CAUSE_SIG_FUTURE, nullptr},
        {"made before the key", document_sig(data, kKeyTime - 1), 0, 0, PELLAX_CAUSE_KEY_NEWER,
         nullptr},
        {"MD5", signer().sign(data, md5, kKeyTime), 0, 0, PELLAX_CAUSE_WEAK_HASH,
         "uses MD5: refused."},
        // A user id's tag is no packet a signature file starts with: read as armor, it fails.
        {"user id first", concat({packet(PKT_USER_ID, Bytes{'x'}), good}), 102, 0,
         PELLAX_CAUSE_MALFORMED, "Parse packet error."},
        {"standalone class", document_sig(data, kKeyTime + 10, 0x02), 108, 0, PELLAX_CAUSE_NONE,
         "Signature class is not a document signature, class: 0x02."},
        {"key revocation class", document_sig(data, kKeyTime + 10, 0x20), 108, 0, PELLAX_CAUSE_NONE,
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        const Bytes &signed_data =
            std::string(c.name).find("lines") != std::string::npos ? lines : data;
        const Internal got = verify_internal(lib, c.sig_file, signed_data);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.verdict.result, c.result);
        EXPECT_EQ(got.verdict.cause, c.cause) << pellax_cause_name(got.verdict.cause);
        EXPECT_EQ(!got.fingerprint.empty(), c.result == 1);
        if (c.log != nullptr) {
            EXPECT_TRUE(std::any_of(
                lib.host.logs.begin(), lib.host.logs.end(),
                [&](const LogLine &l) { return l.message.find(c.log) != std::string::npos; }));
        }
        EXPECT_EQ(lib.host.live_blocks, 0);
        // Whatever the code, the entry points fold data-format failures into a plain "no".
        EXPECT_EQ(do_with_signature_verify_return(c.code), 0u);
    }
}

// A key file of one key (made at kKeyTime) with its user id certified as cert says.
Bytes key_file_of(const Signer &key, const SigFields &cert) {
    const std::string uid = "Crafted <crafted@notarix.invalid>";
    const Bytes material =
        concat({Signer::key_material(key.key_body(kKeyTime)), Signer::uid_material(uid)});
    return concat({key.key_packet(kKeyTime), packet(PKT_USER_ID, Bytes(uid.begin(), uid.end())),
                   key.sign(material, cert, kKeyTime)});
}

SigFields certification() {
    SigFields cert;
    cert.created = kKeyTime;
    cert.key_flags = 0x03;
    return cert;
}

bool logged_text(const Library &lib, const std::string &text) {
    return std::any_of(lib.host.logs.begin(), lib.host.logs.end(),
                       [&](const LogLine &l) { return l.message.find(text) != std::string::npos; });
}

// What the signer marked critical must be understood, or the signature is in error; only the
// hashed area counts (anyone can edit the other).
TEST(DetachedSignature, CriticalSubpackets) {
    const Bytes data = {'d', 'a', 't', 'a'};
    const Bytes notation = {0x80, 0, 0, 0, 0, 4, 0, 1, 'a', '@', 'b', '.', 'c', 'x'};
    const struct {
        const char *name;
        Bytes hashed;
        Bytes unhashed;
        int cause;
        int detail;
    } cases[] = {
        {"critical notation", subpacket_bytes(20, notation, true), {}, PELLAX_CAUSE_CRITICAL, 20},
        {"critical unknown type",
         subpacket_bytes(100, {1, 2}, true),
         {},
         PELLAX_CAUSE_CRITICAL,
         100},
        {"critical reserved type 0", subpacket_bytes(0, {}, true), {}, PELLAX_CAUSE_CRITICAL, 128},
        {"unknown type, not critical", subpacket_bytes(100, {1, 2}), {}, PELLAX_CAUSE_NONE, 0},
        {"notation, not critical", subpacket_bytes(20, notation), {}, PELLAX_CAUSE_NONE, 0},
        {"critical policy URL", subpacket_bytes(26, {'u'}, true), {}, PELLAX_CAUSE_NONE, 0},
        {"critical unknown type, unhashed",
         {},
         subpacket_bytes(100, {1}, true),
         PELLAX_CAUSE_NONE,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SigFields fields = document_fields(kKeyTime + 10);
        fields.extra_hashed = c.hashed;
        fields.extra_unhashed = c.unhashed;
        Library lib;
        const Internal got = verify_internal(lib, signer().sign(data, fields, kKeyTime), data);
        EXPECT_EQ(got.code, 0u);
        EXPECT_EQ(got.verdict.result, c.cause == PELLAX_CAUSE_NONE ? 1 : 0);
        EXPECT_EQ(got.verdict.cause, c.cause) << pellax_cause_name(got.verdict.cause);
        EXPECT_EQ(got.verdict.detail, c.detail);
    }
    // The same in the only self-signature: it does not count, and the key is left out.
    SigFields cert = certification();
    cert.extra_hashed = subpacket_bytes(100, {1}, true);
    Library lib;
    const Internal got =
        verify_with(lib, key_file_of(signer(), cert), document_sig(data, kKeyTime + 10), data);
    EXPECT_EQ(got.verdict.cause, PELLAX_CAUSE_NO_KEY);
    EXPECT_TRUE(logged_text(lib, "does not count: critical subpacket of type 100"));

    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    verdict.cause = PELLAX_CAUSE_CRITICAL;
    verdict.detail = 20;
    verdict.keyid[0] = 0x1B2C3D4E;
    verdict.keyid[1] = 0x5F607182;
    char text[256];
    ASSERT_EQ(pellax_verdict_text(&lib.funcs.plt, &verdict, text, sizeof text), 0u);
    EXPECT_STREQ(text,
                 "Cause: the signature by key 0x1B2C3D4E5F607182 holds a critical subpacket (type "
                 "20) that is not understood; its signer said it must then not count.");
}

// RSA keys too weak to be trusted stay in the key ring only to name them: their signatures
// fail as "too weak", never as made by no key. Keys of 1024 to 2047 bits verify, noted.
TEST(DetachedSignature, WeakKeys) {
    const Bytes data = {'d', 'a', 't', 'a'};
    Signer small(fixture_path("craft-rsa512.pem"));
    Signer medium(fixture_path("craft-rsa1024.pem"));
    Signer exponent_one(fixture_path("craft-rsa2048.pem"));
    exponent_one.claim_exponent({0x01});
    Signer exponent_even(fixture_path("craft-rsa2048.pem"));
    exponent_even.claim_exponent({0x01, 0x00, 0x00});
    const struct {
        const char *name;
        const Signer &key;
        int cause;
        int detail;
        const char *log;
    } cases[] = {
        {"512-bit modulus", small, PELLAX_CAUSE_WEAK_KEY, PELLAX_WEAK_MODULUS,
         "is not supported: it is too weak: its modulus has fewer than 1024 bits."},
        {"exponent 1", exponent_one, PELLAX_CAUSE_WEAK_KEY, PELLAX_WEAK_EXPONENT,
         "is not supported: it is too weak: its exponent is below 3 or even."},
        {"exponent 65536", exponent_even, PELLAX_CAUSE_WEAK_KEY, PELLAX_WEAK_EXPONENT, nullptr},
        {"1024-bit modulus", medium, PELLAX_CAUSE_NONE, 0,
         "(RSA of 1024 bits) is weak; it still "
         "verifies."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        SigFields doc = document_fields(kKeyTime + 10);
        const Internal got = verify_with(lib, key_file_of(c.key, certification()),
                                         c.key.sign(data, doc, kKeyTime), data);
        EXPECT_EQ(got.code, 0u);
        EXPECT_EQ(got.verdict.cause, c.cause) << pellax_cause_name(got.verdict.cause);
        EXPECT_EQ(got.verdict.detail, c.detail);
        if (c.log != nullptr) {
            EXPECT_TRUE(logged_text(lib, c.log));
        }
        if (c.cause == PELLAX_CAUSE_WEAK_KEY) {
            char text[256];
            ASSERT_EQ(pellax_verdict_text(&lib.funcs.plt, &got.verdict, text, sizeof text), 0u);
            EXPECT_NE(std::string(text).find("is too weak to be trusted"), std::string::npos)
                << text;
        }
    }
}

// Hostile files of a few megabytes, each held to a bound on the library's own work: the packets
// its walks step onto, the host memory it holds at its peak, the texts it formats. Before the
// signature file was read as signatures alone, each of these grew with the square of the file or
// kept every packet.
struct Hostile {
    Internal got{0, {}, {}};
    unsigned long long steps = 0;            // packets the walks stepped onto while verifying
    unsigned long long peak_bytes = 0;       // host memory at the peak, above what was live before
    unsigned long long load_peak_bytes = 0;  // the same while the key file loads
};

Hostile verify_hostile(Library &lib, const Bytes &keys, const Bytes &sig_file, const Bytes &data) {
    Hostile out;
    bool loading = true;
    out.got = verify_around(lib, keys, sig_file, data, [&](auto &&work) {
        lib.host.peak_bytes = lib.host.live_bytes;
        const unsigned long long base = lib.host.live_bytes;
        const unsigned long long steps = pellax_walk_steps();
        work();
        (loading ? out.load_peak_bytes : out.peak_bytes) = lib.host.peak_bytes - base;
        if (!loading) {
            out.steps = pellax_walk_steps() - steps;
        }
        loading = false;
    });
    return out;
}

// A 25-octet signature of this class naming the crafted key as its issuer; its value is one bit.
Bytes tiny_signature(uint8_t sig_class) {
    uint32_t id[2] = {0, 0};
    signer().keyid(kKeyTime, id);
    Bytes body = {4, sig_class, 1, 8, 0, 10, 9, 16};
    for (uint32_t word : id) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            body.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    body.insert(body.end(), {0, 0, 0xAB, 0xCD, 0, 1, 1});
    return packet(PKT_SIGNATURE, body);
}

Bytes repeated(const Bytes &one, size_t count) {
    Bytes out;
    out.reserve(one.size() * count);
    for (size_t i = 0; i < count; ++i) {
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

constexpr unsigned long long kHostilePeakBytes = 1u << 20;

// A good signature, then a key, then 3 MB of subkey bindings naming that key: the bindings are
// the key's own, never judged, and the signature verifies after one step per key ring packet.
TEST(HostileInput, BindingsAfterAKeyInASignatureFile) {
    Library lib;
    const Bytes data = {'s', 'i', 'g', 'n', 'e', 'd'};
    const Bytes binding = tiny_signature(0x18);
    ASSERT_EQ(binding.size(), 25u);
    const Bytes sig_file = concat({document_sig(data, kKeyTime + 10), signer().key_packet(kKeyTime),
                                   repeated(binding, 120000)});
    const Hostile run = verify_hostile(lib, crafted_key_file(), sig_file, data);
    EXPECT_EQ(run.got.code, 0u);
    EXPECT_EQ(run.got.verdict.result, 1);
    EXPECT_LT(run.steps, 100u);
    EXPECT_LT(run.peak_bytes, kHostilePeakBytes);
    EXPECT_FALSE(lib.logged("find_prev_packet error,."));
    EXPECT_EQ(lib.host.live_blocks, 0);
}

// Key files of a few megabytes: each key block is judged in one pass over what it holds, and
// holds only what can count (its own signatures, not a run of user ids without one or other
// keys' signatures), at most 4 MiB of it; a larger block is left out whole. Memory while loading
// stays bounded whatever the file holds.
TEST(HostileInput, KeyFilesHoldOnlyWhatCanCount) {
    const Bytes data = {'s', 'i', 'g', 'n', 'e', 'd'};
    const std::vector<RawPacket> parts = split_packets(crafted_key_file());
    ASSERT_EQ(parts.size(), 3u);
    const Bytes &key = parts[0].raw;
    const Bytes certified = concat({parts[1].raw, parts[2].raw});
    const Bytes binding = tiny_signature(0x18);
    SigFields other = document_fields(kKeyTime + 10);
    other.sig_class = 0x10;
    other.issuer_override = true;
    other.issuer_id[0] = 0xDEADBEEF;
    const Bytes stranger = signer().sign(data, other, kKeyTime);
    uint32_t id[2] = {0, 0};
    signer().keyid(kKeyTime, id);
    char left_out[96];
    std::snprintf(left_out, sizeof left_out,
                  "Key %08x %08x left out of the key ring: its key block is larger than 4 MiB.",
                  id[0], id[1]);
    const struct {
        const char *name;
        Bytes keys;
        int result;
        long judged;  // bindings checked (each found without a subkey)
        bool left_out;
        unsigned long long packets;  // in the file, near enough
    } cases[] = {
        // Each binding before the user id is judged by the walk that passes it.
        {"3,000 bindings before the user id", concat({key, repeated(binding, 3000), certified}), 1,
         3000, false, 3003},
        {"100,000 bindings: over the budget", concat({key, repeated(binding, 100000), certified}),
         0, 0, true, 100003},
        {"1.5 million empty user ids",
         concat({key, certified, repeated(packet(PKT_USER_ID, {}), 1500000)}), 1, 0, false,
         1500003},
        {"100,000 certifications by another key",
         concat({key, certified, repeated(stranger, 100000)}), 1, 0, false, 100003},
        {"a user attribute of 3 MB",
         concat({key, certified, packet(PKT_ATTRIBUTE, Bytes(3u << 20, 1))}), 1, 0, false, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        const unsigned long long before = pellax_walk_steps();
        const Hostile run = verify_hostile(lib, c.keys, document_sig(data, kKeyTime + 10), data);
        const unsigned long long steps = pellax_walk_steps() - before;
        EXPECT_EQ(run.got.code, 0u);
        EXPECT_EQ(run.got.verdict.result, c.result);
        long judged = 0;
        for (const LogLine &l : lib.host.logs) {
            judged += l.message == "find_prev_packet error,." ? 1 : 0;
        }
        EXPECT_EQ(judged, c.judged);
        EXPECT_EQ(lib.logged(0, left_out), c.left_out);
        // Linear: every walk passes each packet a few times at most.
        EXPECT_LT(steps, 16 * c.packets + 100);
        EXPECT_LT(run.load_peak_bytes, 6ull << 20);
        EXPECT_EQ(lib.host.live_blocks, 0);
    }
}

// Signatures followed by what a signature file has no use for: 1.5 million empty user ids, a user
// attribute of 1.5 million subpackets, or thousands of signatures by keys not in the key ring.
// None of it is kept.
TEST(HostileInput, SignatureFilesHoldOnlyWhatTheyCheck) {
    const Bytes data = {'s', 'i', 'g', 'n', 'e', 'd'};
    const Bytes good = document_sig(data, kKeyTime + 10);
    SigFields stranger = document_fields(kKeyTime + 10);
    stranger.issuer_override = true;
    stranger.issuer_id[0] = 0xDEADBEEF;
    const Bytes unknown = signer().sign(data, stranger, kKeyTime);
    const struct {
        const char *name;
        Bytes sig_file;
        int result;
        int cause;
    } cases[] = {
        {"empty user ids", concat({good, repeated(packet(PKT_USER_ID, {}), 1500000)}), 1,
         PELLAX_CAUSE_NONE},
        {"one user attribute of 3 MB", concat({good, packet(PKT_ATTRIBUTE, Bytes(3u << 20, 1))}), 1,
         PELLAX_CAUSE_NONE},
        {"signatures by an unknown key", concat({good, repeated(unknown, 10000)}), 1,
         PELLAX_CAUSE_NONE},
        {"only signatures by an unknown key", repeated(unknown, 10000), 0, PELLAX_CAUSE_NO_KEY},
        {"more signatures by the key than are checked", repeated(good, 10000), 0,
         PELLAX_CAUSE_TOO_MANY},
        {"as many as are checked", repeated(good, PELLAX_MAX_CHECKED_SIGNATURES), 1,
         PELLAX_CAUSE_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        const Hostile run = verify_hostile(lib, crafted_key_file(), c.sig_file, data);
        EXPECT_EQ(run.got.code, 0u);
        EXPECT_EQ(run.got.verdict.result, c.result);
        EXPECT_EQ(run.got.verdict.cause, c.cause) << pellax_cause_name(run.got.verdict.cause);
        EXPECT_LT(run.peak_bytes, kHostilePeakBytes);
        EXPECT_EQ(lib.host.live_blocks, 0);
    }
}

// Without a log callback the library formats no text at all, however many lines a file would
// log: 3 MB of line feeds read as armor, and the user ids above.
TEST(HostileInput, NoLogCallbackFormatsNothing) {
    const Bytes data = {'s', 'i', 'g', 'n', 'e', 'd'};
    const struct {
        const char *name;
        Bytes sig_file;
    } cases[] = {
        {"line feeds", Bytes(3u << 20, '\n')},
        {"empty user ids",
         concat({document_sig(data, kKeyTime + 10), repeated(packet(PKT_USER_ID, {}), 200000)})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        lib.funcs.plt.log_callback = nullptr;
        lib.host.plt.log_callback = nullptr;
        const Hostile run = verify_hostile(lib, crafted_key_file(), c.sig_file, data);
        EXPECT_EQ(lib.host.vsnprintf_calls, 0);
        EXPECT_TRUE(lib.host.logs.empty());
        EXPECT_LT(run.peak_bytes, kHostilePeakBytes);
        EXPECT_EQ(lib.host.live_blocks, 0);
    }
}

}  // namespace

namespace {

// Version 6 keys: the published sample certificate reads with the fingerprint its standard prints;
// a key without a valid direct-key signature is left out whatever its user ids say; padding
// packets may stand anywhere.
TEST(Version6, DirectKeySignatureAndPadding) {
    const std::string dir = NOTARIX_V6_DATA;
    const Bytes data = read_file(dir + "/data.bin");
    const Bytes key = read_file(dir + "/ed25519.pgp");
    const Bytes sig = read_file(dir + "/data.ed25519.sig");
    Bytes without_direct_key;
    Bytes padded;
    const Bytes padding = packet(PKT_PADDING, {0x5A, 0x17, 0x00, 0xFF});
    for (const RawPacket &p : split_packets(key)) {
        const bool direct_key = p.type == PKT_SIGNATURE && p.body.size() > 1 && p.body[0] == 6 &&
                                p.body[1] == SIG_CLASS_DIRECT_KEY;
        if (!direct_key) {
            without_direct_key.insert(without_direct_key.end(), p.raw.begin(), p.raw.end());
        }
        padded = concat({padded, padding, p.raw});
    }
    const struct {
        const char *name;
        Bytes keys, sig_file;
        int result;
        int cause;
        const char *fingerprint;  // of a good verdict
        const char *logged;       // a line of the log, or null
    } cases[] = {
        {"the published sample certificate", read_file(dir + "/rfc9580-sample-cert.pgp"),
         read_file(dir + "/data.rfc9580-sample.sig"), 1, PELLAX_CAUSE_NONE,
         "CB186C4F0609A697E4D52DFA6C722B0C1F1E27C18A56708F6525EC27BAD9ACC9", nullptr},
        // Another key keeps the key file loading.
        {"no direct-key signature", concat({without_direct_key, read_file(dir + "/rsa.pgp")}), sig,
         0, PELLAX_CAUSE_NO_KEY, nullptr,
         "a version 6 key needs a valid direct-key self-signature."},
        {"padding before every packet", padded, concat({padding, sig, padding}), 1,
         PELLAX_CAUSE_NONE, "40EDAB11220C8AE74D9BF3FD0B027F97BEE2E892DD6F99B8C9F0D1C702B85C09",
         "Skip padding packet, skip length: 4."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        const Internal got = verify_with(lib, c.keys, c.sig_file, data);
        EXPECT_EQ(got.code, 0u);
        EXPECT_EQ(got.verdict.result, c.result);
        EXPECT_EQ(got.verdict.cause, c.cause) << pellax_cause_name(got.verdict.cause);
        if (c.fingerprint != nullptr) {
            EXPECT_EQ(got.fingerprint, c.fingerprint);
        }
        if (c.logged != nullptr) {
            bool found = false;
            for (const LogLine &l : lib.host.logs) {
                found = found || l.message.find(c.logged) != std::string::npos;
            }
            EXPECT_TRUE(found) << c.logged;
        }
    }
}

}  // namespace

// One verification through an open context, from files.
Outcome verify_in(const FrontDoor &door, const std::string &sig, const std::string &data) {
    Outcome out;
    const PX_BYTE *fp = nullptr;
    PX_ULONG fp_len = 0;
    out.code = door.t.verify_detach_signature(door.ctx, fixture_path(data).c_str(),
                                              fixture_path(sig).c_str(), &out.result, &fp, &fp_len);
    if (fp != nullptr) {
        out.fingerprint = to_hex(fp, fp_len);
    }
    return out;
}

// A key checks many signatures in one run with the provider's key object it built for the first:
// each hash, a bad signature among good ones, and two signatures by the key in one file all keep
// their own verdicts.
TEST(KeptKeyObject, SignaturesOfEveryHashInTurn) {
    Library lib;
    const FrontDoor door;
    ASSERT_EQ(door.t.verify_initialize(door.ctx, key_file("multi.pgp").c_str()), 0u);
    const std::string rsa2048 = expected_fingerprint("multi.pgp#0");
    const struct {
        const char *sig;
        const char *data;
        int result;
    } runs[] = {
        {"data.rsa2048-sha256.sig", "data.bin", 1},
        {"data.rsa2048-sha1.sig", "data.bin", 1},
        {"data.rsa2048-sha256.sig", "data-tampered.bin", 0},
        {"data.rsa2048-sha512.sig", "data.bin", 1},
        {"data.rsa2048-sha224.sig", "data-tampered.bin", 0},
        {"data.rsa2048-sha384.sig", "data.bin", 1},
        {"data.rsa2048-sha256.bad.sig", "data.bin", 0},
        {"data.rsa2048-sha256.sig", "data.bin", 1},
        {"data.rsa3072-sha256.sig", "data.bin", 1},
        {"data.rsa2048-sha256.sig", "data.bin", 1},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(std::string(run.sig) + " over " + run.data);
        const Outcome got = verify_in(door, run.sig, run.data);
        EXPECT_EQ(got.code, 0u);
        EXPECT_EQ(got.result, run.result);
        if (run.result == 1 && std::string(run.sig).find("rsa2048") != std::string::npos) {
            EXPECT_EQ(got.fingerprint, rsa2048);
        }
    }
}

// Keys joined from several key files are found by their key ids: the ring's index follows every
// file added, a key in two files among them.
TEST(KeyringIndex, KeysOfEveryAddedFileAreFound) {
    Library lib;
    const FrontDoor door;
    ASSERT_EQ(pellax_verify_add_keys(door.ctx, key_file("rsa2048.pgp").c_str()), 0u);
    EXPECT_EQ(verify_in(door, "data.rsa3072-sha256.sig", "data.bin").result, 0);
    EXPECT_EQ(verify_in(door, "data.rsa2048-sha256.sig", "data.bin").result, 1);
    ASSERT_EQ(pellax_verify_add_keys(door.ctx, key_file("multi.pgp").c_str()), 0u);
    ASSERT_EQ(pellax_verify_add_keys(door.ctx, key_file("rsa2048.pgp").c_str()), 0u);
    const Outcome second = verify_in(door, "data.rsa3072-sha256.sig", "data.bin");
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.fingerprint, expected_fingerprint("multi.pgp#1"));
    const Outcome first = verify_in(door, "data.rsa2048-sha256.sig", "data.bin");
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.fingerprint, expected_fingerprint("multi.pgp#0"));
    EXPECT_EQ(verify_in(door, "data.rsa4096-sha256.sig", "data.bin").result, 1);
}

// Two keys of one key id (made so here: the first key takes the signer's id): the signature's
// issuer fingerprint decides, whichever comes first in the ring.
TEST(KeyringIndex, TwoKeysOfOneKeyId) {
    Library lib;
    PELLAX_LIST *ring = nullptr;
    {
        ByteStream keys(&lib.funcs.plt, fixture("multi.pgp"));
        ASSERT_EQ(pellax_load_key(&lib.funcs, keys.stream, &ring), 0u);
    }
    std::vector<PELLAX_PUBLIC_KEY *> primaries;
    for (PELLAX_LIST_NODE *node = ring->head; node != nullptr; node = node->next) {
        PELLAX_PACKET *packet = static_cast<PELLAX_PACKET *>(node->data);
        if (packet->pkttype == PKT_PUBLIC_KEY) {
            primaries.push_back(record_of<PELLAX_PUBLIC_KEY>(packet));
        }
    }
    ASSERT_EQ(primaries.size(), 3u);
    for (const char *sig_name : {"data.rsa3072-sha256.sig", "data.rsa4096-sha256.sig"}) {
        SCOPED_TRACE(sig_name);
        const size_t signer = std::string(sig_name).find("3072") != std::string::npos ? 1 : 2;
        const PX_UINT32 own[2] = {primaries[0]->keyid[0], primaries[0]->keyid[1]};
        primaries[0]->keyid[0] = primaries[signer]->keyid[0];
        primaries[0]->keyid[1] = primaries[signer]->keyid[1];
        ASSERT_EQ(pellax_keyring_index_build(&lib.funcs.plt, ring), 0u);
        PELLAX_VERDICT verdict{};
        verdict.size = sizeof verdict;
        {
            ByteStream sig(&lib.funcs.plt, fixture(sig_name));
            ByteStream source(&lib.funcs.plt, fixture("data.bin"));
            EXPECT_EQ(pellax_vrf_verify_detach_signature_internal(
                          &lib.funcs, source.stream, sig.stream, ring, nullptr, &verdict),
                      0u);
        }
        EXPECT_EQ(verdict.result, 1);
        ASSERT_NE(verdict.fingerprint, nullptr);
        EXPECT_EQ(to_hex(verdict.fingerprint, verdict.fingerprint_len),
                  expected_fingerprint(signer == 1 ? "multi.pgp#1" : "multi.pgp#2"));
        primaries[0]->keyid[0] = own[0];
        primaries[0]->keyid[1] = own[1];
    }
    pellax_free_keyring(&lib.funcs.plt, ring);
}
