// The progress line's text, the same on both command lines: checks done of all, the MiB hashed,
// the rate and, for a large file, the time it has left.
#ifndef NOTARIX_PROGRESS_TEXT_H
#define NOTARIX_PROGRESS_TEXT_H

#include <cstddef>
#include <string>

namespace report {

// A file from this size on gets the time it has left.
constexpr unsigned long long kProgressLargeFile = 64ull * 1024 * 1024;
// The line shows once a run has taken this long, and is drawn at most this often.
constexpr double kProgressShowAfterSeconds = 1.0;
constexpr double kProgressRedrawSeconds = 0.2;
// The clock is read once per this many bytes: the library reads in small pieces.
constexpr unsigned long long kProgressClockEveryBytes = 256 * 1024;

// The line for a state, cut to width columns. file_left: bytes of the file being hashed still
// to read (0 when there is none to tell).
std::string ProgressText(unsigned long done, unsigned long total, unsigned long long hashed,
                         double seconds, unsigned long long file_left, size_t width);

}  // namespace report

#endif
