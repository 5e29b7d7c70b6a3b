#include "NotarixJobs.h"

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "NotarixHost.h"
#include "NotarixProgress.h"
#include "option_values.h"

namespace {

// Outcomes that may wait for an earlier, slower file: enough to keep every thread busy behind
// a large file for a while, few enough that a run's memory stays flat however many files it has.
constexpr size_t kPending = 256;
// While the calling thread waits, it redraws the progress line this often.
constexpr std::chrono::milliseconds kRedraw(200);

struct Slot {
    bool done = false;
    VerifyOutcome outcome;
    HeldOutput held;
};

class OrderedRun {
  public:
    OrderedRun(size_t count, const JobHooks &hooks)
        : hooks_(hooks), count_(count), slots_(count < kPending ? count : kPending) {}

    bool Run(unsigned jobs, PELLAX_VRF_CTX *first, std::string &failure) {
        std::vector<std::thread> threads;
        {
            const std::lock_guard<std::mutex> lock(lock_);
            starting_ = jobs - 1;
        }
        for (unsigned i = 1; i < jobs; ++i) {
            try {
                threads.emplace_back([this] { Worker(); });
            } catch (const std::system_error &) {
                // Fewer threads check the same files in the same order.
                const std::lock_guard<std::mutex> lock(lock_);
                --starting_;
            }
        }
        std::unique_lock<std::mutex> lock(lock_);
        wake_.wait(lock, [this] { return starting_ == 0; });
        const bool started = !failed_;
        if (started) {
            go_ = true;
            wake_.notify_all();
            Work(lock, first, true);
        } else {
            failure = failure_;
            wake_.notify_all();
        }
        lock.unlock();
        for (std::thread &thread : threads) {
            thread.join();
        }
        return started;
    }

  private:
    Slot &SlotOf(size_t item) { return slots_[item % slots_.size()]; }

    // An item may be taken once the outcome kPending before it has been delivered.
    bool MayClaim() const {
        return next_claim_ < count_ && next_claim_ < next_print_ + slots_.size();
    }

    // Checks the next item with ctx, its lines held in its slot, then delivers what is ready;
    // called and returning with lock held.
    void Check(std::unique_lock<std::mutex> &lock, PELLAX_VRF_CTX *ctx) {
        const size_t item = next_claim_++;
        Slot &slot = SlotOf(item);
        lock.unlock();
        {
            HoldOutput hold(slot.held);
            slot.outcome = hooks_.check(ctx, item);
        }
        lock.lock();
        slot.done = true;
        Deliver(lock);
    }

    // Delivers every outcome that is done and has no earlier one waiting, on this thread, unless
    // another thread delivers already (it then takes these too). With lock held.
    void Deliver(std::unique_lock<std::mutex> &lock) {
        if (delivering_) {
            return;
        }
        delivering_ = true;
        const size_t from = next_print_;
        while (next_print_ < count_ && SlotOf(next_print_).done) {
            Slot &slot = SlotOf(next_print_);
            lock.unlock();
            slot.held.Release();
            hooks_.deliver(slot.outcome);
            // Its memory goes now: the slot waits for an item kPending later.
            slot.outcome = VerifyOutcome();
            lock.lock();
            slot.done = false;
            ++next_print_;
        }
        delivering_ = false;
        if (next_print_ != from && waiting_ > 0) {
            wake_.notify_all();  // room in the window, or the end of the run
        }
    }

    // Checks items while there are any to take; the calling thread (last) stays until every
    // outcome is delivered, redrawing the progress line while it waits.
    void Work(std::unique_lock<std::mutex> &lock, PELLAX_VRF_CTX *ctx, bool last) {
        const bool drawing = last && ProgressShown();
        for (;;) {
            if (MayClaim()) {
                Check(lock, ctx);
                continue;
            }
            if (last ? next_print_ >= count_ : next_claim_ >= count_) {
                return;
            }
            // The window is full, or the calling thread waits for the last outcomes.
            ++waiting_;
            if (drawing) {
                wake_.wait_for(lock, kRedraw);
            } else {
                wake_.wait(lock);
            }
            --waiting_;
            if (drawing) {
                lock.unlock();
                RedrawProgress();
                lock.lock();
            }
        }
    }

    void Worker() {
        std::string why;
        PELLAX_VRF_CTX *ctx = nullptr;
        {
            // The first context has logged the load of these key files already; nothing is
            // printed before every context has started.
            QuietLog quiet;
            HeldOutput unsaid;
            HoldOutput hold(unsaid);
            ctx = hooks_.start(why);
        }
        std::unique_lock<std::mutex> lock(lock_);
        if (ctx == nullptr && !failed_) {
            failed_ = true;
            failure_ = why;
        }
        if (--starting_ == 0) {
            wake_.notify_all();
        }
        wake_.wait(lock, [this] { return go_ || failed_; });
        if (go_) {
            Work(lock, ctx, false);
        }
        lock.unlock();
        if (ctx != nullptr) {
            QuietLog quiet;
            hooks_.release(ctx);
        }
    }

    const JobHooks &hooks_;
    std::mutex lock_;
    // Threads wait here for their start, for room in the window and for the end of the run.
    std::condition_variable wake_;
    const size_t count_;
    std::vector<Slot> slots_;
    size_t next_claim_ = 0, next_print_ = 0;
    unsigned starting_ = 0, waiting_ = 0;
    bool go_ = false, failed_ = false, delivering_ = false;
    std::string failure_;  // the line of the first context that could not start
};

}  // namespace

const char *RefusedJobCount(const char *text, PX_UINT32 *jobs) {
    unsigned long value = 0;
    switch (report::ReadWholeNumber(text, kMaxJobs, &value)) {
        case report::WholeNumber::kNegative:
            return "a negative number of jobs means nothing";
        case report::WholeNumber::kNotWhole:
            return "it is not a whole number";
        case report::WholeNumber::kZero:
            return "0 would verify nothing";
        case report::WholeNumber::kTooLarge:
            return "no more than 64 files are verified at once";
        case report::WholeNumber::kTaken:
            break;
    }
    *jobs = static_cast<PX_UINT32>(value);
    return nullptr;
}

unsigned DefaultJobs() {
    unsigned cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    }
    if (cores == 0) {
        cores = std::thread::hardware_concurrency();  // 0 when it cannot tell
    }
    return cores == 0 ? 1 : (cores > kMaxJobs ? kMaxJobs : cores);
}

bool CheckInOrder(unsigned jobs, size_t count, PELLAX_VRF_CTX *first, const JobHooks &hooks,
                  std::string &failure) {
    if (jobs == 0 || count == 0) {
        return true;
    }
    OrderedRun run(count, hooks);
    return run.Run(jobs, first, failure);
}
