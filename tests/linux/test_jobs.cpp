// Several checks at once, on stand-in contexts: every outcome reaches the caller once, in the
// order of the items, however many more items there are than the window holds; a thread whose
// context cannot start stops the run before anything is checked, and every context that did
// start is released.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "NotarixJobs.h"

namespace {

PELLAX_VRF_CTX *StandIn(uintptr_t n) {
    return reinterpret_cast<PELLAX_VRF_CTX *>(n);
}

// Hooks that count contexts and record the items delivered; the n-th start (1-based) fails
// when fail_at says so.
struct CountingHooks {
    std::atomic<uintptr_t> next{2};
    std::atomic<int> starts{0}, released{0}, checked{0};
    int fail_at = 0;
    std::vector<size_t> delivered;
    JobHooks hooks;

    CountingHooks() {
        hooks.start = [this](std::string &why) -> PELLAX_VRF_CTX * {
            if (++starts == fail_at) {
                why = "[FAIL]:no context";
                return nullptr;
            }
            return StandIn(next++);
        };
        hooks.release = [this](PELLAX_VRF_CTX *) { ++released; };
        hooks.check = [this](PELLAX_VRF_CTX *ctx, size_t item) {
            ++checked;
            VerifyOutcome outcome;
            outcome.signature = std::to_string(item);
            outcome.code = ctx == nullptr ? 1 : 0;
            return outcome;
        };
        hooks.deliver = [this](const VerifyOutcome &outcome) {
            EXPECT_EQ(outcome.code, 0);
            delivered.push_back(std::stoul(outcome.signature));
        };
    }
};

}  // namespace

TEST(CheckInOrder, EveryOutcomeOnceInTheOrderOfTheItems) {
    for (const size_t items : {size_t{1}, size_t{3}, size_t{2000}}) {
        SCOPED_TRACE(items);
        CountingHooks run;
        std::string failure;
        ASSERT_TRUE(CheckInOrder(4, items, StandIn(1), run.hooks, failure));
        ASSERT_EQ(run.delivered.size(), items);
        for (size_t i = 0; i < items; ++i) {
            ASSERT_EQ(run.delivered[i], i);
        }
        EXPECT_EQ(run.starts.load(), 3);  // the calling thread has its own context
        EXPECT_EQ(run.released.load(), 3);
        EXPECT_TRUE(failure.empty());
    }
}

TEST(CheckInOrder, AContextThatCannotStartStopsTheRunBeforeAnyCheck) {
    CountingHooks run;
    run.fail_at = 2;
    std::string failure;
    EXPECT_FALSE(CheckInOrder(4, 100, StandIn(1), run.hooks, failure));
    EXPECT_EQ(failure, "[FAIL]:no context");
    EXPECT_EQ(run.checked.load(), 0);
    EXPECT_TRUE(run.delivered.empty());
    EXPECT_EQ(run.starts.load(), 3);
    EXPECT_EQ(run.released.load(), 2);  // the two that started
}
