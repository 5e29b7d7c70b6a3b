/*
 * Holds the library's one global callback table and its optional file-lend slot, and forwards each
 * host service call to the matching slot of a PELLAX_SYS_API. Initialization checks the host's
 * services table, clears the global table, copies the services in and sets the two size tags last,
 * which pellax_global_table_ready tests, so a failed setup leaves the table reading as not ready.
 * The lend slot is cleared by each initialization that passes the check, so a lender must be
 * registered after it.
 */
#include "pellax_sys.h"

#include "pellax_plt_st_check.h"

// Static, so it starts zeroed: both size tags read 0 until an initialization succeeds.
PELLAX_CALLBACK_FUNCS s_kitCallbackFuncs;

namespace {

PELLAX_FILE_LEND s_fileLend = nullptr;

}  // namespace

int pellax_global_table_ready(void) {
    return s_kitCallbackFuncs.size == sizeof(PELLAX_CALLBACK_FUNCS) &&
           s_kitCallbackFuncs.plt.size == sizeof(PELLAX_PLT_FUNCS);
}

PELLAX_ERROR_CODE pellax_old_library_initialize(const PELLAX_SYS_API *sys) {
    if (sys == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    if (!pellax_sys_is_all_sys_api_valid(sys)) {
        return PELLAX_ERR_SYS_API;
    }
    // Starting over drops every callback registered before, so a host re-initializing the
    // library cannot keep a half-replaced set.
    s_fileLend = nullptr;
    sys->memset_s(&s_kitCallbackFuncs, sizeof s_kitCallbackFuncs, 0, sizeof s_kitCallbackFuncs);
    // The services, size tag included, are copied by value into the global platform table; the
    // caller's table is not used afterwards.
    if (sys->memcpy_s(&s_kitCallbackFuncs.plt.sys, sizeof s_kitCallbackFuncs.plt.sys, sys,
                      sizeof *sys) != 0) {
        // A host copy that refuses a fitting copy leaves the table empty, never half filled.
        sys->memset_s(&s_kitCallbackFuncs, sizeof s_kitCallbackFuncs, 0, sizeof s_kitCallbackFuncs);
        return PELLAX_ERR_SYS_API;
    }
    // The tags are set only after the copy succeeds, so readiness is never reported for a partly
    // filled table.
    s_kitCallbackFuncs.plt.size = sizeof(PELLAX_PLT_FUNCS);
    s_kitCallbackFuncs.size = sizeof(PELLAX_CALLBACK_FUNCS);
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_set_file_lender(const PELLAX_FILE_LENDER *lender) {
    if (lender == nullptr) {
        // A null lender unregisters any lend slot.
        s_fileLend = nullptr;
        return PELLAX_OK;
    }
    // A rejected lender leaves the slot registered before in place.
    if (lender->size != sizeof(PELLAX_FILE_LENDER) || lender->lend == nullptr) {
        return PELLAX_ERR_PARAM;
    }
    // Only the function pointer is kept, so the caller's lender record may go away.
    s_fileLend = lender->lend;
    return PELLAX_OK;
}

PELLAX_FILE_LEND pellax_file_lend_slot(void) {
    return s_fileLend;
}

void *pellax_malloc(const PELLAX_SYS_API *sys, PX_ULONG size) {
    return sys->malloc(size);
}

int pellax_memset_s(const PELLAX_SYS_API *sys, void *dest, PX_ULONG dest_size, int value,
                    PX_ULONG count) {
    return sys->memset_s(dest, dest_size, value, count);
}

int pellax_memmove_s(const PELLAX_SYS_API *sys, void *dest, PX_ULONG dest_size, const void *src,
                     PX_ULONG count) {
    return sys->memmove_s(dest, dest_size, src, count);
}

int pellax_memcpy_s(const PELLAX_SYS_API *sys, void *dest, PX_ULONG dest_size, const void *src,
                    PX_ULONG count) {
    return sys->memcpy_s(dest, dest_size, src, count);
}

void pellax_free(const PELLAX_SYS_API *sys, void *block) {
    sys->free(block);
}

// Null both when malloc fails and when zeroing fails, the block being freed in that case; for size
// 0 the zeroing is skipped and malloc's own result for 0 is returned.
void *pellax_malloc_zeroed(const PELLAX_SYS_API *sys, PX_ULONG size) {
    void *block = sys->malloc(size);
    if (block != nullptr && size != 0 && sys->memset_s(block, size, 0, size) != 0) {
        sys->free(block);
        return nullptr;
    }
    return block;
}

int pellax_memcmp(const PELLAX_SYS_API *sys, const void *first, const void *second,
                  PX_ULONG count) {
    return sys->memcmp(first, second, count);
}

int pellax_strncmp(const PELLAX_SYS_API *sys, const char *first, const char *second,
                   PX_ULONG count) {
    return sys->strncmp(first, second, count);
}

char *pellax_strstr(const PELLAX_SYS_API *sys, const char *text, const char *pattern) {
    return sys->strstr(text, pattern);
}

char *pellax_strchr(const PELLAX_SYS_API *sys, const char *text, int character) {
    return sys->strchr(text, character);
}

PX_ULONG pellax_strlen(const PELLAX_SYS_API *sys, const char *text) {
    return sys->strlen(text);
}

int pellax_strcmp(const PELLAX_SYS_API *sys, const char *first, const char *second) {
    return sys->strcmp(first, second);
}

int pellax_strcpy_s(const PELLAX_SYS_API *sys, char *dest, PX_ULONG dest_size, const char *src) {
    return sys->strcpy_s(dest, dest_size, src);
}

int pellax_vsnprintf_s(const PELLAX_SYS_API *sys, char *dest, PX_ULONG dest_size, PX_ULONG count,
                       const char *format, va_list args) {
    return sys->vsnprintf_s(dest, dest_size, count, format, args);
}

int pellax_snprintf_s(const PELLAX_SYS_API *sys, char *dest, PX_ULONG dest_size, PX_ULONG count,
                      const char *format, ...) {
    // The variadic form opens the argument list here and hands it to the same vsnprintf_s slot.
    va_list args;
    va_start(args, format);
    int result = sys->vsnprintf_s(dest, dest_size, count, format, args);
    va_end(args);
    return result;
}

void *pellax_fopen(const PELLAX_SYS_API *sys, const char *path, const char *mode) {
    return sys->fopen(path, mode);
}

PX_ULONG pellax_fread(const PELLAX_SYS_API *sys, void *buffer, PX_ULONG length, void *handle) {
    return sys->fread(buffer, length, handle);
}

int pellax_fclose(const PELLAX_SYS_API *sys, void *handle) {
    return sys->fclose(handle);
}

PX_ULONG pellax_get_thread_id(const PELLAX_SYS_API *sys) {
    return sys->get_thread_id();
}

// 0 means the host clock failed, as the logger tests.
int64_t pellax_get_utc_time(const PELLAX_SYS_API *sys) {
    return sys->get_utc_time();
}
