// The path rule for every file the program or the library opens, and what the program asks of
// the file system about a path.
#ifndef NOTARIX_PATH_H
#define NOTARIX_PATH_H

#include <cstddef>
#include <string>

// Path buffer of the path rule: a path must fit with its terminator.
constexpr size_t kPathBufferSize = 1024;

// A path names something when it is not empty.
bool ValidatePath(const char *text);
// Copies a usable path into buffer (kPathBufferSize bytes) or prints why it is refused and
// returns false.
bool ApplyPathRule(const char *path, char *buffer);

// A regular file itself: a symbolic link is never taken for the file it points at.
bool IsRegularFile(const std::string &path);
// The path with every link resolved; "" when that fails (errno in *error when given).
std::string RealPath(const std::string &path, int *error = nullptr);
// A real path lies in root, or is root.
bool Inside(const std::string &real, const std::string &root);

#endif
