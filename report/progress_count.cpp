/*
 * Keeps the counters behind the progress line and decides when it may be drawn. Track registers
 * the file a check is hashing under the handle its reads come through. Count adds each read to
 * that file, to the run's total and to a byte tally that tells the caller when the clock is worth
 * reading. CheckDone and CheckDoneBesideOthers move the done count. Due compares the clock against
 * the start and the last draw, and Draw sums what large tracked files still have to read and hands
 * the whole state to ProgressText, marking the line shown.
 */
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
    if (handle == nullptr) {
        return;
    }
    // Forgetting first keeps one entry per handle, so tracking a handle twice replaces its size
    // instead of listing it twice.
    Forget(handle);
    tracked_.push_back({handle, size, 0});
}

void ProgressCount::Forget(const void *handle) {
    for (size_t i = 0; i < tracked_.size(); ++i) {
        if (tracked_[i].handle == handle) {
            // The last entry is moved into the gap, so removal takes constant time; Draw only sums
            // the entries, so their order does not matter.
            tracked_[i] = tracked_.back();
            tracked_.pop_back();
            return;
        }
    }
}

bool ProgressCount::Count(const void *handle, size_t bytes) {
    Tracked *file = nullptr;
    for (size_t i = 0; file == nullptr && i < tracked_.size(); ++i) {
        file = tracked_[i].handle == handle ? &tracked_[i] : nullptr;
    }
    if (file == nullptr) {  // no tracked file has a null handle
        return false;
    }
    file->read += bytes;
    hashed_ += bytes;
    unclocked_ += bytes;
    // With the 256 KiB step, reads of 100 KiB return false, false, then true at 300 KiB; the tally
    // then restarts at zero, dropping the 44 KiB past the step.
    if (unclocked_ < kProgressClockEveryBytes) {
        return false;
    }
    unclocked_ = 0;
    return true;
}

void ProgressCount::CheckDone() {
    ++done_;
    tracked_.clear();
}

void ProgressCount::CheckDoneBesideOthers() {
    ++done_;
}

bool ProgressCount::Due(Clock::time_point now) const {
    // Nothing is due in the run's first second; once a line is shown, the next is due only 0.2 s
    // after the last Draw.
    return SecondsBetween(start_, now) >= kProgressShowAfterSeconds &&
           (!shown_ || SecondsBetween(last_draw_, now) >= kProgressRedrawSeconds);
}

std::string ProgressCount::Draw(Clock::time_point now, size_t width) {
    // Large files hashed at once are left together, at the rate of all of them.
    unsigned long long left = 0;
    for (const Tracked &file : tracked_) {
        // Only files of at least kProgressLargeFile with bytes still unread add to left: a 100 MiB
        // file with 30 MiB read adds 70 MiB.
        left +=
            file.size >= kProgressLargeFile && file.read < file.size ? file.size - file.read : 0;
    }
    shown_ = true;
    last_draw_ = now;
    return ProgressText(done_, total_, hashed_, SecondsBetween(start_, now), left, width);
}

}  // namespace report
