// The pairing rules both modes share: which names are signature files, and which signed file or
// signature files lie beside a file. Partners are regular files only: a folder, device or pipe
// of that name is no signature or signed file, and is never opened for reading.
#ifndef NOTARIX_FILE_PAIRING_H
#define NOTARIX_FILE_PAIRING_H

#include "win_path.h"

// A signed file has at most one signature per suffix.
constexpr int SIGNATURE_SUFFIX_COUNT = 3;
extern const wchar_t *const kSignatureSuffixes[SIGNATURE_SUFFIX_COUNT];  // ".sig" ".asc" ".pgp"

// Whether the text after the path's last "." is exactly "sig", "asc" or "pgp".
bool is_signature_file_w(const wchar_t *path);

// The name (without directory) of the signed file of a signature: the path without its last
// extension, when that is a regular file (no folder, device or pipe).
bool find_source_file(const wchar_t *signature_path, wchar_t (&name)[JOB_PATH_CHARS]);

// The names of the signature files beside a signed file, in suffix order; unused slots are
// left empty. false when there is none (or the path is too long to take a suffix).
bool find_signature_files(const wchar_t *source_path,
                          wchar_t (&names)[SIGNATURE_SUFFIX_COUNT][JOB_PATH_CHARS]);

#endif
