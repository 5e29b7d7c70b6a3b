// pellax_load_key over a fuzzed key file, binary, armored or a keybox. Every primary key left in
// the key ring must be fit to verify (valid, unrevoked, unexpired, allowed to sign), and must be
// one of the keys gpg made for the seeds (fuzz/known-keys.txt): a key of any other fingerprint
// would need a self-signature nobody could make, so keeping it means a signature check passed that
// should not have. The one sanctioned way around it, a trust packet that declares a signature
// already verified, switches that check off for the input. The same file read again without a
// log callback, its waiting key blocks judged afterwards, must come to the very same keys.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_host.h"
#include "keyring_defer.h"
#include "pellax_list.h"
#include "pellax_vrf_internal.h"
#include "targets.h"

namespace {

const std::set<std::string> &known_keys() {
    static const std::set<std::string> keys = [] {
        std::set<std::string> read;
        uint8_t *data = nullptr;
        size_t size = 0;
        fuzz::read_file(NOTARIX_FUZZ_DIR "/known-keys.txt", &data, &size);
        std::string line;
        for (size_t i = 0; i <= size; ++i) {
            if (i == size || data[i] == '\n') {
                if (line.size() == 2 * PELLAX_FINGERPRINT_LEN ||
                    line.size() == 2 * PELLAX_FINGERPRINT_MAX) {
                    read.insert(line);
                }
                line.clear();
            } else {
                line += static_cast<char>(data[i]);
            }
        }
        std::free(data);
        fuzz::check(!read.empty(), "no known keys");
        return read;
    }();
    return keys;
}

std::string hex(const PX_BYTE *bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Whether the input holds a trust packet that hands a cached verdict to a signature.
void note_trust(const PELLAX_PACKET &packet, void *user) {
    const PELLAX_TRUST *trust = static_cast<const PELLAX_TRUST *>(packet.data);
    if (packet.pkttype == PKT_RING_TRUST && trust != nullptr && (trust->cache_flags & 1) != 0) {
        *static_cast<bool *>(user) = true;
    }
}

bool may_sign(const PELLAX_PUBLIC_KEY *key) {
    return key->is_valid == 1 && (key->key_usage & PX_USAGE_SIGN) != 0;
}

// A kept primary key has a valid self-signature and signs itself or through a subkey (one that
// cannot be checked here counts: it stays to name its signatures); expired and revoked keys
// stay (what they signed before counts). A primary key that cannot be checked here stays
// alone, never signing.
void check_keyring(PELLAX_LIST *ring, bool trust_cached) {
    const PELLAX_PUBLIC_KEY *primary = nullptr;
    bool signs = false;
    bool followed = false;  // packets after the primary key
    for (const PELLAX_LIST_NODE *node = ring->head;; node = node->next) {
        const PELLAX_PACKET *packet =
            node != nullptr ? static_cast<const PELLAX_PACKET *>(node->data) : nullptr;
        fuzz::check(node == nullptr || (packet != nullptr && packet->data != nullptr),
                    "empty node in the key ring");
        if (node != nullptr && packet->pkttype != PKT_PUBLIC_KEY) {
            followed = true;
        }
        if (node != nullptr && packet->pkttype == PKT_PUBLIC_SUBKEY) {
            const PELLAX_PUBLIC_KEY *subkey = static_cast<const PELLAX_PUBLIC_KEY *>(packet->data);
            fuzz::check(subkey->unsupported == 0 || (subkey->is_valid == 1 && !may_sign(subkey)),
                        "a subkey that cannot be checked here signs, or has no binding");
            signs = signs || may_sign(subkey) || subkey->unsupported == 1;
            continue;
        }
        if (node != nullptr && packet->pkttype != PKT_PUBLIC_KEY) {
            continue;
        }
        fuzz::check(
            primary == nullptr || (primary->unsupported == 1 ? !followed && primary->key_usage == 0
                                                             : primary->is_valid == 1 && signs),
            "an unfit key stayed in the key ring");
        if (node == nullptr) {
            break;
        }
        primary = static_cast<const PELLAX_PUBLIC_KEY *>(packet->data);
        signs = may_sign(primary);
        followed = false;
        if (!trust_cached && primary->unsupported == 0) {
            const std::string fpr = hex(primary->fingerprint, primary->fingerprint_len);
            if (known_keys().count(fpr) == 0) {
                std::fprintf(stderr, "kept key %s\n", fpr.c_str());
                fuzz::fail("a key no seed holds passed its self-signature check");
            }
        }
    }
}

// What the key ring holds, key by key, as verification reads it.
std::string keys_of(const PELLAX_LIST *ring) {
    std::string out;
    for (const PELLAX_LIST_NODE *node = ring != nullptr ? ring->head : nullptr; node != nullptr;
         node = node->next) {
        const PELLAX_PACKET *packet = static_cast<const PELLAX_PACKET *>(node->data);
        out += std::to_string(packet->pkttype);
        if (packet->pkttype == PKT_PUBLIC_KEY || packet->pkttype == PKT_PUBLIC_SUBKEY) {
            const PELLAX_PUBLIC_KEY *k = static_cast<const PELLAX_PUBLIC_KEY *>(packet->data);
            const PX_UINT32 state[] = {
                k->key_usage,    k->is_valid,          k->expire_time,        k->is_revoked,
                k->revoked_at,   k->revocation_reason, k->unsupported,        k->weak,
                k->selfsig_time, k->timestamp,         k->deferred != nullptr};
            out += " " + hex(k->fingerprint, k->fingerprint_len);
            for (PX_UINT32 value : state) {
                out += " " + std::to_string(value);
            }
        }
        out += "\n";
    }
    return out;
}

// The file read without a log callback (its key blocks wait), then every block judged.
void check_deferred(const uint8_t *data, size_t size, PELLAX_ERROR_CODE at_load,
                    const std::string &judged) {
    PELLAX_CALLBACK_FUNCS quiet = fuzz::callbacks();
    quiet.plt.log_callback = nullptr;
    fuzz::MemStream stream(data, size);
    PELLAX_LIST *ring = nullptr;
    const PELLAX_ERROR_CODE rc = pellax_load_key(&quiet, stream.get(), &ring);
    fuzz::check(rc == at_load, "a quiet load ends otherwise");
    if (ring != nullptr) {
        fuzz::check(pellax_keyring_judge_all(&quiet.plt, ring) == PELLAX_OK,
                    "judging waiting blocks failed");
    }
    fuzz::check(keys_of(ring) == judged, "key blocks judged late differ from those judged at load");
    pellax_free_keyring(&quiet.plt, ring);
}

}  // namespace

int fuzz_load_key(const uint8_t *data, size_t size) {
    (void)known_keys();
    fuzz::begin_input();
    const PELLAX_PLT_FUNCS *plt = fuzz::plt();
    {
        fuzz::MemStream stream(data, size);
        PELLAX_LIST *ring = nullptr;
        const PELLAX_ERROR_CODE rc = pellax_load_key(&fuzz::callbacks(), stream.get(), &ring);
        if (rc == PELLAX_OK && ring != nullptr) {
            bool trust_cached = false;
            fuzz::each_packet(data, size, note_trust, &trust_cached, true);
            check_keyring(ring, trust_cached);
        }
        fuzz::check(rc == PELLAX_OK || ring == nullptr, "a key ring with a failure code");
        const std::string judged = keys_of(ring);
        pellax_free_keyring(plt, ring);
        check_deferred(data, size, rc, judged);
    }
    fuzz::end_input();
    return 0;
}
