// Helpers for packet tests: packet builders, and a holder that parses a whole stream and
// releases what it got.
#ifndef NOTARIX_TESTS_PACKET_UTIL_H
#define NOTARIX_TESTS_PACKET_UTIL_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "free_packet.h"
#include "mem_source.h"
#include "parse.h"
#include "pellax_iobuf.h"
#include "test_host.h"

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline Bytes be(uint64_t value, int octets) {
    // Writes the low `octets` bytes, most significant first; higher bits are dropped. be(263, 2)
    // gives 01 07.
    Bytes out;
    for (int i = octets - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return out;
}

// Every packet of a stream, parsed until the end or the first failure (whose partly filled
// envelope is kept too), and released with free_packet.
class ParsedPackets {
  public:
    ParsedPackets(TestHost &host, const Bytes &data) : host_(host) {
        // Parsing reads from a memory stream over data; with no stream, rc is 1 and both lists
        // stay empty.
        MemStream stream(&host.plt, data);
        if (stream.get() == nullptr) {
            rc = 1;
            return;
        }
        for (;;) {
            // Cleared each round, so a non-null data pointer after a stop can only come from the
            // call that stopped.
            PELLAX_PACKET packet{0, nullptr};
            int end = 0;
            rc = parse_packet(&host.plt, stream.get(), &packet, &end);
            // Stops at the first error or at end of stream. Any partly built packet goes to
            // failed, so the destructor frees it as well.
            if (rc != 0 || end != 0) {
                if (packet.data != nullptr) {
                    failed.push_back(packet);
                }
                break;
            }
            packets.push_back(packet);
        }
    }
    // Both lists are freed through the same host platform that parsed them; the host must outlive
    // this object.
    ~ParsedPackets() {
        for (PELLAX_PACKET &p : packets) {
            free_packet(&host_.plt, &p);
        }
        for (PELLAX_PACKET &p : failed) {
            free_packet(&host_.plt, &p);
        }
    }
    // A copy would free the same packets twice.
    ParsedPackets(const ParsedPackets &) = delete;
    ParsedPackets &operator=(const ParsedPackets &) = delete;

    std::vector<uint32_t> types() const {
        std::vector<uint32_t> out;
        for (const PELLAX_PACKET &p : packets) {
            out.push_back(p.pkttype);
        }
        return out;
    }
    template <typename T>
    T *at(size_t i) const {
        // packets.at throws on a bad index; the caller picks a T that matches that packet's
        // pkttype.
        return static_cast<T *>(packets.at(i).data);
    }

    // The last parse result: 0 when the stream ended cleanly, otherwise the code of the failing
    // packet.
    PELLAX_ERROR_CODE rc = 0;
    std::vector<PELLAX_PACKET> packets;
    std::vector<PELLAX_PACKET> failed;

  private:
    TestHost &host_;
};

/* ---- builders ---------------------------------------------------------------------------- */

// New-format header with the shortest length encoding.
inline Bytes new_header(uint8_t type, uint32_t length) {
    // Tag octet 0xC0 | type. Lengths under 192 take one octet; up to 8383 take two: 300 gives v =
    // 108, octets 192 and 108. Larger lengths take 255 plus four big-endian octets.
    Bytes out{static_cast<uint8_t>(0xC0 | type)};
    if (length < 192) {
        out.push_back(static_cast<uint8_t>(length));
    } else if (length < 8384) {
        const uint32_t v = length - 192;
        out.push_back(static_cast<uint8_t>(192 + (v >> 8)));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
    } else {
        out.push_back(255);
        Bytes four = be(length, 4);
        out.insert(out.end(), four.begin(), four.end());
    }
    return out;
}

inline Bytes packet(uint8_t type, const Bytes &body) {
    // The length always comes from the body actually given.
    return cat({new_header(type, static_cast<uint32_t>(body.size())), body});
}

// An MPI of bits significant bits: top bit set, the rest fill.
inline Bytes mpi(uint32_t bits, uint8_t fill = 0xA5) {
    // A two-octet bit count, then the value. The first value octet keeps only the fill bits below
    // the top bit: mpi(2047) has 256 octets, top = 6, so it starts (0x40 | (0xA5 & 0x3F)) = 0x65.
    // With bits 0 only the count 00 00 is written.
    Bytes out = be(bits, 2);
    const uint32_t octets = (bits + 7) / 8;
    for (uint32_t i = 0; i < octets; ++i) {
        out.push_back(fill);
    }
    if (octets > 0) {
        const uint32_t top = (bits - 1) % 8;
        out[2] = static_cast<uint8_t>((1u << top) | (fill & ((1u << top) - 1)));
    }
    return out;
}

constexpr uint32_t kKeyTime = 0x5F5E1000;

inline Bytes key_body(uint8_t version = 4, uint8_t algorithm = 1, uint32_t nbits = 2048,
                      const Bytes &tail = {}) {
    // Version, four-octet time, algorithm, one MPI of nbits, then the same five octets the key
    // serialization tests expect for the exponent {1, 0, 1}, followed by any tail.
    return cat({{version},
                be(kKeyTime, 4),
                {algorithm},
                mpi(nbits),
                {0x00, 0x11, 0x01, 0x00, 0x01},
                tail});
}

inline Bytes user_id(const std::string &name) {
    return packet(PKT_USER_ID, Bytes(name.begin(), name.end()));
}

// One signature subpacket with the shortest length encoding.
inline Bytes subpkt(uint8_t type, const Bytes &data) {
    // The length counts the type octet too, so empty data still gives length 1. The three length
    // forms are the same as in new_header.
    const uint32_t length = static_cast<uint32_t>(data.size()) + 1;
    Bytes out;
    if (length < 192) {
        out.push_back(static_cast<uint8_t>(length));
    } else if (length < 8384) {
        const uint32_t v = length - 192;
        out.push_back(static_cast<uint8_t>(192 + (v >> 8)));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
    } else {
        out.push_back(255);
        Bytes four = be(length, 4);
        out.insert(out.end(), four.begin(), four.end());
    }
    out.push_back(type);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline Bytes sig_body(const Bytes &hashed, const Bytes &unhashed, uint8_t key_algorithm = 1,
                      const Bytes &value = mpi(2047), uint8_t version = 4,
                      uint8_t sig_class = 0x13) {
    // Version, class, key algorithm, hash id 8, then the hashed and unhashed areas with two-octet
    // lengths, two fixed hash-prefix octets and the value. Area sizes above 65535 would be
    // truncated by be.
    return cat({{version, sig_class, key_algorithm, 8},
                be(hashed.size(), 2),
                hashed,
                be(unhashed.size(), 2),
                unhashed,
                {0xAB, 0xCD},
                value});
}

// A version 3 signature body: hashed length (5 unless given), class, time, issuer, algorithms,
// hash prefix, value.
inline Bytes sig_v3_body(uint8_t sig_class, uint32_t created, const Bytes &issuer,
                         uint8_t key_algorithm = 1, const Bytes &value = mpi(2047),
                         uint8_t hashed_length = 5) {
    // issuer is inserted as given, so its length is the caller's choice.
    return cat({{3, hashed_length, sig_class},
                be(created, 4),
                issuer,
                {key_algorithm, 8, 0xAB, 0xCD},
                value});
}

// A version 4 ECDH subkey on Curve25519, as gpg makes for encryption: OID, point, KDF.
inline Bytes ecdh_subkey_body() {
    // 33 octets led by 0x40; its bit count is 32*8 + 7 = 263, because 0x40's top bit is bit 6, and
    // be(263, 2) writes exactly that.
    Bytes point(33, 0x5E);
    point[0] = 0x40;
    return cat({{4},
                be(kKeyTime, 4),
                {18, 10, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x97, 0x55, 0x01, 0x05, 0x01},
                be(263, 2),
                point,
                {3, 1, 8, 7}});
}

inline Bytes repeat(uint8_t octet, size_t count) {
    return Bytes(count, octet);
}

#endif
