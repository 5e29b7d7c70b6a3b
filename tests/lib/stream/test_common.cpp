// Common helpers: bit counts, the integer form, character tests, copies, hex decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pellax_common.h"
#include "test_host.h"

namespace {

// Builds a value whose len is the byte count and whose data holds the bytes in the given order.
// v{} zeroes everything else, and memcpy is skipped for an empty vector, whose data() may be null.
PELLAX_BIGINT bigint(std::vector<PX_BYTE> bytes) {
    PELLAX_BIGINT v{};
    v.len = static_cast<PX_UINT32>(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(v.data, bytes.data(), bytes.size());
    }
    return v;
}

// Builds a 256-byte value of 0x5A filler whose first two bytes decide the bit count, since the
// cases show the first byte is most significant. A first byte of 0x7F gives 255 * 8 + 7 = 2047
// bits, and 0x00 then 0x80 gives 255 * 8 = 2040.
PELLAX_BIGINT wide(PX_BYTE first, PX_BYTE second) {
    std::vector<PX_BYTE> bytes(256, 0x5A);
    bytes[0] = first;
    bytes[1] = second;
    return bigint(bytes);
}

// Leading zero bytes are skipped before counting, so {0x00, 0x00, 0x01} has 1 bit and {0x01, 0x00,
// 0x01} has 2 * 8 + 1 = 17. All-zero and empty values both give 0.
TEST(Common, BitCounts) {
    const struct {
        PELLAX_BIGINT value;
        uint64_t nbits;
    } cases[] = {
        {bigint({0x01}), 1},
        {bigint({0x01, 0x00, 0x01}), 17},
        {wide(0x7F, 0xFF), 2047},
        {wide(0x00, 0x80), 2040},
        {bigint({0, 0, 0}), 0},
        {bigint({}), 0},
        {bigint({0x00, 0x00, 0x01}), 1},
    };
    TestHost host;
    for (const auto &c : cases) {
        // Seeded with 99 so that a success which leaves nbits unwritten shows up, even where 0 is
        // expected.
        uint64_t nbits = 99;
        ASSERT_EQ(pellax_common_get_bigint_nbits(&host.plt, &c.value, &nbits), 0u);
        EXPECT_EQ(nbits, c.nbits);
    }
    uint64_t nbits = 0;
    // A null value and a length past PELLAX_BIGINT_MAX_BYTES are both refused with 201.
    EXPECT_EQ(pellax_common_get_bigint_nbits(&host.plt, nullptr, &nbits), 201u);
    PELLAX_BIGINT too_long = bigint({1});
    too_long.len = PELLAX_BIGINT_MAX_BYTES + 1;  // never read past the record
    EXPECT_EQ(pellax_common_get_bigint_nbits(&host.plt, &too_long, &nbits), 201u);
    // No call in this test, failed or not, may write a log line.
    EXPECT_TRUE(host.logs.empty());
}

TEST(Common, IntegerForm) {
    TestHost host;
    const PELLAX_BIGINT v = bigint({0x01, 0x00, 0x01});
    PX_UINT32 size = 0, r_len = 0;
    // With a null output buffer the call only reports the needed size. Two leading bytes ahead of
    // the three value bytes make 5.
    ASSERT_EQ(pellax_common_bigint_print(&host.plt, &v, nullptr, &r_len, &size), 0u);
    EXPECT_EQ(size, 5u);
    PX_BYTE out[5] = {};
    // The second call fills out and sets r_len to the number of bytes written. size must cover the
    // need reported by the first call.
    ASSERT_EQ(pellax_common_bigint_print(&host.plt, &v, out, &r_len, &size), 0u);
    EXPECT_EQ(r_len, 5u);
    EXPECT_EQ(std::vector<PX_BYTE>(out, out + 5), (std::vector<PX_BYTE>{0x00, 0x11, 1, 0, 1}));
    // A size one short of the need fails with code 4, and the log gives both need and size in hex.
    size = 4;
    EXPECT_EQ(pellax_common_bigint_print(&host.plt, &v, out, &r_len, &size), 4u);
    EXPECT_TRUE(host.logged(4,
                            "Memory size is satisfied with the big integer data: need: 0x5, "
                            "size: 0x4."));
    size = 5;
    // A null r_len is refused with 201 even though size is now large enough.
    EXPECT_EQ(pellax_common_bigint_print(&host.plt, &v, out, nullptr, &size), 201u);
    EXPECT_TRUE(host.logged(201, "Parameter error, r_len is null."));
}

TEST(Common, CharacterTests) {
    TestHost host;
    int value = 'q';
    // Only a lowercase letter is converted, returning 0. An uppercase letter, or '{' (the
    // character just past 'z'), returns 124 and leaves value as it was.
    EXPECT_EQ(pellax_common_ascii_toupper(&host.plt, 'q', &value), 0u);
    EXPECT_EQ(value, 'Q');
    EXPECT_EQ(pellax_common_ascii_toupper(&host.plt, 'Q', &value), 124u);
    EXPECT_EQ(pellax_common_ascii_toupper(&host.plt, '{', &value), 124u);
    EXPECT_EQ(value, 'Q');
    // A null output pointer is refused with 201.
    EXPECT_EQ(pellax_common_ascii_toupper(&host.plt, 'a', nullptr), 201u);

    const struct {
        int c;
        int xdigit;
        int digit;
    } cases[] = {{'G', 0, 0}, {'f', 1, 0}, {'F', 1, 0},         {'0', 1, 1}, {'9', 1, 1},
                 {'/', 0, 0}, {'a', 1, 0}, {0x100 + '5', 1, 1}, {-1, 0, 0}};
    // The cases expect 0x100 + '5' to count like '5' and -1 to count as neither digit nor hex
    // digit. flag starts at 7 so a flag that is never written fails the check.
    for (const auto &c : cases) {
        int flag = 7;
        ASSERT_EQ(pellax_common_isxdigist(&host.plt, c.c, &flag), 0u);
        EXPECT_EQ(flag, c.xdigit) << c.c;
        ASSERT_EQ(pellax_common_isdigit(&host.plt, c.c, &flag), 0u);
        EXPECT_EQ(flag, c.digit) << c.c;
    }
    EXPECT_EQ(pellax_common_isdigit(&host.plt, '1', nullptr), 201u);
}

// The table itself is checked. A size field of 1 gives 215, a null sys.strlen gives 206 even for a
// character test, and a null table gives 201 without any allocation.
TEST(Common, PlatformTableIsCheckedFirst) {
    TestHost host;
    PELLAX_PLT_FUNCS bad = host.plt;
    bad.size = 1;
    int flag = 0;
    EXPECT_EQ(pellax_common_isdigit(&bad, '1', &flag), 215u);
    bad = host.plt;
    bad.sys.strlen = nullptr;
    EXPECT_EQ(pellax_common_isxdigist(&bad, '1', &flag), 206u);
    char *copy = nullptr;
    EXPECT_EQ(pellax_common_copy_string(nullptr, &copy, "x", 1), 201u);
    EXPECT_EQ(host.malloc_calls, 0);
}

TEST(Common, CopyAndRealloc) {
    TestHost host;
    char *copy = nullptr;
    // Only the first 3 bytes are copied, and a terminator is added after them.
    ASSERT_EQ(pellax_common_copy_string(&host.plt, &copy, "abcdef", 3), 0u);
    EXPECT_STREQ(copy, "abc");
    pellax_free(&host.sys, copy);

    // The next allocation is made to fail. copy starts as a non-null pointer so the test can see
    // the call set it to null. The logged size 0x4 is 3 bytes plus the terminator.
    host.fail_malloc_at = host.malloc_calls + 1;
    copy = reinterpret_cast<char *>(&host);
    EXPECT_EQ(pellax_common_copy_string(&host.plt, &copy, "abc", 3), 1u);
    EXPECT_EQ(copy, nullptr);
    EXPECT_TRUE(host.logged(1, "pellax_malloc error, alloc memory size: 0x4."));

    host.fail_malloc_at = 0;
    // On success the call releases the old block: only grown is freed here, yet no block is live
    // at the end. The first 3 bytes are kept and the other 5 of the 8 are zeroed.
    PX_BYTE *old = static_cast<PX_BYTE *>(pellax_malloc(&host.sys, 4));
    std::memcpy(old, "wxyz", 4);
    void *grown = nullptr;
    ASSERT_EQ(pellax_common_realloc(&host.plt, old, 3, 8, &grown), 0u);
    EXPECT_EQ(std::memcmp(grown, "wxy\0\0\0\0\0", 8), 0);

    // When the new block can't be had, out is set to null and the 16-byte request is logged as
    // 0x10. The old block stays alive and unchanged.
    host.fail_malloc_at = host.malloc_calls + 1;
    void *again = &host;
    EXPECT_EQ(pellax_common_realloc(&host.plt, grown, 8, 16, &again), 1u);
    EXPECT_EQ(again, nullptr);
    EXPECT_TRUE(host.logged(1, "Alloc memory error, alloc size: 0x10."));
    EXPECT_EQ(std::memcmp(grown, "wxy", 3), 0);  // still the caller's
    pellax_free(&host.sys, grown);
    EXPECT_EQ(host.live_blocks, 0);
}

TEST(Common, HexDecoding) {
    const struct {
        const char *hex;
        PELLAX_ERROR_CODE rc;
        std::vector<PX_BYTE> bytes;
        const char *log;
    } cases[] = {
        {"0aFF", 0, {0x0A, 0xFF}, nullptr},
        {"", 0, {}, nullptr},
        {"00010203a0B0", 0, {0, 1, 2, 3, 0xA0, 0xB0}, nullptr},
        {"abc", 9, {}, "Data is not integer multiple of 2, data length: 0x3."},
        {"0g", 9, {}, "to_hex_char error, char: 0x00000067."},
        {"0\xff", 9, {}, "to_hex_char error, char: 0xffffffff."},
    };
    // Each byte takes two hex characters in either case, and an empty string gives no bytes. An
    // odd length or a character outside the hex set fails with 9.
    for (const auto &c : cases) {
        TestHost host;
        // data starts non-null so the test can see whether the call resets it.
        PX_BYTE *data = reinterpret_cast<PX_BYTE *>(&host);
        PX_UINT32 len = 99;
        const PX_UINT32 hex_len = static_cast<PX_UINT32>(std::strlen(c.hex));
        ASSERT_EQ(pellax_common_hexstring_to_hexdata(&host.plt, c.hex, hex_len, &len, &data), c.rc)
            << c.hex;
        if (c.rc == 0) {
            EXPECT_EQ(std::vector<PX_BYTE>(data, data + len), c.bytes);
            pellax_free(&host.sys, data);
        } else {
            // The odd-length message is logged under code 9 and the bad-character message under 0.
            // Only the bad-character cases are checked for data set to null.
            EXPECT_TRUE(host.logged(hex_len % 2 != 0 ? 9 : 0, c.log)) << c.hex;
            if (hex_len % 2 == 0) {
                EXPECT_EQ(data, nullptr);
            }
        }
        // An odd length is refused before any output block is allocated.
        if (hex_len % 2 != 0) {
            EXPECT_EQ(host.malloc_calls, 1);  // only the log line's buffer
        }
        // Every case, failed or not, must end with no live block.
        EXPECT_EQ(host.live_blocks, 0) << c.hex;
    }
}

}  // namespace
