#include "NotarixPath.h"

#include <cstring>

#include "NotarixConsole.h"
#include "strcpy_s.h"

bool ValidatePath(const char *text) {
    return text != nullptr && text[0] != '\0';
}

bool ApplyPathRule(const char *path, char *buffer) {
    if (strlen(path) > kPathBufferSize) {
        PrintMsg("[ERROR]:Get real path error, File position:%s.", ShownName(path).c_str());
        return false;
    }
    // A path of exactly the buffer's size does not fit with its terminator: the bounded copy
    // leaves the buffer empty and the validity check below refuses it.
    buffer[0] = '\0';
    strcpy_s(buffer, kPathBufferSize, path);
    if (!ValidatePath(buffer)) {
        PrintMsg("[ERROR]:Path not valid, File position:%s.", ShownName(buffer).c_str());
        return false;
    }
    return true;
}
