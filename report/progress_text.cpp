/*
 * Turns the counts passed in into the progress line: checks done of all, MiB hashed, and the
 * average rate since the start. When a large file still has bytes to read, it adds the time those
 * bytes need at that rate, then cuts the line to the caller's width.
 */
#include "progress_text.h"

#include <cstdio>

namespace report {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

std::string Duration(double seconds) {
    // Rounds to the nearest second: 59.6 s shows as "1 min 0 s", and 3725 s as "1 h 2 min", with
    // the seconds dropped past an hour.
    const unsigned long whole = static_cast<unsigned long>(seconds + 0.5);
    char text[48];
    if (whole < 60) {
        snprintf(text, sizeof text, "%lu s", whole);
    } else if (whole < 3600) {
        snprintf(text, sizeof text, "%lu min %lu s", whole / 60, whole % 60);
    } else {
        snprintf(text, sizeof text, "%lu h %lu min", whole / 3600, whole / 60 % 60);
    }
    return text;
}

}  // namespace

std::string ProgressText(unsigned long done, unsigned long total, unsigned long long hashed,
                         double seconds, unsigned long long file_left, size_t width) {
    // A zero elapsed time gives a rate of 0, which also leaves out the time-left part below.
    const double rate = seconds > 0 ? hashed / kMiB / seconds : 0;
    char text[160];
    snprintf(text, sizeof text, "notarix: %lu of %lu files done, %.1f MiB hashed, %.1f MiB/s", done,
             total, hashed / kMiB, rate);
    std::string line = text;
    if (file_left != 0 && rate > 0) {
        // For example, 70 MiB left at 20 MiB/s gives Duration(3.5), shown as "4 s".
        line += ", about " + Duration(file_left / kMiB / rate) + " left for this file";
    }
    return line.size() > width ? line.substr(0, width) : line;
}

}  // namespace report
