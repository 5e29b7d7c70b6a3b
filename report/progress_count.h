// What the progress line counts and when it is due, the same on both command lines: checks done
// of all, the bytes hashed, the file being hashed. Each program decides whether its standard
// error shows the line and draws it there.
#ifndef NOTARIX_PROGRESS_COUNT_H
#define NOTARIX_PROGRESS_COUNT_H

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace report {

class ProgressCount {
  public:
    using Clock = std::chrono::steady_clock;

    // A run of total checks, its clock started at start.
    ProgressCount(unsigned long total, Clock::time_point start);
    ProgressCount() : ProgressCount(0, Clock::now()) {}

    // The file a check hashes, known by the handle its reads come through, with its size. Checks
    // that run at once (Linux -j) each track their own.
    void Track(const void *handle, unsigned long long size);
    // The handle is closed: another file may get its address.
    void Forget(const void *handle);
    // Bytes read through a handle, counted when it is a tracked one. True once enough bytes
    // have come since the last true for the line to be worth a look at the clock.
    bool Count(const void *handle, size_t bytes);
    // A check ends: one more done, no file tracked.
    void CheckDone();
    // One of the checks that run at once ends: one more done; the files of the others stay
    // tracked (its own is forgotten when it is closed).
    void CheckDoneBesideOthers();

    // Whether the line is due at now: the run has taken its first second and the line shown
    // last (if any) is old enough to be redrawn.
    bool Due(Clock::time_point now) const;
    // The line for now, cut to width columns; from now on it is the one shown.
    std::string Draw(Clock::time_point now, size_t width);
    bool Shown() const { return shown_; }
    // The line is off the screen.
    void Cleared() { shown_ = false; }

  private:
    struct Tracked {
        const void *handle;
        unsigned long long size, read;
    };
    Clock::time_point start_, last_draw_;
    bool shown_ = false;
    unsigned long total_ = 0, done_ = 0;
    std::vector<Tracked> tracked_;
    unsigned long long hashed_ = 0, unclocked_ = 0;
};

}  // namespace report

#endif
