// The path rule for every file the program or the library opens.
#ifndef NOTARIX_PATH_H
#define NOTARIX_PATH_H

#include <cstddef>

// Path buffer of the path rule: a path must fit with its terminator.
constexpr size_t kPathBufferSize = 1024;

// A path names something when it is not empty.
bool ValidatePath(const char *text);
// Copies a usable path into buffer (kPathBufferSize bytes) or prints why it is refused and
// returns false.
bool ApplyPathRule(const char *path, char *buffer);

#endif
