/* Host services table, platform table, callback table and the library's one global table.
 * The library has no I/O, memory or clock of its own: everything goes through these slots. */
#ifndef PELLAX_SYS_H
#define PELLAX_SYS_H

#include "pellax_tables.h"

PELLAX_EXTERN_C_BEGIN

extern PELLAX_CALLBACK_FUNCS s_kitCallbackFuncs;

/* 1 when the global table has been initialized (both size tags set). */
int pellax_global_table_ready(void);

/* Clears the global table and copies sys into it (crypto, log and message callbacks are
 * dropped). 201: sys is null; 206: sys is incomplete or has a wrong size tag. The caller may
 * discard its own table afterwards. */
PELLAX_ERROR_CODE pellax_old_library_initialize(const PELLAX_SYS_API *sys);

/* Registers the host's lender (a copy is kept), or none when lender is null: after
 * pellax_old_library_initialize, which drops it, and before any context works, like the tables.
 * 201: a wrong size tag or no lend slot. */
PELLAX_ERROR_CODE pellax_set_file_lender(const PELLAX_FILE_LENDER *lender);
/* The registered lend slot, or null when the host lends nothing. */
PELLAX_FILE_LEND pellax_file_lend_slot(void);

/* Service wrappers: pass the call to the slot unchanged. They test nothing; callers work on a
 * table that an entry point has already checked. */
void *pellax_malloc(const PELLAX_SYS_API *sys, PX_ULONG size);
int pellax_memset_s(const PELLAX_SYS_API *sys, void *dest, PX_ULONG dest_size, int value,
                    PX_ULONG count);
int pellax_memmove_s(const PELLAX_SYS_API *sys, void *dest, PX_ULONG dest_size, const void *src,
                     PX_ULONG count);
int pellax_memcpy_s(const PELLAX_SYS_API *sys, void *dest, PX_ULONG dest_size, const void *src,
                    PX_ULONG count);
void pellax_free(const PELLAX_SYS_API *sys, void *block);
/* A block of size bytes filled with zero, or null (nothing left allocated). */
void *pellax_malloc_zeroed(const PELLAX_SYS_API *sys, PX_ULONG size);
int pellax_memcmp(const PELLAX_SYS_API *sys, const void *first, const void *second, PX_ULONG count);
int pellax_strncmp(const PELLAX_SYS_API *sys, const char *first, const char *second,
                   PX_ULONG count);
char *pellax_strstr(const PELLAX_SYS_API *sys, const char *text, const char *pattern);
char *pellax_strchr(const PELLAX_SYS_API *sys, const char *text, int character);
PX_ULONG pellax_strlen(const PELLAX_SYS_API *sys, const char *text);
int pellax_strcmp(const PELLAX_SYS_API *sys, const char *first, const char *second);
int pellax_strcpy_s(const PELLAX_SYS_API *sys, char *dest, PX_ULONG dest_size, const char *src);
int pellax_vsnprintf_s(const PELLAX_SYS_API *sys, char *dest, PX_ULONG dest_size, PX_ULONG count,
                       const char *format, va_list args);
int pellax_snprintf_s(const PELLAX_SYS_API *sys, char *dest, PX_ULONG dest_size, PX_ULONG count,
                      const char *format, ...) PELLAX_PRINTF_FMT(5, 6);
void *pellax_fopen(const PELLAX_SYS_API *sys, const char *path, const char *mode);
PX_ULONG pellax_fread(const PELLAX_SYS_API *sys, void *buffer, PX_ULONG length, void *handle);
int pellax_fclose(const PELLAX_SYS_API *sys, void *handle);
PX_ULONG pellax_get_thread_id(const PELLAX_SYS_API *sys);
int64_t pellax_get_utc_time(const PELLAX_SYS_API *sys);

PELLAX_EXTERN_C_END

#endif
