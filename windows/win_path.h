// Paths as the program keeps them: buffers of MAX_PATH, the name part of a path, joining a
// folder and a name within the limit, and the ANSI form the library and the file stream take.
#ifndef NOTARIX_WIN_PATH_H
#define NOTARIX_WIN_PATH_H

// Characters (wide) or bytes (ANSI) of every path buffer, terminator included: MAX_PATH.
constexpr int JOB_PATH_CHARS = 260;

// The name part of a path: after the last "\" or, failing that, the last "/".
const wchar_t *path_name_part(const wchar_t *path);

// directory + "\" + name; -1 (out empty) when the result would exceed 256 characters.
int join_path(const wchar_t *directory, const wchar_t *name, wchar_t (&out)[JOB_PATH_CHARS]);

// A wide path in the ANSI code page: false unless it has fewer than 260 characters and an exact
// ANSI form (no best fit, no default character) of 1 to 258 bytes. out is left empty on failure.
bool to_ansi_path(const wchar_t *path, char (&out)[JOB_PATH_CHARS]);

#endif
