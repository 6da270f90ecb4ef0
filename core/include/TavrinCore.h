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

/* ---- Wireless receiver, wireless device list and media cast ----------------------------- */

/* One device of a device list (USB or wireless); 1184 bytes. Texts are NUL-terminated. */
typedef struct MirrorAbiDeviceInfo {
    uint32_t size;    /* 1184 */
    uint32_t version; /* written 18 */
    uint32_t muxDeviceId;
    uint32_t productId;
    uint32_t state;
    uint32_t usbConnected;
    uint32_t pairRecordPresent;
    uint32_t lockdownAccessible;
    char16_t udid[128]; /* wireless devices: "airplay://" and the sender's id */
    char16_t name[128];
    char16_t productType[64];
    char16_t osVersion[32];
    char16_t connectionType[32];
    char16_t status[192];
} MirrorAbiDeviceInfo;

/* One media command relayed by the wireless receiver; 32816 bytes. */
typedef struct MirrorAbiMediaCastRequest {
    uint32_t size;    /* set by the caller to 32816 */
    uint32_t version; /* written 18 */
    uint64_t id;      /* 0: nothing pending */
    uint32_t type;    /* 0 none, 1 play, 2 stop, 3 pause, 4 resume, 5 seek, 6 volume */
    uint32_t mute;    /* bit 0: a mute state is given; bit 1: muted */
    double duration;
    double position;
    double volume;
    char16_t url[16384]; /* play only; NUL-terminated */
} MirrorAbiMediaCastRequest;

/* Starts the wireless host (2880 x 2880 at 60 fps); 0, -1, -2 or -4. Does nothing while it runs. */
IM_API int32_t im_wireless_receiver_start(const char16_t* receiverName, const char16_t* hostPath);
IM_API int32_t im_wireless_receiver_start_ex(const char16_t* receiverName, const char16_t* hostPath,
                                             uint32_t width, uint32_t height, uint32_t fps);
/* Stops the wireless host; a later start begins a new one. */
IM_API void im_wireless_receiver_stop(void);
IM_API int32_t im_wireless_receiver_get_status(int32_t* running, int32_t* ready);
/* The connected AirPlay senders: without a buffer (or with one too small) only *count. */
IM_API int32_t im_refresh_wireless_devices(MirrorAbiDeviceInfo* devices, uint32_t* count);

/* Media cast rides on the wireless receiver: its start only checks that the receiver runs. */
IM_API int32_t im_media_cast_receiver_start(const char16_t* receiverName, const char16_t* hostPath);
IM_API void im_media_cast_receiver_stop(void);
IM_API int32_t im_media_cast_receiver_get_status(int32_t* running, int32_t* ready);
/* Takes the oldest pending command (id 0 when none). */
IM_API int32_t im_media_cast_get_request(MirrorAbiMediaCastRequest* request);
/* Asks the sender to stop the newest command. */
IM_API int32_t im_media_cast_request_stop(void);
IM_API int32_t im_media_cast_set_playback_state(uint64_t commandId, double duration, double position, double rate);

#ifdef __cplusplus
/* The records under the names the core uses. */
namespace MirrorAbi {
using DeviceInfo = ::MirrorAbiDeviceInfo;
using MediaCastRequest = ::MirrorAbiMediaCastRequest;
static_assert(sizeof(DeviceInfo) == 1184 && offsetof(DeviceInfo, udid) == 32 && offsetof(DeviceInfo, name) == 288
              && offsetof(DeviceInfo, productType) == 544 && offsetof(DeviceInfo, osVersion) == 672
              && offsetof(DeviceInfo, connectionType) == 736 && offsetof(DeviceInfo, status) == 800);
static_assert(sizeof(MediaCastRequest) == 32816 && offsetof(MediaCastRequest, id) == 8
              && offsetof(MediaCastRequest, type) == 16 && offsetof(MediaCastRequest, mute) == 20
              && offsetof(MediaCastRequest, duration) == 24 && offsetof(MediaCastRequest, position) == 32
              && offsetof(MediaCastRequest, volume) == 40 && offsetof(MediaCastRequest, url) == 48);
} // namespace MirrorAbi
#endif

/* ---- end of wireless receiver, wireless device list and media cast ---------------------- */

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_CORE_H */
