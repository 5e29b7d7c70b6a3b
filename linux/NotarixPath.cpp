#include "NotarixPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "NotarixConsole.h"
#include "strcpy_s.h"

bool ValidatePath(const char *text) {
    return text != nullptr && text[0] != '\0';
}

bool ApplyPathRule(const char *path, char *buffer) {
    if (strlen(path) > kPathBufferSize) {
        PrintNamedError("Get real path error, File position:%s.", path);
        return false;
    }
    // A path of exactly the buffer's size does not fit with its terminator: the bounded copy
    // leaves the buffer empty and the validity check below refuses it.
    buffer[0] = '\0';
    strcpy_s(buffer, kPathBufferSize, path);
    if (!ValidatePath(buffer)) {
        PrintNamedError("Path not valid, File position:%s.", buffer);
        return false;
    }
    return true;
}

bool IsRegularFile(const std::string &path) {
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RealPath(const std::string &path, int *error) {
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        if (error != nullptr) {
            *error = errno;
        }
        return std::string();
    }
    std::string text(real);
    free(real);
    return text;
}

bool Inside(const std::string &real, const std::string &root) {
    return real == root ||
           (real.compare(0, root.size(), root) == 0 &&
            (root.back() == '/' || (real.size() > root.size() && real[root.size()] == '/')));
}
