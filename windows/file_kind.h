// What a path names, learnt without reading it: a regular file, a folder, something else (a
// device, a pipe, a console) or nothing; and the identity of a file or folder, so that two paths
// to one file (a link, a second name, the same folder named twice) are known as one.
#ifndef NOTARIX_FILE_KIND_H
#define NOTARIX_FILE_KIND_H

#include <windows.h>

// Volume serial number and file index, as GetFileInformationByHandle gives them.
struct file_identity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
};

bool same_file(const file_identity &first, const file_identity &second);

enum path_kind {
    PATH_MISSING,  // nothing of that name, or a link that leads nowhere
    PATH_REGULAR,
    PATH_FOLDER,
    PATH_SPECIAL,    // a device, a pipe, a console, a volume
    PATH_UNREADABLE  // there, but not to be opened (no access, or a name Windows refuses)
};

// The kind of an open handle, with its identity for a regular file or a folder. Only a file on a
// disk volume that is neither a folder nor a device counts as regular.
path_kind handle_kind(HANDLE handle, file_identity *identity);

// The kind of what a path names, links followed. The path is opened for its attributes only,
// never for its data: a device or pipe is recognised before anything could read from (and wait
// on) it. "\\.\" paths are devices; a name that exists but cannot be opened even for its
// attributes (CON) is special too, unless access was denied. identity, when given, is filled for
// regular files and folders.
path_kind examine_path(const wchar_t *path, file_identity *identity = nullptr);

// Whether the path is in the device namespace: "\\.\" anything, or "\\?\" followed by
// anything but a drive path or a share (a volume such as "\\?\C:").
bool names_a_device(const wchar_t *path);

// The same for an ANSI path, the form the job keeps.
path_kind examine_ansi_path(const char *path, file_identity *identity = nullptr);

#endif
