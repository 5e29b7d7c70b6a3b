// The progress line's count and its timing, on a clock the test sets: what both command lines
// show, whatever their terminal.
#include <gtest/gtest.h>

#include "progress_count.h"
#include "progress_text.h"

namespace {

using report::ProgressCount;
using std::chrono::milliseconds;

constexpr unsigned long long kMiB = 1024 * 1024;

// Feeds bytes through handle in the library's small reads; how often the count asked for a
// look at the clock.
int feed(ProgressCount &count, const void *handle, unsigned long long bytes) {
    int looks = 0;
    for (unsigned long long i = 0; i < bytes / 4096; ++i) {
        looks += count.Count(handle, 4096) ? 1 : 0;
    }
    return looks;
}

TEST(ProgressCount, DueAfterTheFirstSecondThenAtMostEveryRedraw) {
    const ProgressCount::Clock::time_point t0{};
    ProgressCount count(2, t0);
    EXPECT_FALSE(count.Due(t0));
    EXPECT_FALSE(count.Due(t0 + milliseconds(999)));
    EXPECT_TRUE(count.Due(t0 + milliseconds(1000)));
    EXPECT_FALSE(count.Shown());
    count.Draw(t0 + milliseconds(1000), 200);
    EXPECT_TRUE(count.Shown());
    EXPECT_FALSE(count.Due(t0 + milliseconds(1199)));
    EXPECT_TRUE(count.Due(t0 + milliseconds(1200)));
    // Taken off the screen: the next line may come at once.
    count.Cleared();
    EXPECT_FALSE(count.Shown());
    EXPECT_TRUE(count.Due(t0 + milliseconds(1001)));
}

TEST(ProgressCount, CountsTheTrackedFileOnly) {
    const ProgressCount::Clock::time_point t0{};
    ProgressCount count(3, t0);
    int big = 0, other = 0;
    // Nothing tracked yet: reads of the key file or the signature are not hashing.
    EXPECT_EQ(feed(count, &other, kMiB), 0);
    count.Track(&big, 1024 * kMiB);
    // The clock is looked at once per kProgressClockEveryBytes of the file, not per read.
    EXPECT_EQ(feed(count, &big, 256 * kMiB),
              static_cast<int>(256 * kMiB / report::kProgressClockEveryBytes));
    EXPECT_EQ(feed(count, &other, kMiB), 0);
    EXPECT_EQ(count.Draw(t0 + milliseconds(2000), 200),
              "notarix: 0 of 3 files done, 256.0 MiB hashed, 128.0 MiB/s, about 6 s left for "
              "this file");

    // Closed: a file opened later at the same address is not the one being hashed.
    count.Forget(&big);
    EXPECT_EQ(feed(count, &big, kMiB), 0);
    count.CheckDone();
    EXPECT_EQ(count.Draw(t0 + milliseconds(4000), 200),
              "notarix: 1 of 3 files done, 256.0 MiB hashed, 64.0 MiB/s");

    // A small file gets no time left; its bytes add to those hashed.
    count.Track(&other, report::kProgressLargeFile - 1);
    feed(count, &other, 32 * kMiB);
    EXPECT_EQ(count.Draw(t0 + milliseconds(4000), 200),
              "notarix: 1 of 3 files done, 288.0 MiB hashed, 72.0 MiB/s");
    count.CheckDone();
    EXPECT_EQ(feed(count, &other, kMiB), 0);  // a check that is done tracks nothing
    EXPECT_EQ(count.Draw(t0 + milliseconds(4000), 30), "notarix: 2 of 3 files done, 28");
}

// Checks that run at once (Linux -j) track a file each: the bytes of both count, the time left
// is what both files have left at the rate of both, and the end of one leaves the other's
// file tracked.
TEST(ProgressCount, SeveralFilesAtOnce) {
    const ProgressCount::Clock::time_point t0{};
    ProgressCount count(3, t0);
    int a = 0, b = 0;
    count.Track(&a, 512 * kMiB);
    count.Track(&b, 512 * kMiB);
    feed(count, &a, 128 * kMiB);
    feed(count, &b, 128 * kMiB);
    EXPECT_EQ(count.Draw(t0 + milliseconds(2000), 200),
              "notarix: 0 of 3 files done, 256.0 MiB hashed, 128.0 MiB/s, about 6 s left for "
              "this file");
    count.Forget(&a);
    count.CheckDoneBesideOthers();
    feed(count, &b, 128 * kMiB);
    EXPECT_EQ(count.Draw(t0 + milliseconds(3000), 200),
              "notarix: 1 of 3 files done, 384.0 MiB hashed, 128.0 MiB/s, about 2 s left for "
              "this file");
    count.Forget(&b);
    count.CheckDoneBesideOthers();
    EXPECT_EQ(feed(count, &b, kMiB), 0);
}

}  // namespace
