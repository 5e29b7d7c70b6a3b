// Memory source filter: every byte once, in order, around the stream's 1024-byte capacity; the
// end of the bytes is the end of the stream; failures of the host.
#include <gtest/gtest.h>

#include <vector>

#include "mem_filter.h"
#include "test_host.h"

namespace {

TEST(MemFilter, HandsOutEveryByteOnce) {
    for (size_t size :
         {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{3000}}) {
        TestHost host;
        std::vector<PX_BYTE> data(size);
        for (size_t i = 0; i < size; ++i) {
            data[i] = static_cast<PX_BYTE>(i * 7 + i / 256);
        }
        data.push_back(0xEE);  // past the given length: never handed out
        PELLAX_MEMFILTER_CTX ctx{};
        PELLAX_IOBUF *stream = nullptr;
        ASSERT_EQ(pellax_open_mem_filter(&host.plt, data.data(), size, &ctx, &stream), 0u);
        EXPECT_STREQ(stream->filter_name, "mem");
        // Reads of odd sizes cross the refills at other places than the capacity does.
        std::vector<PX_BYTE> got;
        for (;;) {
            PX_BYTE piece[333];
            PX_UINT32 n = sizeof piece;
            ASSERT_EQ(fips_pellax_iobuf_read_noalloc(&host.plt, stream, piece, 0, &n), 0u);
            if (n == 0) {
                break;
            }
            got.insert(got.end(), piece, piece + n);
        }
        EXPECT_EQ(got, std::vector<PX_BYTE>(data.begin(), data.begin() + size)) << size;
        PX_BYTE octet = 0;
        EXPECT_EQ(fips_pellax_iobuf_get_noend(&host.plt, stream, &octet), 114u) << size;
        EXPECT_EQ(ctx.left, 0u) << size;
        fips_pellax_iobuf_free(&host.plt, stream);
        EXPECT_EQ(host.live_blocks, 0) << size;
    }
}

TEST(MemFilter, Failures) {
    const PX_BYTE data[4] = {1, 2, 3, 4};
    PELLAX_MEMFILTER_CTX ctx{};
    PELLAX_IOBUF *stream = nullptr;
    {
        TestHost host;
        EXPECT_EQ(pellax_open_mem_filter(&host.plt, nullptr, 4, &ctx, &stream), 201u);
        EXPECT_EQ(pellax_open_mem_filter(&host.plt, data, 4, nullptr, &stream), 201u);
        EXPECT_EQ(pellax_open_mem_filter(&host.plt, nullptr, 0, &ctx, &stream), 0u);
        fips_pellax_iobuf_free(&host.plt, stream);
        EXPECT_EQ(host.live_blocks, 0);
    }
    // No memory for the stream, then none for its buffer at the first read.
    for (long fail_at : {1L, 2L}) {
        TestHost host;
        host.fail_malloc_at = fail_at;
        stream = reinterpret_cast<PELLAX_IOBUF *>(&ctx);
        const PELLAX_ERROR_CODE rc = pellax_open_mem_filter(&host.plt, data, 4, &ctx, &stream);
        if (fail_at == 1) {
            EXPECT_EQ(rc, 1u);
            EXPECT_EQ(stream, nullptr);
        } else {
            ASSERT_EQ(rc, 0u);
            PX_BYTE octet = 0;
            EXPECT_EQ(fips_pellax_iobuf_get_noend(&host.plt, stream, &octet), 1u);
            fips_pellax_iobuf_free(&host.plt, stream);
        }
        EXPECT_EQ(host.live_blocks, 0) << fail_at;
    }
}

}  // namespace
