#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "NotarixHost.h"
#include "NotarixReadAhead.h"
#include "scratch_dir.h"

namespace {

// Bytes that differ from place to place, so that a piece out of order shows.
std::string Pattern(size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char &c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

constexpr size_t kSize = 6 * 1024 * 1024 + 12345;  // several rings' worth, an odd end

}  // namespace

// A large file comes back whole and in order through the host's read and lend callbacks taken
// in turns, whatever the pieces asked for, read ahead by a thread or through the handle's own
// buffer; the end stays the end.
TEST(ReadAhead, LargeFileComesBackWholeInAnyPiecesReadOrLent) {
    ScratchDir dir;
    const std::string bytes = Pattern(kSize);
    const std::string file = dir.write("big.bin", bytes).string();
    ASSERT_TRUE(ReadAhead::Worth(static_cast<off_t>(kSize)));
    EXPECT_FALSE(ReadAhead::Worth(64 * 1024));
    for (const unsigned spare : {1u, 0u}) {
        SCOPED_TRACE(spare);
        ReadAhead::SetSpareCores(spare);  // whatever the machine has
        void *handle = open_regular_file(file.c_str());
        ASSERT_NE(handle, nullptr);
        std::string got;
        // 0: a lend between reads.
        const size_t pieces[] = {1, 255, 0, 4096, 65536, 0, 0, 300000, 1 << 20};
        constexpr size_t kPieces = sizeof pieces / sizeof pieces[0];
        std::string block(1 << 20, '\0');
        for (size_t i = 0;; ++i) {
            const size_t want = pieces[i % kPieces];
            if (want == 0) {
                const PX_BYTE *lent = nullptr;
                const size_t n = lend_callback(&lent, handle);
                if (n == 0) {
                    break;
                }
                ASSERT_NE(lent, nullptr);
                got.append(reinterpret_cast<const char *>(lent), n);
                continue;
            }
            const size_t n = fread_callback(&block[0], want, handle);
            got.append(block, 0, n);
            if (n < want) {
                break;
            }
        }
        EXPECT_EQ(got.size(), bytes.size());
        EXPECT_TRUE(got == bytes);
        EXPECT_EQ(fread_callback(&block[0], 100, handle), 0u);
        const PX_BYTE *lent = nullptr;
        EXPECT_EQ(lend_callback(&lent, handle), 0u);
        EXPECT_EQ(fclose_callback(handle), 0);
    }
}

// No core to spare, no thread; stopped before the end, or reading a file cut short under it: it
// ends, with nothing but the file's own bytes.
TEST(ReadAhead, EndsEarlyStopsAndTruncatedFiles) {
    ScratchDir dir;
    const std::string bytes = Pattern(kSize);
    const std::string file = dir.write("big.bin", bytes).string();
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Every core hashing (-j as many as cores): no file is read ahead.
    ReadAhead::SetSpareCores(0);
    EXPECT_EQ(ReadAhead::Start(fd), nullptr);
    ReadAhead::SetSpareCores(1);
    {
        std::unique_ptr<ReadAhead> ahead = ReadAhead::Start(fd);
        ASSERT_NE(ahead, nullptr);
        // One spare core: one file read ahead at a time.
        EXPECT_EQ(ReadAhead::Start(fd), nullptr);
        char first[100];
        EXPECT_EQ(ahead->Read(first, sizeof first), sizeof first);
    }
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    std::unique_ptr<ReadAhead> ahead = ReadAhead::Start(fd);
    ASSERT_NE(ahead, nullptr);
    std::string block(1 << 20, '\0');
    std::string got(block, 0, ahead->Read(&block[0], block.size()));
    const size_t cut = (1 << 20) + ReadAhead::kMostAhead;
    ASSERT_LT(cut, kSize);
    ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(cut)), 0);
    for (size_t n; (n = ahead->Read(&block[0], block.size())) > 0;) {
        got.append(block, 0, n);
    }
    // The thread never runs more than its ring ahead of what was taken: it meets the new end.
    EXPECT_EQ(got.size(), cut);
    EXPECT_TRUE(got == bytes.substr(0, got.size()));
    ahead.reset();
    close(fd);
}
