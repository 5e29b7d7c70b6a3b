/*
 * Supports the key-ring tests by loading fixture files, splitting and building OpenPGP packets,
 * and signing crafted version 4 signatures with an RSA key read from PEM through OpenSSL. Signer
 * keeps the key's modulus and exponent as big-endian magnitudes. key_body frames them as MPIs, and
 * fingerprint and keyid are derived from that body. sign builds the subpacket areas and trailer,
 * hashes them after the caller's material, and wraps the RSA value in a new-format packet. Library
 * sets the host clock, installs the host, registers the callback sets, and copies the kit table.
 * FrontDoor makes one verify context through the front-end table, and free_context releases it.
 */
#include "keyring_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "openssl_callback.h"
#include "pellax_crypto.h"

// Prefixes name with the NOTARIX_KEYRING_DATA directory and a slash; the file's existence is not
// checked until read_file runs.
std::string fixture_path(const std::string &name) {
    return std::string(NOTARIX_KEYRING_DATA) + "/" + name;
}

Bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing fixture " + path);
    }
    // Reads the whole file as raw octets in binary mode. Only a failure to open throws.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes fixture(const std::string &name) {
    return read_file(fixture_path(name));
}

std::string to_hex(const uint8_t *data, size_t len) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        // High nibble first, in upper case: 0x3A gives "3A", and zero length gives an empty
        // string.
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Walks the buffer packet by packet, accepting both header formats. Each RawPacket keeps the full
// packet in raw and the body alone in body. Header octets are read with at(), so a header cut
// short throws std::out_of_range.
std::vector<RawPacket> split_packets(const Bytes &d) {
    std::vector<RawPacket> out;
    size_t i = 0;
    while (i < d.size()) {
        const uint8_t ctb = d.at(i);
        int type = 0;
        size_t header = 0;
        size_t length = 0;
        // New format, marked by the 0x40 bit. The type is the low six bits. The first length octet
        // picks a one-, two- or five-octet length.
        if ((ctb & 0x40) != 0) {
            type = ctb & 0x3F;
            const uint8_t c = d.at(i + 1);
            if (c < 192) {
                header = 2;
                length = c;
            } else if (c < 224) {
                header = 3;
                // Two-octet length, for example c = 200 followed by 0x10: ((200-192)<<8) + 16 +
                // 192 = 2256.
                length = ((c - 192u) << 8) + d.at(i + 2) + 192u;
            } else {
                header = 6;
                length = (size_t(d.at(i + 2)) << 24) | (size_t(d.at(i + 3)) << 16) |
                         (size_t(d.at(i + 4)) << 8) | d.at(i + 5);
            }
        } else {
            type = (ctb >> 2) & 0x0F;
            // Old format: the low two bits 0, 1 and 2 give 1, 2 and 4 big-endian length octets.
            const int octets = 1 << (ctb & 3);
            header = 1 + octets;
            for (int k = 0; k < octets; ++k) {
                length = (length << 8) | d.at(i + 1 + k);
            }
        }
        RawPacket p;
        p.type = type;
        p.raw.assign(d.begin() + i, d.begin() + i + header + length);
        p.body.assign(d.begin() + i + header, d.begin() + i + header + length);
        out.push_back(p);
        i += header + length;
    }
    return out;
}

Bytes packet(int type, const Bytes &body) {
    // Always writes a new-format header (0xC0 | type). For this the type must fit in six bits.
    Bytes out{static_cast<uint8_t>(0xC0 | type)};
    const size_t n = body.size();
    if (n < 192) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 8384) {
        out.push_back(static_cast<uint8_t>(((n - 192) >> 8) + 192));
        out.push_back(static_cast<uint8_t>((n - 192) & 0xFF));
    } else {
        // 255 marks the five-octet form, followed by the length as four big-endian octets.
        out.push_back(255);
        for (int s = 24; s >= 0; s -= 8) {
            out.push_back(static_cast<uint8_t>(n >> s));
        }
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes concat(const std::vector<Bytes> &parts) {
    size_t total = 0;
    for (const Bytes &p : parts) {
        total += p.size();
    }
    Bytes out;
    // Reserves the summed size first, so the inserts that follow do not regrow the buffer.
    out.reserve(total);
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

namespace {

void put32(Bytes &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back(static_cast<uint8_t>(v >> s));
    }
}

// Encodes an OpenPGP MPI: a two-octet bit count, then the magnitude without leading zero octets.
// For {00 01 00}, start is 1, bits start at 16 and drop 7 for the top octet 0x01, giving 00 09 01
// 00. An empty or all-zero input gives 00 00 alone.
Bytes mpi(const Bytes &magnitude) {
    size_t start = 0;
    while (start < magnitude.size() && magnitude[start] == 0) {
        ++start;
    }
    Bytes out;
    size_t bits = (magnitude.size() - start) * 8;
    if (start < magnitude.size()) {
        for (uint8_t top = magnitude[start]; (top & 0x80) == 0; top <<= 1) {
            --bits;
        }
    }
    out.push_back(static_cast<uint8_t>(bits >> 8));
    out.push_back(static_cast<uint8_t>(bits));
    out.insert(out.end(), magnitude.begin() + start, magnitude.end());
    return out;
}

Bytes bn_bytes(EVP_PKEY *pkey, const char *name) {
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &bn) != 1) {
        throw std::runtime_error("RSA parameter");
    }
    // BN_bn2bin writes BN_num_bytes octets big-endian with no leading zeros, which is the form mpi
    // expects.
    Bytes out(BN_num_bytes(bn));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// Maps OpenPGP hash algorithm numbers to OpenSSL digests. Any other number gives nullptr.
const EVP_MD *md_of(uint8_t hash) {
    switch (hash) {
        case 1:
            return EVP_md5();
        case 2:
            return EVP_sha1();
        case 8:
            return EVP_sha256();
        case 9:
            return EVP_sha384();
        case 10:
            return EVP_sha512();
        case 11:
            return EVP_sha224();
        default:
            return nullptr;
    }
}

Bytes digest(const EVP_MD *md, const Bytes &data) {
    // Sized to the largest digest, then trimmed to the length EVP_Digest reports.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr);
    out.resize(len);
    return out;
}

void subpacket(Bytes &area, uint8_t type, const Bytes &data) {
    // One-octet subpacket length counting the type octet plus data, so it fits only data under 255
    // octets.
    area.push_back(static_cast<uint8_t>(data.size() + 1));
    area.push_back(type);
    area.insert(area.end(), data.begin(), data.end());
}

Bytes u32_bytes(uint32_t v) {
    Bytes out;
    put32(out, v);
    return out;
}

}  // namespace

Signer::Signer(const std::string &pem_path) : pkey_(nullptr) {
    FILE *f = std::fopen(pem_path.c_str(), "rb");
    if (f == nullptr) {
        throw std::runtime_error("missing " + pem_path);
    }
    // No password callback is given, so the PEM key is read as is. The file is closed before the
    // result is checked, so it is closed on both paths.
    EVP_PKEY *pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (pkey == nullptr) {
        throw std::runtime_error("bad PEM " + pem_path);
    }
    pkey_ = pkey;
    // Modulus and exponent are cached as magnitudes for key_body. claim_exponent may later replace
    // e_ while the signing key stays the same.
    n_ = bn_bytes(pkey, OSSL_PKEY_PARAM_RSA_N);
    e_ = bn_bytes(pkey, OSSL_PKEY_PARAM_RSA_E);
}

Signer::~Signer() {
    EVP_PKEY_free(static_cast<EVP_PKEY *>(pkey_));
}

Bytes Signer::key_body(uint32_t created) const {
    // Version 4, four-octet creation time, algorithm 1 (RSA), then the MPIs of n_ and e_.
    Bytes body{4};
    put32(body, created);
    body.push_back(1);
    const Bytes n = mpi(n_);
    const Bytes e = mpi(e_);
    body.insert(body.end(), n.begin(), n.end());
    body.insert(body.end(), e.begin(), e.end());
    return body;
}

Bytes subpacket_bytes(uint8_t type, const Bytes &data, bool critical) {
    Bytes out;
    subpacket(out, static_cast<uint8_t>(critical ? type | 0x80 : type), data);
    return out;
}

Bytes Signer::fingerprint(uint32_t created) const {
    // SHA-1 over the 0x99-framed key body. It changes with the creation time and with any claimed
    // exponent.
    return digest(EVP_sha1(), key_material(key_body(created)));
}

void Signer::keyid(uint32_t created, uint32_t id[2]) const {
    const Bytes fp = fingerprint(created);
    // The key id is the last eight octets of the 20-octet fingerprint: octets 12..15 are the high
    // word and 16..19 the low word.
    id[0] = (uint32_t(fp[12]) << 24) | (uint32_t(fp[13]) << 16) | (uint32_t(fp[14]) << 8) | fp[15];
    id[1] = (uint32_t(fp[16]) << 24) | (uint32_t(fp[17]) << 16) | (uint32_t(fp[18]) << 8) | fp[19];
}

Bytes Signer::key_material(const Bytes &key_body) {
    // Sized once and filled in place: an insert after the three-octet head makes GCC 12 at -O3
    // see a copy out of that head's bounds on its grow path.
    Bytes out(3 + key_body.size());
    out[0] = 0x99;
    out[1] = static_cast<uint8_t>(key_body.size() >> 8);
    out[2] = static_cast<uint8_t>(key_body.size());
    std::copy(key_body.begin(), key_body.end(), out.begin() + 3);
    return out;
}

Bytes Signer::uid_material(const std::string &uid) {
    // 0xB4, a four-octet big-endian length, then the user id octets, which is the framing user-id
    // certifications hash.
    Bytes out{0xB4};
    put32(out, static_cast<uint32_t>(uid.size()));
    out.insert(out.end(), uid.begin(), uid.end());
    return out;
}

Bytes Signer::sign(const Bytes &material, const SigFields &fields, uint32_t key_created) const {
    Bytes hashed;
    // Hashed subpackets go in the fixed order creation (2), signature expiry (3), key expiry (9),
    // key flags (27), then the caller's extras. A negative field leaves its subpacket out.
    if (fields.created >= 0) {
        subpacket(hashed, 2, u32_bytes(static_cast<uint32_t>(fields.created)));
    }
    if (fields.sig_expire >= 0) {
        subpacket(hashed, 3, u32_bytes(static_cast<uint32_t>(fields.sig_expire)));
    }
    if (fields.key_expire >= 0) {
        subpacket(hashed, 9, u32_bytes(static_cast<uint32_t>(fields.key_expire)));
    }
    if (fields.key_flags >= 0) {
        subpacket(hashed, 27, Bytes{static_cast<uint8_t>(fields.key_flags)});
    }
    hashed.insert(hashed.end(), fields.extra_hashed.begin(), fields.extra_hashed.end());
    Bytes unhashed;
    // The issuer subpacket (16) goes in the unhashed area. Its key id is computed from key_created
    // unless issuer_override supplies issuer_id.
    if (fields.issuer) {
        uint32_t id[2] = {fields.issuer_id[0], fields.issuer_id[1]};
        if (!fields.issuer_override) {
            keyid(key_created, id);
        }
        Bytes data = u32_bytes(id[0]);
        const Bytes low = u32_bytes(id[1]);
        data.insert(data.end(), low.begin(), low.end());
        subpacket(unhashed, 16, data);
    }
    unhashed.insert(unhashed.end(), fields.extra_unhashed.begin(), fields.extra_unhashed.end());
    Bytes head{4,
               fields.sig_class,
               fields.key_algorithm,
               fields.hash,
               static_cast<uint8_t>(hashed.size() >> 8),
               static_cast<uint8_t>(hashed.size())};
    head.insert(head.end(), hashed.begin(), hashed.end());
    // The v4 trailer is the head, then 04 FF, then the head's length. With no hashed subpackets
    // the head is 6 octets, so the trailer ends 04 FF 00 00 00 06.
    Bytes trailer = head;
    trailer.push_back(4);
    trailer.push_back(0xFF);
    put32(trailer, static_cast<uint32_t>(head.size()));

    const EVP_MD *md = md_of(fields.hash);
    const Bytes hash = digest(md, concat({material, trailer}));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY *>(pkey_), nullptr);
    size_t sig_len = 0;
    // The first EVP_PKEY_sign call, with a null buffer, only reports the needed signature size. It
    // uses PKCS#1 v1.5 padding over the digest of md.
    if (EVP_PKEY_sign_init(ctx) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx, md) != 1 ||
        EVP_PKEY_sign(ctx, nullptr, &sig_len, hash.data(), hash.size()) != 1) {
        EVP_PKEY_CTX_free(ctx);
        throw std::runtime_error("sign");
    }
    Bytes value(sig_len);
    EVP_PKEY_sign(ctx, value.data(), &sig_len, hash.data(), hash.size());
    EVP_PKEY_CTX_free(ctx);
    value.resize(sig_len);
    // The bit is flipped after signing, so the two-octet hash prefix still matches while the RSA
    // value fails to verify.
    if (fields.corrupt) {
        value.back() ^= 0x01;
    }
    Bytes body = head;
    body.push_back(static_cast<uint8_t>(unhashed.size() >> 8));
    body.push_back(static_cast<uint8_t>(unhashed.size()));
    body.insert(body.end(), unhashed.begin(), unhashed.end());
    // The left 16 bits of the digest go before the signature MPI, as version 4 signature bodies
    // require.
    body.push_back(hash[0]);
    body.push_back(hash[1]);
    const Bytes m = mpi(value);
    body.insert(body.end(), m.begin(), m.end());
    return packet(PKT_SIGNATURE, body);
}

ByteStream::ByteStream(const PELLAX_PLT_FUNCS *p, const Bytes &bytes, bool must_open)
    : MemStream(p, bytes) {
    if (must_open) {
        // The base's rc is checked only when must_open, so tests can build streams that are
        // expected to fail.
        EXPECT_EQ(rc, 0u);
    }
}

FrontDoor::FrontDoor() {
    // Fills the front-end table first, then creates the context through it. Failures are recorded
    // as non-fatal expectations.
    EXPECT_EQ(pellax_initialize_verify_funcs(&t), 0u);
    EXPECT_EQ(t.vrf_ctx_create(&ctx), 0u);
}

PELLAX_ERROR_CODE FrontDoor::free_context() {
    // ctx is cleared before freeing, so a second call returns 0. The destructor and TearDown can
    // therefore both call this.
    PELLAX_VRF_CTX *last = ctx;
    ctx = nullptr;
    return last == nullptr ? 0 : t.vrf_ctx_free(last);
}

Library::Library() {
    // The clock is set before install, so the installed host reports kFixtureNow from the start.
    host.clock = kFixtureNow;
    EXPECT_EQ(host.install(), 0u);
    pellax_set_log_callback(&TestHost::record_log);
    EXPECT_EQ(pellax_set_md_callback(openssl_md_ctx_create, openssl_md_init, openssl_md_update,
                                     openssl_md_final, openssl_md_ctx_destory),
              0u);
    EXPECT_EQ(pellax_set_vrf_callback(openssl_vrf_ctx_create, openssl_vrf_init, openssl_vrf_update,
                                      openssl_vrf_final, openssl_vrf_ctx_destory),
              0u);
    EXPECT_EQ(pellax_set_pk_callback(openssl_pk_ctx_create, openssl_pk_init, openssl_pk_update,
                                     openssl_pk_final, openssl_pk_ctx_destory),
              0u);
    // funcs is a copy of s_kitCallbackFuncs, taken after the callbacks above are registered.
    funcs = s_kitCallbackFuncs;
}

std::vector<PELLAX_PACKET *> Library::packets(PELLAX_LIST *list) {
    std::vector<PELLAX_PACKET *> out;
    // A null list yields an empty vector. Otherwise nodes are followed from head until a null
    // next.
    for (PELLAX_LIST_NODE *node = list != nullptr ? list->head : nullptr; node != nullptr;
         node = node->next) {
        out.push_back(static_cast<PELLAX_PACKET *>(node->data));
    }
    return out;
}

bool Library::logged(const std::string &message) const {
    // Looks for an exact match of the message text among all recorded log lines, whatever their
    // code.
    for (const LogLine &l : host.logs) {
        if (l.message == message) {
            return true;
        }
    }
    return false;
}
