/* The host-services table, the platform table and the callback table: the records a host
 * fills for the library. */
#ifndef PELLAX_TABLES_H
#define PELLAX_TABLES_H

#include <stdarg.h>

#include "pellax_types.h"

PELLAX_EXTERN_C_BEGIN

/* Slot order is part of the interface: the validity check walks the slots by position. */
typedef struct PELLAX_SYS_API {
    PX_ULONG size;
    void *(*malloc)(PX_ULONG size);
    int (*memset_s)(void *dest, PX_ULONG dest_size, int value, PX_ULONG count);
    int (*memmove_s)(void *dest, PX_ULONG dest_size, const void *src, PX_ULONG count);
    int (*memcpy_s)(void *dest, PX_ULONG dest_size, const void *src, PX_ULONG count);
    void (*free)(void *block);
    int (*memcmp)(const void *first, const void *second, PX_ULONG count);
    int (*strncmp)(const char *first, const char *second, PX_ULONG count);
    char *(*strstr)(const char *text, const char *pattern);
    char *(*strchr)(const char *text, int character);
    PX_ULONG (*strlen)(const char *text);
    int (*strcmp)(const char *first, const char *second);
    int (*strcpy_s)(char *dest, PX_ULONG dest_size, const char *src);
    int (*vsnprintf_s)(char *dest, PX_ULONG dest_size, PX_ULONG count, const char *format,
                       va_list args);
    /* Opens files that can be read to their end only: a directory, device or pipe is refused
     * (null), as the library takes what it reads for the whole of a file. */
    void *(*fopen)(const char *path, const char *mode);
    PX_ULONG (*fread)(void *buffer, PX_ULONG length, void *handle);
    int (*fclose)(void *handle);
    PX_ULONG (*get_thread_id)(void);
    int64_t (*get_utc_time)(void); /* 0: the clock failed */
} PELLAX_SYS_API;

typedef void (*PELLAX_LOG_CALLBACK)(PELLAX_LOG_TYPE level, const char *file, int line,
                                    PX_ULONG thread_id, int64_t utc_time, int code,
                                    const char *message);
typedef const char *(*PELLAX_USER_DEF_MSG_CALLBACK)(PELLAX_ERROR_CODE code);

typedef struct PELLAX_PLT_FUNCS {
    PX_ULONG size;
    PELLAX_SYS_API sys;
    PELLAX_LOG_CALLBACK log_callback;
    PELLAX_USER_DEF_MSG_CALLBACK user_def_msg_callback;
} PELLAX_PLT_FUNCS;

/* Crypto callbacks registered by the host: 0 for success, the provider's code otherwise. */
typedef PELLAX_ERROR_CODE (*PELLAX_MD_CTX_CREATE)(void **ctx);
typedef PELLAX_ERROR_CODE (*PELLAX_MD_INIT)(void *ctx, int algorithm);
typedef PELLAX_ERROR_CODE (*PELLAX_MD_UPDATE)(void *ctx, const PX_BYTE *data, PX_UINT32 length);
/* length: capacity of output on entry, digest length on return */
typedef PELLAX_ERROR_CODE (*PELLAX_MD_FINAL)(void *ctx, PX_BYTE *output, PX_UINT32 *length);
typedef void (*PELLAX_MD_CTX_DESTORY)(void *ctx);
typedef PELLAX_ERROR_CODE (*PELLAX_VRF_CTX_CREATE)(void **ctx);
typedef PELLAX_ERROR_CODE (*PELLAX_VRF_INIT)(void *ctx, const PELLAX_BIGINT *e,
                                             const PELLAX_BIGINT *n, int algorithm);
typedef PELLAX_ERROR_CODE (*PELLAX_VRF_UPDATE)(void *ctx, const PX_BYTE *data, PX_UINT32 length);
/* verdict: 1 for a good signature, else 0; the result is 0 when the check could be made */
typedef PELLAX_ERROR_CODE (*PELLAX_VRF_FINAL)(void *ctx, const PX_BYTE *signature, PX_UINT32 length,
                                              int *verdict);
typedef void (*PELLAX_VRF_CTX_DESTORY)(void *ctx);

typedef struct PELLAX_CALLBACK_FUNCS {
    PX_ULONG size;
    PELLAX_PLT_FUNCS plt;
    PELLAX_VRF_CTX_CREATE crypto_vrf_ctx_create;
    PELLAX_VRF_INIT crypto_vrf_init;
    PELLAX_VRF_UPDATE crypto_vrf_update;
    PELLAX_VRF_FINAL crypto_vrf_final;
    PELLAX_VRF_CTX_DESTORY crypto_vrf_ctx_destory;
    PELLAX_MD_CTX_CREATE crypto_md_ctx_create;
    PELLAX_MD_INIT crypto_md_init;
    PELLAX_MD_UPDATE crypto_md_update;
    PELLAX_MD_FINAL crypto_md_final;
    PELLAX_MD_CTX_DESTORY crypto_md_ctx_destory;
} PELLAX_CALLBACK_FUNCS;

/* All zero until pellax_old_library_initialize succeeds; written only while the host sets up. */

PELLAX_EXTERN_C_END

#endif
