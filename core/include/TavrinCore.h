/*
 * The C interface of the Tavrin core library (libTavrin.Core.so).
 *
 * Every function returns 0 for success or a negative code (see IM_RESULT_*); the text of the
 * calling thread's last failure is read with im_last_error(). Strings are NUL-terminated UTF-16
 * (char16_t). Records begin with their own byte size and a version; buffers and records belong to
 * the caller. The library never calls back into its host.
 */
#ifndef TAVRIN_CORE_H
#define TAVRIN_CORE_H

#include <stdint.h>
#ifdef __cplusplus
#include <cstddef>
#else
#include <stddef.h>
#include <uchar.h>
#endif

#if defined(TAVRIN_CORE_BUILD)
#define IM_API __attribute__((visibility("default")))
#else
#define IM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define IM_API_VERSION 18

enum {
    IM_RESULT_OK = 0,
    IM_RESULT_INVALID_ARGUMENT = -1,
    IM_RESULT_NOT_INITIALIZED = -2,
    IM_RESULT_BUFFER_TOO_SMALL = -3,
    IM_RESULT_START_FAILED = -4,
    IM_RESULT_UNUSABLE_FRAME = -5,
    IM_RESULT_NOTHING_YET = -7,
    IM_RESULT_DEVICE_BUSY = -8,
    IM_RESULT_USB_SWITCH_IN_PROGRESS = -10,
    IM_RESULT_USB_RESTORE_FAILED = -11,
    IM_RESULT_USB_NORMAL_NOT_OBSERVED = -12,
    IM_RESULT_INTERNAL = -100
};

/* Always IM_API_VERSION; a host refuses the library otherwise. */
IM_API int32_t im_api_version(void);
/* Starts the core (and its diagnostic log); 0, or -100. Calling it again is harmless. */
IM_API int32_t im_initialize(void);
/* Stops every session, preview and the wireless receiver, then closes the log. */
IM_API void im_shutdown(void);
/* The calling thread's last error text; never NULL; valid until the thread's next call. */
IM_API const char16_t* im_last_error(void);
/* Writes one line of the host's own to the diagnostic log (1 to 4096 UTF-16 units). */
IM_API int32_t im_log_message(const char16_t* text);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_CORE_H */
