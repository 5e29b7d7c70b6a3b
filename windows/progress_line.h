// The command line's progress line: in an interactive console, a run that has taken more than
// about a second shows on standard error how many checks are done of how many, the MiB hashed,
// the rate and, for a large file, the time left; rewritten in place and cleared at the end.
// Never when standard error is no console, never with --json or --no-progress, never in the
// log. Only the command line's main thread starts it; elsewhere every call does nothing.
#ifndef NOTARIX_PROGRESS_LINE_H
#define NOTARIX_PROGRESS_LINE_H

#include <cstddef>

// Starts the run's clock; the line is drawn only when wanted and standard error is a console.
void start_progress_line(bool wanted, unsigned long total_checks);
// A check ends: one more done.
void progress_check_done();
// The file a check hashes, known by the handle its reads come through (a file stream's
// context, a FILE of a checksum entry), with its size.
void track_progress_file(const void *handle, unsigned long long size);
// Bytes read through a handle; counted when it is the tracked one.
void count_progress_read(const void *handle, size_t bytes);
// The handle is closed: another file may get its address.
void forget_progress_file(const void *handle);
// Takes the line off the screen: before any other output, and when the run ends.
void clear_progress_line();
void stop_progress_line();

#endif
