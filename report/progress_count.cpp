#include "progress_count.h"

#include "progress_text.h"

namespace report {

namespace {

double SecondsBetween(ProgressCount::Clock::time_point from, ProgressCount::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

ProgressCount::ProgressCount(unsigned long total, Clock::time_point start)
    : start_(start), last_draw_(start), total_(total) {}

void ProgressCount::Track(const void *handle, unsigned long long size) {
    if (handle != nullptr) {
        handle_ = handle;
        file_size_ = size;
        file_read_ = 0;
    }
}

void ProgressCount::Forget(const void *handle) {
    if (handle == handle_) {
        handle_ = nullptr;
    }
}

bool ProgressCount::Count(const void *handle, size_t bytes) {
    if (handle == nullptr || handle != handle_) {
        return false;
    }
    file_read_ += bytes;
    hashed_ += bytes;
    unclocked_ += bytes;
    if (unclocked_ < kProgressClockEveryBytes) {
        return false;
    }
    unclocked_ = 0;
    return true;
}

void ProgressCount::CheckDone() {
    ++done_;
    handle_ = nullptr;
    file_size_ = 0;
    file_read_ = 0;
}

bool ProgressCount::Due(Clock::time_point now) const {
    return SecondsBetween(start_, now) >= kProgressShowAfterSeconds &&
           (!shown_ || SecondsBetween(last_draw_, now) >= kProgressRedrawSeconds);
}

std::string ProgressCount::Draw(Clock::time_point now, size_t width) {
    const unsigned long long left =
        file_size_ >= kProgressLargeFile && file_read_ < file_size_ ? file_size_ - file_read_ : 0;
    shown_ = true;
    last_draw_ = now;
    return ProgressText(done_, total_, hashed_, SecondsBetween(start_, now), left, width);
}

}  // namespace report
