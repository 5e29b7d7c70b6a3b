/*
 * Looks up OpenPGP hash and public-key algorithms by number, or hashes by name, in fixed tables;
 * each search is a linear scan that returns null when nothing matches.
 */
#include "algorithm_names.h"

#include "pellax_packet.h"

// The scans stop at the entry whose name is null, so it must stay last; entries with computed 0
// can be named and sized but not computed.
const PELLAX_HASH_INFO pellax_hashes[] = {
    {PELLAX_HASH_MD5, "MD5", 16, 1},
    {PELLAX_HASH_SHA1, "SHA1", 20, 1},
    {3, "RIPEMD160", 20, 0},
    {PELLAX_HASH_SHA256, "SHA256", 32, 1},
    {PELLAX_HASH_SHA384, "SHA384", 48, 1},
    {PELLAX_HASH_SHA512, "SHA512", 64, 1},
    {PELLAX_HASH_SHA224, "SHA224", 28, 1},
    {12, "SHA3-256", 32, 0},
    {14, "SHA3-512", 64, 0},
    {0, nullptr, 0, 0},
};

namespace {

struct KeyAlgorithmName {
    int number;
    const char *name;
};
// Several numbers share one name: 1, 2 and 3 all give "RSA".
constexpr KeyAlgorithmName kKeyAlgorithms[] = {
    {1, "RSA"},    {2, "RSA"},    {3, "RSA"},     {16, "Elgamal"}, {17, "DSA"},     {18, "ECDH"},
    {19, "ECDSA"}, {22, "EdDSA"}, {25, "X25519"}, {26, "X448"},    {27, "Ed25519"}, {28, "Ed448"},
};

}  // namespace

const PELLAX_HASH_INFO *pellax_hash_info(int number) {
    for (const PELLAX_HASH_INFO *hash = pellax_hashes; hash->name != nullptr; ++hash) {
        if (hash->number == number) {
            return hash;
        }
    }
    return nullptr;
}

const PELLAX_HASH_INFO *pellax_hash_by_name(const char *name, PX_ULONG length) {
    for (const PELLAX_HASH_INFO *hash = pellax_hashes; hash->name != nullptr; ++hash) {
        PX_ULONG i = 0;
        // At most length octets of name are read, so it needs no terminator; "SHA2" with length 4
        // stops at i = 4 but fails, because the table name goes on with '5'.
        while (i < length && hash->name[i] != '\0' && hash->name[i] == name[i]) {
            ++i;
        }
        if (i == length && hash->name[i] == '\0') {
            return hash;
        }
    }
    return nullptr;
}

const char *pellax_key_algorithm_name(int number) {
    for (const KeyAlgorithmName &entry : kKeyAlgorithms) {
        if (entry.number == number) {
            return entry.name;
        }
    }
    return nullptr;
}

PX_UINT32 pellax_native_key_octets(int number) {
    return number == PELLAX_PK_ED25519 ? 32 : number == PELLAX_PK_ED448 ? 57 : 0;
}
