// The progress line: on a terminal, a run that has taken more than about a second shows on
// standard error how many checks are done of how many, the MiB hashed, the rate and, for a
// large file, the time left; rewritten in place and cleared at the end. Never when standard
// error is not a terminal, never with --json or --no-progress, never in the log.
#ifndef NOTARIX_PROGRESS_H
#define NOTARIX_PROGRESS_H

#include <cstddef>
#include <string>

#include "progress_text.h"

// Starts the run's clock; the line is drawn only when wanted and standard error is a terminal.
// With several checks at once (-j), their threads count and only the thread that called this
// draws the line.
void StartProgress(bool wanted, unsigned long total_checks, bool several = false);
// Whether the line may be drawn in this run.
bool ProgressShown();
// A check begins on this thread: reads of hashed_file through the host's file slots are counted.
void BeginCheck(const std::string &hashed_file);
void EndCheck();
// The host's file slots report every handle they open, read and close; a handle opened for the
// file being hashed (or handed to TrackHandle) is counted.
void OpenedFile(const char *path, void *handle);
void TrackHandle(void *handle, unsigned long long size);
void CountRead(void *handle, size_t bytes);
void ClosedFile(void *handle);
// Draws the line when it is due (the starting thread, while it waits for other checks).
void RedrawProgress();
// Prints a line and a line break on standard output, the progress line off the screen first
// and none drawn before the line is out, whichever thread prints it.
void PutLineClearOfProgress(const std::string &line);
// Takes the line off the screen for good: the run is over.
void StopProgress();

// The line's text for a state, cut to width columns.
using report::ProgressText;

#endif
