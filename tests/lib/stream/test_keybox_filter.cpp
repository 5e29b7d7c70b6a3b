// Keybox files as streams of their key packets: blobs built here, good and bad, read through the
// filter to the end. A blob that cannot be used is skipped with a log line, a blob past the end
// of the file ends it; nothing is read outside the data, and memory is all returned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keybox_filter.h"
#include "mem_source.h"
#include "test_host.h"

namespace {

using Bytes = std::vector<PX_BYTE>;

void put32(Bytes *out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(static_cast<PX_BYTE>(value >> shift));
    }
}

// A blob of this type: length, type, version 1, flags 0, then body; length_override replaces
// the counted length.
Bytes blob(PX_BYTE type, const Bytes &body, int64_t length_override = -1) {
    Bytes out;
    put32(&out, length_override >= 0 ? static_cast<uint32_t>(length_override)
                                     : static_cast<uint32_t>(8 + body.size()));
    out.push_back(type);
    out.push_back(1);
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes header() {
    Bytes body = {'K', 'B', 'X', 'f'};
    body.resize(24, 0);  // gpg's header blob is 32 octets
    return blob(1, body);
}

// An OpenPGP blob whose packets stand at offset 16 + pad, with the offset and length given
// (defaults: where they are).
Bytes key_blob(const Bytes &packets, size_t pad = 0, int64_t offset = -1, int64_t size = -1) {
    Bytes body;
    put32(&body, static_cast<uint32_t>(offset >= 0 ? offset : static_cast<int64_t>(16 + pad)));
    put32(&body, static_cast<uint32_t>(size >= 0 ? size : static_cast<int64_t>(packets.size())));
    body.insert(body.end(), pad, 0xAA);
    body.insert(body.end(), packets.begin(), packets.end());
    return blob(2, body);
}

Bytes join(const std::vector<Bytes> &parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct Read {
    PELLAX_ERROR_CODE rc = 0;
    Bytes out;
};

// Everything the keybox stream hands out, fed in pieces of chunk octets.
Read read_all(TestHost &host, const Bytes &file, size_t chunk) {
    Read r;
    MemStream source(&host.plt, file, chunk);
    PELLAX_IOBUF *stream = nullptr;
    EXPECT_EQ(pellax_open_keybox_filter(&host.plt, source.get(), &stream), 0u);
    for (;;) {
        PX_BYTE piece[100];
        PX_UINT32 n = sizeof piece;
        r.rc = fips_pellax_iobuf_read_noalloc(&host.plt, stream, piece, 0, &n);
        if (r.rc != 0 || n == 0) {
            break;
        }
        r.out.insert(r.out.end(), piece, piece + n);
    }
    fips_pellax_iobuf_free(&host.plt, stream);
    return r;
}

TEST(KeyboxFilter, BlobsGoodAndBad) {
    const Bytes a(300, 0x11);   // stands for one key's packets
    const Bytes b(1500, 0x22);  // longer than the stream's buffer
    const Bytes k = {0x33, 0x34};
    const Bytes h = header();
    const struct {
        const char *name;
        Bytes file;
        PELLAX_ERROR_CODE rc;
        Bytes out;
        const char *log;  // a line the filter logs, or null
    } cases[] = {
        {"header only", header(), 0, {}, nullptr},
        {"three keys", join({header(), key_blob(a), key_blob(b, 7), key_blob(k)}), 0,
         join({a, b, k}), nullptr},
        {"X.509 skipped", join({header(), blob(3, Bytes(40, 1)), key_blob(k)}), 0, k,
         "Keybox blob 2 skipped: an X.509 certificate."},
        {"unknown type", join({header(), blob(9, Bytes(40, 1)), key_blob(k)}), 0, k,
         "Keybox blob 2 skipped: type 9 is not an OpenPGP key."},
        {"second header", join({header(), header(), key_blob(k)}), 0, k,
         "Keybox blob 2 skipped: type 1 is not an OpenPGP key."},
        {"zero-length blob", join({header(), Bytes{0, 0, 0, 0}, key_blob(k)}), 0, k,
         "Keybox blob 2 skipped: a length of 0 octets."},
        {"length under the fixed part", join({header(), blob(2, {}, 6), Bytes{0, 0}, key_blob(k)}),
         0, k, "Keybox blob 2 skipped: a length of 6 octets."},
        {"length past the file's end", join({header(), key_blob(a), blob(2, Bytes(10, 0), 5000)}),
         0, a, "Keybox blob 3 skipped: its length of 5000 octets runs past the end of the file."},
        {"huge length", join({header(), key_blob(k), blob(2, Bytes(10, 0), 0xFFFFFFF0)}), 0, k,
         "Keybox blob 3 runs past the end of the file."},
        {"offset past its blob", join({header(), key_blob(a, 0, 5000), key_blob(k)}), 0, k,
         "Keybox blob 2 skipped: its key at offset 5000, 300 octets, is not inside its 316 "
         "octets."},
        {"length past its blob", join({header(), key_blob(a, 0, 16, 301), key_blob(k)}), 0, k,
         nullptr},
        {"offset and length wrap", join({header(), key_blob(a, 0, 0xFFFFFFFF, 2), key_blob(k)}), 0,
         k, nullptr},
        {"offset into the fixed part", join({header(), key_blob(a, 0, 8, 8), key_blob(k)}), 0, k,
         nullptr},
        {"zero-length key", join({header(), key_blob(a, 0, 16, 0), key_blob(k)}), 0, k, nullptr},
        {"too short for the key's place", join({header(), blob(2, Bytes(4, 0)), key_blob(k)}), 0, k,
         "Keybox blob 2 skipped: 12 octets leave no room for its key's place."},
        {"ends inside a length", join({header(), key_blob(k), Bytes{0, 0}}), 0, k,
         "Keybox ends inside the length of blob 3."},
        {"first blob no header",
         join({key_blob(k)}),
         102,
         {},
         "Not a keybox: the first blob is no header blob."},
        {"header without KBXf", join({blob(1, Bytes(24, 0)), key_blob(k)}), 102, {}, nullptr},
        {"header cut short", Bytes(h.begin(), h.begin() + 20), 102, {}, nullptr},
        {"empty file", {}, 102, {}, nullptr},
        {"a zero first length", Bytes{0, 0, 0, 0, 0, 0}, 102, {}, nullptr},
    };
    for (const auto &c : cases) {
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{1024}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
            TestHost host;
            const Read r = read_all(host, c.file, chunk);
            EXPECT_EQ(r.rc, c.rc);
            if (c.rc == 0) {
                EXPECT_EQ(r.out, c.out);
            }
            if (c.log != nullptr) {
                EXPECT_TRUE(host.logged(c.rc, c.log)) << c.log;
            }
            EXPECT_EQ(host.live_blocks, 0);
        }
    }
}

// A blob over the limit is read past, never held, and the keybox goes on after it.
TEST(KeyboxFilter, BlobOverTheLimit) {
    TestHost host;
    const Bytes c = {0x33};
    Bytes big = blob(2, Bytes(PELLAX_KEYBOX_BLOB_LIMIT, 0x44));
    const Read r = read_all(host, join({header(), big, key_blob(c)}), 1024);
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.out, c);
    EXPECT_LT(host.peak_bytes, 64 * 1024);
    EXPECT_EQ(host.live_blocks, 0);
}

// A length under the limit that the file does not hold takes memory for what the file holds,
// not for what the length claims.
TEST(KeyboxFilter, ClaimedLengthTakesNoMemory) {
    TestHost host;
    const Read r =
        read_all(host, join({header(), blob(2, Bytes(100, 0), PELLAX_KEYBOX_BLOB_LIMIT)}), 1024);
    EXPECT_EQ(r.rc, 0u);
    EXPECT_TRUE(r.out.empty());
    EXPECT_LT(host.peak_bytes, 16 * 1024);
    EXPECT_EQ(host.live_blocks, 0);
}

TEST(KeyboxFilter, OnlyAZeroOctetBeginsAKeybox) {
    EXPECT_EQ(pellax_check_data_is_keybox(0x00), 1);
    for (int first : {0x01, 0x20, 0x2D, 0x99, 0xC6}) {
        EXPECT_EQ(pellax_check_data_is_keybox(static_cast<PX_BYTE>(first)), 0) << first;
    }
    TestHost host;
    PELLAX_IOBUF *stream = nullptr;
    EXPECT_EQ(pellax_open_keybox_filter(&host.plt, nullptr, &stream), 201u);
}

}  // namespace
