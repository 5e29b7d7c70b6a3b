// The pairing rules both modes share: which names are signature files, and which signed file or
// signature files lie beside a file; which files the dialog takes for checksum lists, and the
// signature beside a list. Partners are regular files only: a folder, device or pipe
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

// A list's detached signature has one of these suffixes; the first that names a regular file is
// the one.
constexpr int LIST_SIGNATURE_SUFFIX_COUNT = 4;
extern const wchar_t *const kListSignatureSuffixes[LIST_SIGNATURE_SUFFIX_COUNT];  // .sig .asc
                                                                                  // .gpg .sign

// The name (without directory) of a checksum list's detached signature; false (name empty) when
// none of NAME.sig, NAME.asc, NAME.gpg, NAME.sign is a regular file: the list may be clear-signed.
bool find_list_signature(const wchar_t *list_path, wchar_t (&name)[JOB_PATH_CHARS]);

// Whether the dialog takes a dropped or chosen file for a checksum list: it is no signature file
// and either its name is one a list goes by (any name ending in "SUMS", CHECKSUM, "<hash>sum",
// each with or without ".txt"; any name ending in ".md5", ".sha1", ".sha224", ".sha256",
// ".sha384" or ".sha512"; case ignored) or its first line is a clear-signed message's first
// line or a checksum entry ("<hex>  name", "<hex> *name", "SHA256 (name) = <hex>"). On the
// command line a list is what -c names.
bool is_checksum_list(const wchar_t *path);

#endif
