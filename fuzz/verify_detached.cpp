// Detached verification of a fuzzed signature file over fixed signed files, each against its
// fixed key ring, loaded once: tests/data/keyring's data.bin (5000 bytes) against three RSA keys,
// a DSA and an EdDSA key (multi.pgp, mixed.pgp), and tests/data/algorithms' data.bin (4000
// bytes) against every signing algorithm's keys (all.pgp), and tests/data/v6's data.bin against
// its mixed key file of version 4 and version 6 keys (mixed.pgp).
// A good verdict must come with code 0 and the fingerprint of a key in that ring, and the
// signature must be one gpg made: its hashed part (class, algorithms, hashed subpackets) and
// its values must equal those of a seed signature over the same file (for the algorithms, the
// signatures cases.txt passes). Anything else would be a signature nobody could make, verified
// good.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "pellax_list.h"
#include "pellax_vrf_internal.h"
#include "targets.h"

namespace {

using Signed = std::vector<uint8_t>;

struct Fixture {
    uint8_t *data = nullptr;
    size_t size = 0;
    PELLAX_LIST *ring = nullptr;
    std::set<Signed> made;  // what gpg signed: hashed part and value of every seed signature
};

// The octets a verdict depends on: class, algorithms, hashed area, and the signature integer
// without leading zero octets.
Signed signed_part(const PELLAX_SIGNATURE &sig) {
    Signed s = {sig.version, sig.signature_class, sig.key_algorithm, sig.hash_algorithm};
    s.insert(s.end(), sig.salt, sig.salt + sig.salt_len);
    if (sig.hashed_area != nullptr) {
        const size_t n = sig.hashed_area->length;
        s.push_back(static_cast<uint8_t>(n >> 8));
        s.push_back(static_cast<uint8_t>(n));
        s.insert(s.end(), sig.hashed_area->octets, sig.hashed_area->octets + n);
    }
    for (const PELLAX_BIGINT &v : sig.signature_value) {
        size_t skip = 0;
        while (skip < v.len && v.data[skip] == 0) {
            ++skip;
        }
        s.push_back(static_cast<uint8_t>((v.len - skip) >> 8));
        s.push_back(static_cast<uint8_t>(v.len - skip));
        s.insert(s.end(), v.data + skip, v.data + v.len);
    }
    return s;
}

void collect(const PELLAX_PACKET &packet, void *user) {
    if (packet.pkttype == PKT_SIGNATURE && packet.data != nullptr) {
        static_cast<std::set<Signed> *>(user)->insert(
            signed_part(*static_cast<const PELLAX_SIGNATURE *>(packet.data)));
    }
}

// Every signature packet of a signature file, as the verifier reads it.
void every_signature(const PELLAX_PACKET &packet, void *user) {
    if (packet.pkttype == PKT_SIGNATURE && packet.data != nullptr) {
        static_cast<std::vector<Signed> *>(user)->push_back(
            signed_part(*static_cast<const PELLAX_SIGNATURE *>(packet.data)));
    }
}

std::vector<uint8_t> read_all(const std::string &path) {
    uint8_t *octets = nullptr;
    size_t size = 0;
    fuzz::read_file(path.c_str(), &octets, &size);
    std::vector<uint8_t> out(octets, octets + size);
    std::free(octets);
    return out;
}

Fixture make_fixture(const std::string &dir, const std::vector<std::string> &key_files,
                     const std::vector<std::string> &seeds) {
    Fixture f;
    fuzz::read_file((dir + "/data.bin").c_str(), &f.data, &f.size);
    std::vector<uint8_t> ring_octets;
    for (const std::string &name : key_files) {
        const std::vector<uint8_t> keys = read_all(dir + "/" + name);
        ring_octets.insert(ring_octets.end(), keys.begin(), keys.end());
    }
    fuzz::MemStream stream(ring_octets.data(), ring_octets.size());
    fuzz::check(pellax_load_key(&fuzz::callbacks(), stream.get(), &f.ring) == PELLAX_OK &&
                    f.ring != nullptr,
                "fixed key ring did not load");
    for (const std::string &name : seeds) {
        std::vector<uint8_t> sig = read_all(dir + "/" + name);
        fuzz::each_packet(sig.data(), sig.size(), collect, &f.made);
    }
    fuzz::check(!f.made.empty(), "seed signatures not read");
    return f;
}

// The signatures over data.bin that a folder's cases pass (but those by the keys of skip_keys,
// which the fixture's key ring does not hold).
std::vector<std::string> passing_cases(const std::string &folder,
                                       const std::string &skip_keys = "") {
    std::ifstream in(NOTARIX_FUZZ_DATA "/" + folder + "/cases.txt");
    std::vector<std::string> out;
    std::string name, sig, data, keys, gpgv, status, verdict, cause, fingerprint;
    while (in >> name >> sig >> data >> keys >> gpgv >> status >> verdict >> cause >> fingerprint) {
        if (data == "data.bin" && verdict == "PASS" &&
            (skip_keys.empty() || keys.rfind(skip_keys, 0) != 0)) {
            out.push_back(sig);
        }
    }
    return out;
}

// Static storage keeps the fixtures' blocks reachable to the end (no leak reported for them).
constexpr size_t kFixtures = 3;
const Fixture *fixtures() {
    static const Fixture all[kFixtures] = {
        make_fixture(
            NOTARIX_FUZZ_DATA "/keyring", {"multi.pgp", "mixed.pgp"},
            {"data.rsa2048-sha1.sig", "data.rsa2048-sha224.sig", "data.rsa2048-sha256.sig",
             "data.rsa2048-sha384.sig", "data.rsa2048-sha512.sig", "data.rsa2048-sha256.asc",
             "data.rsa3072-sha256.sig", "data.rsa4096-sha256.sig", "data.two.sig",
             "data.dsa-sha256.sig", "data.eddsa-sha256.sig"}),
        make_fixture(NOTARIX_FUZZ_DATA "/algorithms", {"all.pgp"}, passing_cases("algorithms")),
        make_fixture(NOTARIX_FUZZ_DATA "/v6", {"mixed.pgp"}, passing_cases("v6", "rfc9580")),
    };
    return all;
}

// One verification against one fixture, with the checks every verdict must pass.
void verify_against(const Fixture &fx, const uint8_t *data, size_t size) {
    fuzz::MemStream source(fx.data, fx.size);
    fuzz::MemStream signature(data, size);
    PELLAX_VERDICT found{};
    found.size = sizeof found;
    found.result = 7;
    const PELLAX_ERROR_CODE rc = pellax_vrf_verify_detach_signature_internal(
        &fuzz::callbacks(), source.get(), signature.get(), fx.ring, nullptr, &found);
    const int verdict = found.result;
    const PX_BYTE *fingerprint = found.fingerprint;
    fuzz::check(verdict == 0 || verdict == 1, "verdict out of range");
    fuzz::check((verdict == 1) == (found.cause == PELLAX_CAUSE_NONE) || rc != PELLAX_OK,
                "a cause that does not fit the verdict");
    if (verdict == 1) {
        fuzz::check(rc == PELLAX_OK, "a good verdict with a failure code");
        fuzz::check(fingerprint != nullptr && fuzz::in_ring(fx.ring, fingerprint),
                    "a good verdict without the signer's fingerprint");
        // The good one may be any of the file's signatures (the others set aside).
        std::vector<Signed> sigs;
        fuzz::each_packet(data, size, every_signature, &sigs);
        bool made = false;
        for (const Signed &sig : sigs) {
            made = made || fx.made.count(sig) == 1;
        }
        fuzz::check(made, "a signature gpg never made verified good");
    } else {
        fuzz::check(fingerprint == nullptr, "a fingerprint without a good verdict");
    }
}

}  // namespace

int fuzz_verify_detached(const uint8_t *data, size_t size) {
    const Fixture *all = fixtures();
    fuzz::begin_input();
    for (size_t i = 0; i < kFixtures; ++i) {
        verify_against(all[i], data, size);
    }
    fuzz::end_input();
    return 0;
}
