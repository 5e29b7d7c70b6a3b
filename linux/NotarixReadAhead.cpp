#include "NotarixReadAhead.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace {

// Below this a file is hashed in a few milliseconds: a thread would cost more than it saves.
constexpr off_t kReadAheadFrom = 4 * 1024 * 1024;

// Threads reading ahead now, and how many may: the cores no thread hashes on, none until the
// run says.
std::atomic<long> s_threads{0};
std::atomic<long> s_spare{0};

}  // namespace

void ReadAhead::SetSpareCores(unsigned cores) {
    s_spare.store(static_cast<long>(cores));
}

bool ReadAhead::Worth(off_t size) {
    return size >= kReadAheadFrom;
}

std::unique_ptr<ReadAhead> ReadAhead::Start(int fd) {
    if (s_threads.fetch_add(1) + 1 > s_spare.load()) {
        s_threads.fetch_sub(1);
        return nullptr;
    }
    std::unique_ptr<ReadAhead> ahead(new (std::nothrow) ReadAhead(fd));
    bool slots = ahead != nullptr;
    for (size_t i = 0; slots && i < kSlots; ++i) {
        ahead->slots_[i].reset(new (std::nothrow) char[kSlotSize]);
        slots = ahead->slots_[i] != nullptr;
    }
    if (slots) {
        try {
            ahead->thread_ = std::thread(&ReadAhead::Run, ahead.get());
            return ahead;
        } catch (const std::system_error &) {
        }
    }
    s_threads.fetch_sub(1);
    return nullptr;
}

ReadAhead::~ReadAhead() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
        s_threads.fetch_sub(1);
    }
}

void ReadAhead::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Once every slot is full, sleep until half are free again: the caller then wakes this
        // thread once per half of the slots, not once per slot it reads out.
        if (head_ - tail_ == kSlots) {
            changed_.wait(lock, [this] { return stop_ || head_ - tail_ <= kSlots / 2; });
        }
        if (stop_) {
            return;
        }
        // The slot at head_ is this thread's alone until head_ moves past it: filled unlocked.
        const size_t slot = head_ % kSlots;
        lock.unlock();
        ssize_t got = 0;
        do {
            got = read(fd_, slots_[slot].get(), kSlotSize);
        } while (got < 0 && errno == EINTR);
        lock.lock();
        filled_[slot] = got;
        ++head_;
        changed_.notify_all();
        if (got <= 0) {
            return;
        }
    }
}

bool ReadAhead::NextFilled(std::unique_lock<std::mutex> &lock) {
    Used(lent_);
    lent_ = 0;
    changed_.wait(lock, [this] { return head_ != tail_; });
    return filled_[tail_ % kSlots] > 0;
}

void ReadAhead::Used(size_t n) {
    taken_ += n;
    if (taken_ != 0 && taken_ == static_cast<size_t>(filled_[tail_ % kSlots])) {
        taken_ = 0;
        ++tail_;
        if (head_ - tail_ == kSlots / 2) {
            changed_.notify_all();
        }
    }
}

size_t ReadAhead::Read(void *buffer, size_t length) {
    char *to = static_cast<char *>(buffer);
    size_t done = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (done < length && NextFilled(lock)) {
        const size_t slot = tail_ % kSlots;
        const size_t left = static_cast<size_t>(filled_[slot]) - taken_;
        const size_t n = length - done < left ? length - done : left;
        // The filled slot at tail_ is the caller's alone until tail_ moves on.
        lock.unlock();
        memcpy(to + done, slots_[slot].get() + taken_, n);
        lock.lock();
        done += n;
        Used(n);
    }
    return done;
}

size_t ReadAhead::Lend(const char **bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!NextFilled(lock)) {
        return 0;
    }
    const size_t slot = tail_ % kSlots;
    *bytes = slots_[slot].get() + taken_;
    lent_ = static_cast<size_t>(filled_[slot]) - taken_;
    return lent_;
}
