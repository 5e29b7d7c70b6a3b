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

// A large file read ahead comes back whole and in order through the host's read callback,
// whatever the pieces asked for; the end stays the end.
TEST(ReadAhead, LargeFileComesBackWholeInAnyPieces) {
    ScratchDir dir;
    const std::string bytes = Pattern(kSize);
    const std::string file = dir.write("big.bin", bytes).string();
    ReadAhead::SetSpareCores(1);  // whatever the machine has
    ASSERT_TRUE(ReadAhead::Worth(static_cast<off_t>(kSize)));
    EXPECT_FALSE(ReadAhead::Worth(64 * 1024));
    void *handle = open_regular_file(file.c_str());
    ASSERT_NE(handle, nullptr);
    std::string got;
    const size_t pieces[] = {1, 255, 4096, 65536, 300000, 1 << 20};
    std::string block(1 << 20, '\0');
    for (size_t i = 0;; ++i) {
        const size_t n = fread_callback(&block[0], pieces[i % 6], handle);
        got.append(block, 0, n);
        if (n < pieces[i % 6]) {
            break;
        }
    }
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(fread_callback(&block[0], 100, handle), 0u);
    EXPECT_EQ(fclose_callback(handle), 0);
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
    ASSERT_EQ(truncate(file.c_str(), 2 << 20), 0);
    for (size_t n; (n = ahead->Read(&block[0], block.size())) > 0;) {
        got.append(block, 0, n);
    }
    // The thread never runs more than its ring ahead of what was taken: it meets the new end.
    EXPECT_EQ(got.size(), 2u << 20);
    EXPECT_TRUE(got == bytes.substr(0, got.size()));
    ahead.reset();
    close(fd);
}
