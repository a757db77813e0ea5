/* The host's logging table: twelve function pointers, each may be null.
 * Plain C, so that the public header of the C interface can hand it out. */
#ifndef QOR_LOG_INTERFACE_H
#define QOR_LOG_INTERFACE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QOR_LogInterface {
    int (*pfnOpen)(const wchar_t* channelName, void** handle);
    int (*pfnClose)(void* handle);
    int (*pfnIsFatal)(void* handle);
    int (*pfnIsError)(void* handle);
    int (*pfnIsWarning)(void* handle);
    int (*pfnIsInfo)(void* handle);
    int (*pfnIsDebug)(void* handle);
    int (*pfnFatal)(void* handle, const wchar_t* message);
    int (*pfnError)(void* handle, const wchar_t* message);
    int (*pfnWarning)(void* handle, const wchar_t* message);
    int (*pfnInfo)(void* handle, const wchar_t* message);
    int (*pfnDebug)(void* handle, const wchar_t* message);
} QOR_LogInterface;

#ifdef __cplusplus
}
#endif

#endif
