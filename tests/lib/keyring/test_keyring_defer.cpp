// Key blocks judged when a signature first needs them (a key file read without a log callback)
// against key blocks judged at load (with one): every fixture key file and verdict alike, and the
// cases where judging late could go wrong: an unfit key before a good one with the same key id,
// files without a usable key, copies of a key in two files, the clock and callback table of the
// load, a log callback that comes later, memory, and memory failing while a block is judged.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "keyring_support.h"
#include "mainproc.h"
#include "pellax_vrf_internal.h"
#include "pellax_vrf_old.h"

namespace {

constexpr uint32_t kKeyTime = 1700000000;  // crafted keys' creation time, before kFixtureNow
const std::string kUid = "Crafted <crafted@notarix.invalid>";

const Signer &signer() {
    static const Signer s(fixture_path("craft-rsa2048.pem"));
    return s;
}

// Crafted key blocks, all by the one crafted RSA key; a key made at another time is another key.
struct Block {
    uint32_t created = kKeyTime;
    int flags = 0x03;  // certify and sign
    bool corrupt = false;
    int64_t key_expire = -1;
    int64_t certified = kKeyTime + 10;
    bool revoked = false;
};

Bytes block(const Block &b) {
    SigFields cert;
    cert.created = b.certified;
    cert.key_flags = b.flags;
    cert.key_expire = b.key_expire;
    cert.corrupt = b.corrupt;
    const Bytes key_material = Signer::key_material(signer().key_body(b.created));
    Bytes out = signer().key_packet(b.created);
    if (b.revoked) {
        SigFields revocation;
        revocation.sig_class = 0x20;
        revocation.created = b.certified + 5;
        out = concat({out, signer().sign(key_material, revocation, b.created)});
    }
    return concat(
        {out, packet(PKT_USER_ID, Bytes(kUid.begin(), kUid.end())),
         signer().sign(concat({key_material, Signer::uid_material(kUid)}), cert, b.created)});
}

Bytes document_sig(const Bytes &data, uint32_t key_created, int64_t signed_at = kKeyTime + 100) {
    SigFields s;
    s.sig_class = 0x00;
    s.created = signed_at;
    return signer().sign(data, s, key_created);
}

std::string hex_or_none(const PX_BYTE *bytes, PX_ULONG len) {
    return bytes != nullptr ? to_hex(bytes, len) : "-";
}

// Everything a verdict says, signature by signature, as one line.
std::string summary(PELLAX_ERROR_CODE code, const PELLAX_VERDICT &v) {
    std::ostringstream out;
    out << "code " << code << " result " << v.result << " " << pellax_cause_name(v.cause)
        << " keyid " << std::hex << v.keyid[0] << " " << v.keyid[1] << std::dec << " signed "
        << v.signed_at << " when " << v.when << " detail " << v.detail << "/" << v.detail_is_hash
        << " signer " << hex_or_none(v.fingerprint, v.fingerprint_len) << " key "
        << hex_or_none(v.key_fingerprint, v.key_fingerprint_len) << " algorithms "
        << v.key_algorithm << "/" << v.hash_algorithm << " good " << v.good_signers << " of "
        << v.required << " count " << v.signature_count;
    for (PX_UINT32 i = 0; i < v.signature_count && i < PELLAX_MAX_CHECKED_SIGNATURES; ++i) {
        const PELLAX_SIGNATURE_REPORT &r = v.signatures[i];
        out << " | " << r.result << " " << pellax_cause_name(r.cause) << " " << r.counted << " "
            << std::hex << r.keyid[0] << " " << r.keyid[1] << std::dec << " " << r.when << " "
            << r.detail << " " << hex_or_none(r.fingerprint, r.fingerprint_len) << " "
            << hex_or_none(r.key_fingerprint, r.key_fingerprint_len);
    }
    return out.str();
}

void quiet_log(PELLAX_LOG_TYPE, const char *, int, PX_ULONG, int64_t, int, const char *) {}

// A context through the front door, with the library's log callback on (every key block judged
// at load) or off (judged when first needed); log lines go nowhere unless recorded.
class Ring {
  public:
    Ring(Library &lib, bool log, bool record = false) : lib_(lib) {
        pellax_set_log_callback(!log ? nullptr : record ? &TestHost::record_log : &quiet_log);
    }
    // The first key file starts the ring, every further one joins it.
    PELLAX_ERROR_CODE add(const Bytes &keys) {
        ByteStream in(&lib_.funcs.plt, keys);
        return files_++ == 0 ? door_.t.verify_initialize_by_stream(door_.ctx, in.stream)
                             : pellax_verify_add_keys_by_stream(door_.ctx, in.stream);
    }
    std::string verify(const Bytes &sig, const Bytes &data) {
        ByteStream sig_in(&lib_.funcs.plt, sig);
        ByteStream data_in(&lib_.funcs.plt, data);
        PELLAX_VERDICT verdict{};
        verdict.size = sizeof verdict;
        const PELLAX_ERROR_CODE code =
            pellax_verify_detached_by_stream(door_.ctx, data_in.stream, sig_in.stream, &verdict);
        return summary(code, verdict);
    }
    PELLAX_VRF_CTX *ctx() const { return door_.ctx; }

  private:
    Library &lib_;
    FrontDoor door_;
    int files_ = 0;
};

// The same key files and signatures with the log on and off: what loading said, then every
// verdict in turn.
std::vector<std::string> run(Library &lib, bool log, const std::vector<Bytes> &key_files,
                             const std::vector<std::pair<Bytes, Bytes>> &checks,
                             PX_UINT32 required = 1) {
    Ring ring(lib, log);
    std::vector<std::string> said;
    std::string loads = "loaded";
    for (const Bytes &keys : key_files) {
        loads += " " + std::to_string(ring.add(keys));
    }
    said.push_back(loads);
    EXPECT_EQ(pellax_vrf_ctx_set_threshold(ring.ctx(), required), 0u);
    for (const auto &check : checks) {
        said.push_back(ring.verify(check.first, check.second));
    }
    return said;
}

// run with the log on and off, which must say the same; what they said.
std::vector<std::string> alike(Library &lib, const std::vector<Bytes> &key_files,
                               const std::vector<std::pair<Bytes, Bytes>> &checks,
                               PX_UINT32 required = 1) {
    const std::vector<std::string> at_load = run(lib, true, key_files, checks, required);
    const std::vector<std::string> late = run(lib, false, key_files, checks, required);
    EXPECT_EQ(at_load.size(), late.size());
    for (size_t i = 0; i < at_load.size() && i < late.size(); ++i) {
        EXPECT_EQ(at_load[i], late[i]) << "check " << i;
    }
    return at_load;
}

std::vector<std::string> files_of(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            struct stat st {};
            const std::string name = entry->d_name;
            if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Every fixture folder: each of its key files alone, then all of them joined into one key ring,
// against every signature of the folder (over the file it is named after, else data.bin), and
// the joined ring once more with a threshold of two signers. Keys of every algorithm, version 6
// keys, keyboxes, subkeys, revoked and expired keys, several signatures per file, copies of a
// key in several files.
TEST(Deferral, EveryFixtureVerdictAlike) {
    const std::vector<std::string> folders = {
        NOTARIX_KEYRING_DATA,
        NOTARIX_PUBLISHED_DATA,
        NOTARIX_ALGORITHMS_DATA,
        NOTARIX_POLICY_DATA,
        NOTARIX_V6_DATA,
        std::string(NOTARIX_SIGNERS_DATA) + "/builders",
        std::string(NOTARIX_SIGNERS_DATA) + "/keybox",
        std::string(NOTARIX_SIGNERS_DATA) + "/release",
        std::string(NOTARIX_SIGNERS_DATA) + "/revocation",
    };
    size_t key_files = 0;
    size_t checks = 0;
    for (const std::string &folder : folders) {
        SCOPED_TRACE(folder);
        Library lib;
        const std::vector<std::string> names = files_of(folder);
        std::vector<std::pair<Bytes, Bytes>> signatures;
        std::vector<Bytes> keys;
        std::vector<std::string> key_names;
        const Bytes fallback = std::count(names.begin(), names.end(), "data.bin") != 0
                                   ? read_file(folder + "/data.bin")
                                   : Bytes();
        for (const std::string &name : names) {
            const bool sig = ends_with(name, ".sig") || ends_with(name, ".asc");
            const std::string signed_name = name.substr(0, name.size() - 4);
            if (sig) {
                const bool named = std::count(names.begin(), names.end(), signed_name) != 0;
                signatures.emplace_back(read_file(folder + "/" + name),
                                        named ? read_file(folder + "/" + signed_name) : fallback);
            }
            const bool maybe_keys = sig || ends_with(name, ".pgp") || ends_with(name, ".gpg") ||
                                    ends_with(name, ".kbx") || name == "KEYS";
            if (maybe_keys &&
                run(lib, true, {read_file(folder + "/" + name)}, {})[0] == "loaded 0") {
                keys.push_back(read_file(folder + "/" + name));
                key_names.push_back(name);
            }
        }
        ASSERT_FALSE(keys.empty());
        ASSERT_FALSE(signatures.empty());
        for (size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(key_names[i]);
            alike(lib, {keys[i]}, signatures);
        }
        SCOPED_TRACE("all key files joined");
        alike(lib, keys, signatures);
        alike(lib, keys, signatures, 2);
        key_files += keys.size();
        checks += (keys.size() + 2) * signatures.size();
    }
    EXPECT_GE(key_files, 60u);
    EXPECT_GE(checks, 5000u);
}

// Judged late, a key block comes to what it came to at load: every key of every fixture key
// file, in ring order, with its usage, validity, dates, revocation and marks.
TEST(Deferral, EveryFixtureKeyJudgedAlike) {
    const std::vector<std::string> folders = {NOTARIX_KEYRING_DATA, NOTARIX_PUBLISHED_DATA,
                                              NOTARIX_ALGORITHMS_DATA, NOTARIX_POLICY_DATA,
                                              NOTARIX_V6_DATA};
    const auto keys_of = [](Library &lib, const Bytes &file, bool log, PELLAX_ERROR_CODE *code) {
        PELLAX_CALLBACK_FUNCS funcs = lib.funcs;
        funcs.plt.log_callback = log ? &quiet_log : nullptr;
        ByteStream in(&funcs.plt, file, false);
        PELLAX_LIST *ring = nullptr;
        *code = in.stream == nullptr ? 999 : pellax_load_key(&funcs, in.stream, &ring);
        std::vector<std::string> keys;
        if (ring != nullptr) {
            // Every waiting block judged, as lookups one by one would.
            int left = 0;
            for (PELLAX_LIST_NODE *node = ring->head; node != nullptr;) {
                PELLAX_LIST_NODE *next = node->next;
                while (next != nullptr &&
                       static_cast<PELLAX_PACKET *>(next->data)->pkttype != PKT_PUBLIC_KEY) {
                    next = next->next;
                }
                EXPECT_EQ(judge_deferred_block(&funcs.plt, ring, node, &left), 0u);
                node = next;
            }
        }
        for (PELLAX_PACKET *p : Library::packets(ring)) {
            const PELLAX_PUBLIC_KEY *k = static_cast<const PELLAX_PUBLIC_KEY *>(p->data);
            std::ostringstream line;
            line << p->pkttype;
            if (p->pkttype == PKT_PUBLIC_KEY || p->pkttype == PKT_PUBLIC_SUBKEY) {
                line << " " << to_hex(k->fingerprint, k->fingerprint_len) << " usage "
                     << int(k->key_usage) << " valid " << k->is_valid << " expires "
                     << k->expire_time << "/" << k->has_expired << " revoked " << k->is_revoked
                     << "@" << k->revoked_at << "/" << int(k->revocation_reason) << " unsupported "
                     << int(k->unsupported) << " weak " << int(k->weak) << " selfsig "
                     << k->selfsig_time << " waits " << (k->deferred != nullptr);
            }
            keys.push_back(line.str());
        }
        pellax_free_keyring(&funcs.plt, ring);
        return keys;
    };
    size_t files = 0;
    for (const std::string &folder : folders) {
        for (const std::string &name : files_of(folder)) {
            SCOPED_TRACE(folder + "/" + name);
            Library lib;
            const Bytes file = read_file(folder + "/" + name);
            PELLAX_ERROR_CODE at_load = 0;
            PELLAX_ERROR_CODE late = 0;
            const std::vector<std::string> judged = keys_of(lib, file, true, &at_load);
            EXPECT_EQ(keys_of(lib, file, false, &late), judged);
            EXPECT_EQ(late, at_load);
            files += judged.empty() ? 0 : 1;
        }
    }
    EXPECT_GE(files, 60u);
}

// Copies of the crafted key: with a bad self-signature, one that may only certify, a revoked one.
Block bad_copy() {
    Block b;
    b.corrupt = true;
    return b;
}
Block certify_only() {
    Block b;
    b.flags = 0x01;
    return b;
}
Block revoked_copy() {
    Block b;
    b.revoked = true;
    return b;
}

const Bytes kData = {'s', 'i', 'g', 'n', 'e', 'd'};

// Another key before the crafted one, so that a file loads whatever becomes of the crafted key,
// and the crafted key's block waits for the signature when nothing is logged.
Bytes other_key(uint32_t created = kKeyTime - 1000) {
    Block b;
    b.created = created;
    b.certified = created + 10;
    return block(b);
}

bool says(const std::string &verdict, int cause) {
    return verdict.find(std::string(" ") + pellax_cause_name(cause) + " ") != std::string::npos;
}

// The first key of a key id that judging removes or that may not sign gives way to a later one
// of the same id, in ring order; a revoked first copy decides as it did at load.
TEST(Deferral, UnfitCopyBeforeAFitOneWithTheSameKeyId) {
    Library lib;
    const Bytes sig = document_sig(kData, kKeyTime);
    std::vector<Bytes> many_bad(50, block(bad_copy()));
    const struct {
        const char *name;
        Bytes keys;
        int cause;
    } cases[] = {
        {"a bad self-signature, then the key", concat({other_key(), block(bad_copy()), block({})}),
         PELLAX_CAUSE_NONE},
        {"a copy that may not sign, then the key",
         concat({other_key(), block(certify_only()), block({})}), PELLAX_CAUSE_NONE},
        {"a revoked copy, then the key", concat({other_key(), block(revoked_copy()), block({})}),
         PELLAX_CAUSE_KEY_REVOKED},
        {"the key, then a revoked copy", concat({other_key(), block({}), block(revoked_copy())}),
         PELLAX_CAUSE_NONE},
        {"50 bad copies, then the key", concat({other_key(), concat(many_bad), block({})}),
         PELLAX_CAUSE_NONE},
        {"only a bad copy", concat({other_key(), block(bad_copy())}), PELLAX_CAUSE_NO_KEY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> said = alike(lib, {c.keys}, {{sig, kData}, {sig, kData}});
        EXPECT_EQ(said[0], "loaded 0");
        EXPECT_TRUE(says(said[1], c.cause)) << said[1];
    }
    // Without a log callback only the first block is judged at load; the crafted key's waits.
    PELLAX_CALLBACK_FUNCS quiet = lib.funcs;
    quiet.plt.log_callback = nullptr;
    ByteStream in(&quiet.plt, concat({other_key(), block({})}));
    PELLAX_LIST *ring = nullptr;
    ASSERT_EQ(pellax_load_key(&quiet, in.stream, &ring), 0u);
    std::vector<bool> waits;
    for (PELLAX_PACKET *p : Library::packets(ring)) {
        if (p->pkttype == PKT_PUBLIC_KEY) {
            waits.push_back(static_cast<PELLAX_PUBLIC_KEY *>(p->data)->deferred != nullptr);
        }
    }
    EXPECT_EQ(waits, (std::vector<bool>{false, true}));
    pellax_free_keyring(&quiet.plt, ring);
}

// A key file without a usable key is refused at load as before, first or further, whatever the
// reason its keys are unfit; a further one leaves the key ring as it was.
TEST(Deferral, FileWithoutAUsableKey) {
    Library lib;
    const Bytes sig = document_sig(kData, kKeyTime);
    Block future;
    future.created = kFixtureNow + 1000;
    future.certified = kFixtureNow + 1010;
    const struct {
        const char *name;
        Bytes keys;
    } cases[] = {
        {"a bad self-signature", block(bad_copy())},
        {"three bad ones", concat({block(bad_copy()), block(bad_copy()), block(bad_copy())})},
        {"a key that may not sign and a bad one",
         concat({block(certify_only()), block(bad_copy())})},
        {"a key made after now", block(future)},
        {"a marker packet only", Bytes{0xA8, 0x03, 'P', 'G', 'P'}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(alike(lib, {c.keys}, {{sig, kData}})[0], "loaded 123");
        const std::vector<std::string> said = alike(lib, {block({}), c.keys}, {{sig, kData}});
        EXPECT_EQ(said[0], "loaded 0 123");
        EXPECT_TRUE(says(said[1], PELLAX_CAUSE_NONE)) << said[1];
    }
}

// A key in two key files (and twice in one): the copies are judged when the second file is
// added, where they were judged at load before; a revocation in either copy counts, the copy
// with the newer self-signature gives usage and expiry, and a copy that judging removes takes
// no part.
TEST(Deferral, CopiesOfAKeyJudgedWhenTheyJoin) {
    Library lib;
    const Bytes sig = document_sig(kData, kKeyTime);
    Block plain;
    Block newer_expiring;  // expired 50 s after it was made, before it signed
    newer_expiring.certified = kKeyTime + 20;
    newer_expiring.key_expire = 50;
    Block older_expiring = newer_expiring;
    older_expiring.certified = kKeyTime + 5;
    Block newer_certify_only = certify_only();  // removed at judging: it may not sign
    newer_certify_only.certified = kKeyTime + 20;
    const Bytes first = other_key(kKeyTime - 1000);
    const Bytes second = other_key(kKeyTime - 2000);
    const struct {
        const char *name;
        Block ring;
        Block added;
        int cause;
    } cases[] = {
        {"the added copy is newer and expired", plain, newer_expiring, PELLAX_CAUSE_KEY_EXPIRED},
        {"the ring's copy is newer and expired", newer_expiring, plain, PELLAX_CAUSE_KEY_EXPIRED},
        {"the added copy is older and expired", plain, older_expiring, PELLAX_CAUSE_NONE},
        {"the added copy is revoked", plain, revoked_copy(), PELLAX_CAUSE_KEY_REVOKED},
        {"the ring's copy is revoked", revoked_copy(), plain, PELLAX_CAUSE_KEY_REVOKED},
        {"the ring's copy is bad", bad_copy(), plain, PELLAX_CAUSE_NONE},
        {"the added copy is bad", plain, bad_copy(), PELLAX_CAUSE_NONE},
        {"the added copy is newer but removed", plain, newer_certify_only, PELLAX_CAUSE_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes ring_file = concat({first, block(c.ring)});
        const Bytes added_file = concat({second, block(c.added)});
        const std::vector<std::string> said =
            alike(lib, {ring_file, added_file}, {{sig, kData}, {sig, kData}});
        EXPECT_EQ(said[0], "loaded 0 0");
        EXPECT_TRUE(says(said[1], c.cause)) << said[1];
        // Both copies in one further file.
        const std::vector<std::string> one_file =
            alike(lib, {first, concat({second, block(c.ring), block(c.added)})}, {{sig, kData}});
        EXPECT_TRUE(says(one_file[1], c.cause)) << one_file[1];
    }
}

// A block judged late is judged with the clock and the callback table of its load: a key made
// after the load's now stays out although the clock has passed it since, and a key whose
// algorithm had no provider slots at load is still not supported after they were registered.
TEST(Deferral, JudgedWithTheClockAndTableOfTheLoad) {
    Block later;
    later.created = kKeyTime + 50;
    later.certified = kKeyTime + 60;
    const Bytes sig = document_sig(kData, later.created, kKeyTime + 100);
    std::vector<std::string> verdicts;
    for (bool log : {true, false}) {
        Library lib;
        Ring ring(lib, log);
        lib.host.clock = kKeyTime + 5;
        ASSERT_EQ(ring.add(concat({other_key(), block(later)})), 0u);
        lib.host.clock = kFixtureNow;
        verdicts.push_back(ring.verify(sig, kData));
    }
    EXPECT_EQ(verdicts[0], verdicts[1]);
    EXPECT_TRUE(says(verdicts[1], PELLAX_CAUSE_NO_KEY)) << verdicts[1];

    verdicts.clear();
    for (bool log : {true, false}) {
        Library lib;
        PELLAX_CALLBACK_FUNCS rsa_only = lib.funcs;
        rsa_only.plt.log_callback = log ? &quiet_log : nullptr;
        rsa_only.crypto_pk_ctx_create = nullptr;
        rsa_only.crypto_pk_init = nullptr;
        rsa_only.crypto_pk_update = nullptr;
        rsa_only.crypto_pk_final = nullptr;
        rsa_only.crypto_pk_ctx_destory = nullptr;
        PELLAX_LIST *ring = nullptr;
        {
            ByteStream in(&lib.funcs.plt, fixture("mixed.pgp"));
            ASSERT_EQ(pellax_load_key(&rsa_only, in.stream, &ring), 0u);
        }
        for (const char *name : {"data.dsa-sha256.sig", "data.eddsa-sha256.sig"}) {
            ByteStream sig_in(&lib.funcs.plt, fixture(name));
            ByteStream data_in(&lib.funcs.plt, fixture("data.bin"));
            PELLAX_VERDICT verdict{};
            verdict.size = sizeof verdict;
            const PELLAX_ERROR_CODE code = pellax_vrf_verify_detach_signature_internal(
                &lib.funcs, data_in.stream, sig_in.stream, ring, nullptr, &verdict);
            verdicts.push_back(summary(code, verdict));
        }
        pellax_free_keyring(&lib.funcs.plt, ring);
    }
    ASSERT_EQ(verdicts.size(), 4u);
    EXPECT_EQ(verdicts[0], verdicts[2]);
    EXPECT_EQ(verdicts[1], verdicts[3]);
    EXPECT_TRUE(says(verdicts[2], PELLAX_CAUSE_UNSUPPORTED)) << verdicts[2];
    EXPECT_TRUE(says(verdicts[3], PELLAX_CAUSE_UNSUPPORTED)) << verdicts[3];
}

// A log callback registered after a quiet load receives the verification's lines but none of
// the judging: nothing was written of it at load, and nothing is now.
TEST(Deferral, ALaterLogCallbackReceivesNoJudging) {
    Library lib;
    PELLAX_CALLBACK_FUNCS quiet = lib.funcs;
    quiet.plt.log_callback = nullptr;
    PELLAX_LIST *ring = nullptr;
    {
        ByteStream in(&lib.funcs.plt, concat({other_key(), block(bad_copy()), block({})}));
        ASSERT_EQ(pellax_load_key(&quiet, in.stream, &ring), 0u);
    }
    lib.host.logs.clear();
    ByteStream sig_in(&lib.funcs.plt, document_sig(kData, kKeyTime));
    ByteStream data_in(&lib.funcs.plt, kData);
    PELLAX_VERDICT verdict{};
    verdict.size = sizeof verdict;
    EXPECT_EQ(pellax_vrf_verify_detach_signature_internal(&lib.funcs, data_in.stream, sig_in.stream,
                                                          ring, nullptr, &verdict),
              0u);
    EXPECT_EQ(verdict.result, 1);
    pellax_free_keyring(&lib.funcs.plt, ring);
    EXPECT_TRUE(lib.logged("Verify detached signature true."));
    for (const LogLine &line : lib.host.logs) {
        EXPECT_EQ(line.message.find("left out"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("Check public key"), std::string::npos) << line.message;
    }
}

// A 25-octet signature of the document class naming the crafted key, its value one bit: kept
// in the key's block after a subkey, where judging passes over it without checking it.
Bytes tiny_document_signature() {
    uint32_t id[2] = {0, 0};
    signer().keyid(kKeyTime, id);
    Bytes body = {4, 0x00, 1, 8, 0, 10, 9, 16};
    for (uint32_t word : id) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            body.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    body.insert(body.end(), {0, 0, 0xAB, 0xCD, 0, 1, 1});
    return packet(PKT_SIGNATURE, body);
}

// Waiting blocks hold what they hold within their budget: past it, blocks are judged as they
// complete, so a key file of 16 blocks of 2 MB each needs no more memory to load than one of 8,
// and not much more than the budget and one block.
TEST(Deferral, WaitingBlocksKeepToTheirBudget) {
    const Bytes one = concat({block({}), signer().key_packet(kKeyTime + 1, PKT_PUBLIC_SUBKEY),
                              concat(std::vector<Bytes>(2000, tiny_document_signature()))});
    unsigned long long peak[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const size_t blocks = i == 0 ? 8 : 16;
        Library lib;
        PELLAX_CALLBACK_FUNCS quiet = lib.funcs;
        quiet.plt.log_callback = nullptr;
        PELLAX_LIST *ring = nullptr;
        {
            ByteStream in(&lib.funcs.plt, concat(std::vector<Bytes>(blocks, one)));
            lib.host.peak_bytes = lib.host.live_bytes;
            const unsigned long long base = lib.host.live_bytes;
            ASSERT_EQ(pellax_load_key(&quiet, in.stream, &ring), 0u);
            peak[i] = lib.host.peak_bytes - base;
        }
        {
            ByteStream sig_in(&lib.funcs.plt, document_sig(kData, kKeyTime));
            ByteStream data_in(&lib.funcs.plt, kData);
            PELLAX_VERDICT verdict{};
            verdict.size = sizeof verdict;
            EXPECT_EQ(pellax_vrf_verify_detach_signature_internal(
                          &quiet, data_in.stream, sig_in.stream, ring, nullptr, &verdict),
                      0u);
            EXPECT_EQ(verdict.result, 1);
        }
        pellax_free_keyring(&lib.funcs.plt, ring);
        EXPECT_EQ(lib.host.live_blocks, 0);
    }
    EXPECT_LT(peak[1], PELLAX_DEFERRED_BUDGET + PELLAX_KEY_BLOCK_BUDGET);
    EXPECT_LT(peak[1], peak[0] + (256u << 10));
}

// Memory failing at each allocation in turn, while a quiet load reads the blocks or while a
// verification judges the one it needs: a clear code or the verdict, never a crash or a leak.
// A block whose judging failed is gone, so the next verification finds the key or no key,
// never a half-judged one.
TEST(Deferral, MemoryFailingWhileABlockIsJudgedLate) {
    Library lib;
    PELLAX_CALLBACK_FUNCS quiet = lib.funcs;
    quiet.plt.log_callback = nullptr;
    const Bytes keys = concat({other_key(), block(bad_copy()), block({})});
    const Bytes sig = document_sig(kData, kKeyTime);
    // The library's work with the n-th allocation from now on failing (none: 0); whether one
    // failed. Its streams are made before.
    const auto failing_at = [&](long n, const std::function<void()> &work) {
        lib.host.malloc_failed = false;
        lib.host.fail_malloc_at = n != 0 ? lib.host.malloc_calls + n : 0;
        lib.host.fail_sticky = true;
        work();
        lib.host.fail_malloc_at = 0;
        return lib.host.malloc_failed;
    };
    const auto verify = [&](PELLAX_LIST *ring, PELLAX_VERDICT *verdict, long n = 0) {
        ByteStream sig_in(&lib.funcs.plt, sig);
        ByteStream data_in(&lib.funcs.plt, kData);
        *verdict = PELLAX_VERDICT{};
        verdict->size = sizeof *verdict;
        PELLAX_ERROR_CODE code = 0;
        const bool failed = failing_at(n, [&] {
            code = pellax_vrf_verify_detach_signature_internal(
                &quiet, data_in.stream, sig_in.stream, ring, nullptr, verdict);
        });
        return std::make_pair(code, failed);
    };
    const auto load = [&](PELLAX_LIST **ring, long n = 0) {
        ByteStream in(&lib.funcs.plt, keys);
        PELLAX_ERROR_CODE code = 0;
        const bool failed = failing_at(n, [&] { code = pellax_load_key(&quiet, in.stream, ring); });
        return std::make_pair(code, failed);
    };
    const long live = lib.host.live_blocks;
    int failed_loads = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        PELLAX_LIST *ring = nullptr;
        const auto [code, failed] = load(&ring, n);
        if (!failed) {
            EXPECT_EQ(code, 0u);
            pellax_free_keyring(&lib.funcs.plt, ring);
            break;
        }
        EXPECT_NE(code, 0u);
        EXPECT_EQ(ring, nullptr);
        EXPECT_EQ(lib.host.live_blocks, live);
        ++failed_loads;
    }
    int failed_checks = 0;
    int gone = 0;  // the key's block was being judged when memory failed
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        PELLAX_LIST *ring = nullptr;
        ASSERT_EQ(load(&ring).first, 0u);
        PELLAX_VERDICT verdict{};
        const auto [code, failed] = verify(ring, &verdict, n);
        EXPECT_TRUE(code != 0 || verdict.result == 1) << summary(code, verdict);
        ASSERT_EQ(verify(ring, &verdict).first, 0u);
        EXPECT_TRUE(verdict.result == 1 || verdict.cause == PELLAX_CAUSE_NO_KEY)
            << summary(0, verdict);
        gone += verdict.cause == PELLAX_CAUSE_NO_KEY ? 1 : 0;
        pellax_free_keyring(&lib.funcs.plt, ring);
        EXPECT_EQ(lib.host.live_blocks, live);
        if (!failed) {
            break;
        }
        ++failed_checks;
    }
    EXPECT_GT(failed_loads, 10);
    EXPECT_GT(failed_checks, 10);
    EXPECT_GT(gone, 0);
}

}  // namespace
