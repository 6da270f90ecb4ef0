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

/*
 * Records. Little-endian, naturally aligned; `size` is filled by the caller with the record's
 * byte size and checked by the core, `version` is written IM_API_VERSION by the core.
 * In C++ the same records are also reachable as MirrorAbi::CaptureOptions and so on.
 */

/* Options of a new mirroring session. */
typedef struct MirrorAbi_CaptureOptions {
    uint32_t size;             /* 48 */
    uint32_t version;
    uint32_t renderMaxWidth;   /* with renderMaxHeight: both 0 (native) or both 16..8192 */
    uint32_t renderMaxHeight;
    uint32_t renderFpsLimit;   /* 0..120, 0 = no limit */
    uint32_t playAudio;        /* non-zero: play the phone's sound */
    float volume;              /* 0.0..1.0 */
    uint32_t usbRequestWidth;  /* with usbRequestHeight: both 0 or both 16..8192 */
    uint32_t usbRequestHeight;
    uint32_t usbProjectionMode; /* 0 "demo", 1 "airplay", 2 "vorsa" */
    uint32_t decoderPolicy;     /* 0 auto, 1 hardware preferred, 2 software compatible */
    uint32_t colorPolicy;       /* 0..2; 1 keeps HDR pictures tone-mapped to SDR */
} MirrorAbi_CaptureOptions;

/* Session states of MirrorAbi_CaptureStatus.state. */
enum {
    IM_STATE_IDLE = 0,
    IM_STATE_ACTIVATING = 1,
    IM_STATE_AWAITING_RECONNECT = 2,
    IM_STATE_AWAITING_PING = 3,
    IM_STATE_STREAMING = 4,
    IM_STATE_STOPPING = 5,
    IM_STATE_STOPPED = 6,
    IM_STATE_FAILED = 7
};

typedef struct MirrorAbi_CaptureStatus {
    uint32_t size; /* 464 */
    uint32_t version;
    uint32_t state;  /* IM_STATE_* */
    uint32_t width;  /* 0 until known */
    uint32_t height;
    uint32_t reserved0; /* never written */
    double fps;
    double latencyMs;
    uint64_t frames;
    uint64_t audioPackets;
    uint32_t audioSampleRate;
    uint32_t audioChannels;
    uint32_t failureKind;
    uint32_t failureStage; /* 8: the USB restore at stop could not be confirmed */
    int32_t errorCode;     /* -2108 after a stop that did not see the normal USB configuration */
    char16_t message[192]; /* NUL-terminated, cut to 191 units */
    uint8_t reserved1[4];  /* never written */
} MirrorAbi_CaptureStatus;

enum { IM_PIXEL_FORMAT_BGRA = 1, IM_PIXEL_FORMAT_NV12 = 2 };

typedef struct MirrorAbi_VideoFrameInfo {
    uint32_t size; /* 32 */
    uint32_t version;
    uint32_t width;
    uint32_t height;
    uint32_t stride;      /* width * 4 for BGRA, width for NV12 */
    uint32_t pixelFormat; /* IM_PIXEL_FORMAT_* */
    int64_t timestamp;    /* the session's time stamp of the frame */
} MirrorAbi_VideoFrameInfo;

typedef struct MirrorAbi_AudioPacketInfo {
    uint32_t size; /* 24 */
    uint32_t version;
    uint64_t sequence;
    uint32_t sampleRate;
    uint16_t channels;
    uint16_t bitsPerSample;
} MirrorAbi_AudioPacketInfo;

/* One phone of the device list; each entry is zeroed, then filled. */
typedef struct MirrorAbi_DeviceInfo {
    uint32_t size; /* 1184 */
    uint32_t version;
    uint32_t muxDeviceId;
    uint32_t productId;
    uint32_t state; /* 2 listed over USB, 3 pair record held, 4 lockdown values read */
    uint32_t usbConnected;
    uint32_t pairRecordPresent;
    uint32_t lockdownAccessible;
    char16_t udid[128];
    char16_t name[128];
    char16_t productType[64];
    char16_t osVersion[32];
    char16_t connectionType[32];
    char16_t status[192];
} MirrorAbi_DeviceInfo;

typedef struct MirrorAbi_EnvironmentInfo {
    uint32_t size; /* 1136 */
    uint32_t version;
    uint32_t appleInstalled;
    uint32_t appleRunning;
    uint32_t standardMux;
    uint32_t captureMux;
    uint32_t appleUsbDeviceCount;
    char16_t diagnostic[512];
    uint32_t libusbRuntimeLoaded;
    uint32_t usbDkAvailable;
    uint32_t libusbDeviceCount;
    char16_t libusbVersion[32];
    uint32_t usbDkProbed;
    uint32_t libusbEnumerationAvailable;
} MirrorAbi_EnvironmentInfo;

/* The colour path of one preview window and the session's decoder switch. */
typedef struct MirrorAbi_VideoOutputStatus {
    uint32_t size; /* 64 */
    uint32_t version;
    uint32_t displayColorMode; /* the window's monitor: 0 unknown, 1 SDR, 2 HDR */
    uint32_t frameClassified;  /* 1 once a frame's transfer (SDR or HDR) was seen */
    uint32_t hdrFrame;         /* that frame is HDR (PQ or HLG) */
    uint32_t hdrPresentation;  /* the window presents through the half-float scRGB path */
    uint32_t hdrActive;        /* HDR monitor, HDR frame and HDR presentation */
    uint32_t colorOutput;      /* the preview's colour output preference 0..2 */
    uint32_t requestedDecoderPolicy;
    uint32_t appliedDecoderPolicy;
    uint32_t decoderSwitchState; /* 0 applied, 1 pending, 2 rejected */
    uint32_t decoderSwitchReason;
    uint64_t requestedGeneration;
    uint64_t appliedGeneration;
} MirrorAbi_VideoOutputStatus;

/* A host window: on Linux an X11 window id carried in a pointer-sized value. */
typedef void* IM_WINDOW;

#ifdef __cplusplus
#define IM_STATIC_ASSERT static_assert
#else
#define IM_STATIC_ASSERT _Static_assert
#endif
#define IM_CHECK_OFFSET(record, field, offset) \
    IM_STATIC_ASSERT(offsetof(record, field) == (offset), #record "." #field " offset")

IM_STATIC_ASSERT(sizeof(MirrorAbi_CaptureOptions) == 48, "CaptureOptions size");
IM_CHECK_OFFSET(MirrorAbi_CaptureOptions, renderMaxWidth, 8);
IM_CHECK_OFFSET(MirrorAbi_CaptureOptions, renderFpsLimit, 16);
IM_CHECK_OFFSET(MirrorAbi_CaptureOptions, playAudio, 20);
IM_CHECK_OFFSET(MirrorAbi_CaptureOptions, volume, 24);
IM_CHECK_OFFSET(MirrorAbi_CaptureOptions, usbRequestWidth, 28);
IM_CHECK_OFFSET(MirrorAbi_CaptureOptions, usbRequestHeight, 32);
IM_CHECK_OFFSET(MirrorAbi_CaptureOptions, usbProjectionMode, 36);
IM_CHECK_OFFSET(MirrorAbi_CaptureOptions, decoderPolicy, 40);
IM_CHECK_OFFSET(MirrorAbi_CaptureOptions, colorPolicy, 44);

IM_STATIC_ASSERT(sizeof(MirrorAbi_CaptureStatus) == 464, "CaptureStatus size");
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, state, 8);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, height, 16);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, reserved0, 20);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, fps, 24);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, latencyMs, 32);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, frames, 40);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, audioPackets, 48);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, audioSampleRate, 56);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, audioChannels, 60);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, failureKind, 64);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, failureStage, 68);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, errorCode, 72);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, message, 76);
IM_CHECK_OFFSET(MirrorAbi_CaptureStatus, reserved1, 460);

IM_STATIC_ASSERT(sizeof(MirrorAbi_VideoFrameInfo) == 32, "VideoFrameInfo size");
IM_CHECK_OFFSET(MirrorAbi_VideoFrameInfo, width, 8);
IM_CHECK_OFFSET(MirrorAbi_VideoFrameInfo, height, 12);
IM_CHECK_OFFSET(MirrorAbi_VideoFrameInfo, stride, 16);
IM_CHECK_OFFSET(MirrorAbi_VideoFrameInfo, pixelFormat, 20);
IM_CHECK_OFFSET(MirrorAbi_VideoFrameInfo, timestamp, 24);

IM_STATIC_ASSERT(sizeof(MirrorAbi_AudioPacketInfo) == 24, "AudioPacketInfo size");
IM_CHECK_OFFSET(MirrorAbi_AudioPacketInfo, sequence, 8);
IM_CHECK_OFFSET(MirrorAbi_AudioPacketInfo, sampleRate, 16);
IM_CHECK_OFFSET(MirrorAbi_AudioPacketInfo, channels, 20);
IM_CHECK_OFFSET(MirrorAbi_AudioPacketInfo, bitsPerSample, 22);

IM_STATIC_ASSERT(sizeof(MirrorAbi_DeviceInfo) == 1184, "DeviceInfo size");
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, muxDeviceId, 8);
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, productId, 12);
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, state, 16);
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, usbConnected, 20);
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, pairRecordPresent, 24);
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, lockdownAccessible, 28);
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, udid, 32);
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, name, 288);
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, productType, 544);
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, osVersion, 672);
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, connectionType, 736);
IM_CHECK_OFFSET(MirrorAbi_DeviceInfo, status, 800);

IM_STATIC_ASSERT(sizeof(MirrorAbi_EnvironmentInfo) == 1136, "EnvironmentInfo size");
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, appleInstalled, 8);
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, appleRunning, 12);
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, standardMux, 16);
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, captureMux, 20);
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, appleUsbDeviceCount, 24);
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, diagnostic, 28);
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, libusbRuntimeLoaded, 1052);
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, usbDkAvailable, 1056);
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, libusbDeviceCount, 1060);
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, libusbVersion, 1064);
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, usbDkProbed, 1128);
IM_CHECK_OFFSET(MirrorAbi_EnvironmentInfo, libusbEnumerationAvailable, 1132);

IM_STATIC_ASSERT(sizeof(MirrorAbi_VideoOutputStatus) == 64, "VideoOutputStatus size");
IM_CHECK_OFFSET(MirrorAbi_VideoOutputStatus, displayColorMode, 8);
IM_CHECK_OFFSET(MirrorAbi_VideoOutputStatus, colorOutput, 28);
IM_CHECK_OFFSET(MirrorAbi_VideoOutputStatus, requestedDecoderPolicy, 32);
IM_CHECK_OFFSET(MirrorAbi_VideoOutputStatus, decoderSwitchReason, 44);
IM_CHECK_OFFSET(MirrorAbi_VideoOutputStatus, requestedGeneration, 48);
IM_CHECK_OFFSET(MirrorAbi_VideoOutputStatus, appliedGeneration, 56);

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

/* Mirroring sessions. A handle is valid from a successful create until destroy or im_shutdown;
 * handles are never reused within the process. */
IM_API int32_t im_session_create(const char16_t* udid, const MirrorAbi_CaptureOptions* options, uint64_t* handle);
/* 0, -1, -11 (USB restore failed), -12 (normal USB configuration not observed). */
IM_API int32_t im_session_stop(uint64_t handle);
IM_API void im_session_destroy(uint64_t handle);
IM_API int32_t im_session_get_status(uint64_t handle, MirrorAbi_CaptureStatus* status);
IM_API int32_t im_session_get_latest_video_timestamp(uint64_t handle, int64_t* timestamp);
IM_API int32_t im_session_set_audio_enabled(uint64_t handle, int32_t enabled);
IM_API int32_t im_session_set_audio_volume(uint64_t handle, float volume);
IM_API int32_t im_session_set_video_preferences(uint64_t handle, uint32_t renderMaxWidth, uint32_t renderMaxHeight,
                                                uint32_t renderFpsLimit);
IM_API int32_t im_session_set_pipeline_preferences(uint64_t handle, uint32_t decoderPolicy, uint32_t colorOutput);

/* Frame and audio copies, two calls: without a buffer (or with one too small) the info and the
 * needed byte size are written and -3 returned; then again with a buffer of that size. */
/* BGRA at native size (both limits 0) or scaled down to fit maxWidth x maxHeight. */
IM_API int32_t im_session_copy_latest_video_frame(uint64_t handle, MirrorAbi_VideoFrameInfo* info, uint8_t* buffer,
                                                  uint32_t* size, uint32_t maxWidth, uint32_t maxHeight);
/* 8-bit NV12 of exactly width x height (both even). */
IM_API int32_t im_session_copy_latest_video_frame_nv12(uint64_t handle, MirrorAbi_VideoFrameInfo* info,
                                                       uint8_t* buffer, uint32_t* size, uint32_t width,
                                                       uint32_t height);
/* The oldest queued packet whose sequence is greater than `after` (0 at the start); -7 without a
 * message when there is none. */
IM_API int32_t im_session_copy_next_audio_packet(uint64_t handle, uint64_t after, MirrorAbi_AudioPacketInfo* info,
                                                 uint8_t* buffer, uint32_t* size);

/* Device list: `count` is the capacity in entries on input and the number of entries on output.
 * A size query (NULL buffer) keeps the list for this thread's next call with a buffer. */
IM_API int32_t im_refresh_devices_ex(MirrorAbi_DeviceInfo* buffer, uint32_t* count, uint32_t withMetadata);
IM_API int32_t im_refresh_devices(MirrorAbi_DeviceInfo* buffer, uint32_t* count);
IM_API int32_t im_get_environment(MirrorAbi_EnvironmentInfo* info);
/* *available = 1 when the libusb-0.1 backend finds the phone and can open it. */
IM_API int32_t im_is_libusb0_device_available(const char16_t* udid, int32_t* available);

/* ---- Wireless receiver, wireless device list and media cast ----------------------------- */

/* One media command relayed by the wireless receiver; 32816 bytes. */
typedef struct MirrorAbi_MediaCastRequest {
    uint32_t size;    /* set by the caller to 32816 */
    uint32_t version; /* written 18 */
    uint64_t id;      /* 0: nothing pending */
    uint32_t type;    /* 0 none, 1 play, 2 stop, 3 pause, 4 resume, 5 seek, 6 volume */
    uint32_t mute;    /* bit 0: a mute state is given; bit 1: muted */
    double duration;
    double position;
    double volume;
    char16_t url[16384]; /* play only; NUL-terminated */
} MirrorAbi_MediaCastRequest;

IM_STATIC_ASSERT(sizeof(MirrorAbi_MediaCastRequest) == 32816, "MediaCastRequest size");
IM_CHECK_OFFSET(MirrorAbi_MediaCastRequest, id, 8);
IM_CHECK_OFFSET(MirrorAbi_MediaCastRequest, type, 16);
IM_CHECK_OFFSET(MirrorAbi_MediaCastRequest, mute, 20);
IM_CHECK_OFFSET(MirrorAbi_MediaCastRequest, duration, 24);
IM_CHECK_OFFSET(MirrorAbi_MediaCastRequest, position, 32);
IM_CHECK_OFFSET(MirrorAbi_MediaCastRequest, volume, 40);
IM_CHECK_OFFSET(MirrorAbi_MediaCastRequest, url, 48);

/* Starts the wireless host (2880 x 2880 at 60 fps); 0, -1, -2 or -4. Does nothing while it runs. */
IM_API int32_t im_wireless_receiver_start(const char16_t* receiverName, const char16_t* hostPath);
IM_API int32_t im_wireless_receiver_start_ex(const char16_t* receiverName, const char16_t* hostPath,
                                             uint32_t width, uint32_t height, uint32_t fps);
/* Stops the wireless host; a later start begins a new one. */
IM_API void im_wireless_receiver_stop(void);
IM_API int32_t im_wireless_receiver_get_status(int32_t* running, int32_t* ready);
/* The connected AirPlay senders (udid "airplay://" and the sender's id): without a buffer (or
 * with one too small) only *count. */
IM_API int32_t im_refresh_wireless_devices(MirrorAbi_DeviceInfo* devices, uint32_t* count);
/* A mirroring session on a listed sender; its handle works with the im_session_* exports. */
IM_API int32_t im_wireless_session_create(const char16_t* deviceId, const MirrorAbi_CaptureOptions* options,
                                          uint64_t* handle);

/* Media cast rides on the wireless receiver: its start only checks that the receiver runs. */
IM_API int32_t im_media_cast_receiver_start(const char16_t* receiverName, const char16_t* hostPath);
IM_API void im_media_cast_receiver_stop(void);
IM_API int32_t im_media_cast_receiver_get_status(int32_t* running, int32_t* ready);
/* Takes the oldest pending command (id 0 when none). */
IM_API int32_t im_media_cast_get_request(MirrorAbi_MediaCastRequest* request);
/* Asks the sender to stop the newest command. */
IM_API int32_t im_media_cast_request_stop(void);
IM_API int32_t im_media_cast_set_playback_state(uint64_t commandId, double duration, double position, double rate);

/* ---- end of wireless receiver, wireless device list and media cast ---------------------- */

/* Preview windows: the core draws a session's newest picture into a host window with a render
 * thread of its own. A window shows at most one session (or the implicit session) at a time. */
IM_API int32_t im_session_attach_preview(uint64_t handle, IM_WINDOW window);
IM_API void im_session_detach_preview(uint64_t handle, IM_WINDOW window);
IM_API int32_t im_session_force_preview_refresh(uint64_t handle);
IM_API int32_t im_session_set_corner_profile(uint64_t handle, float radius, float exponent);
IM_API int32_t im_session_set_window_corner_profile(uint64_t handle, IM_WINDOW window, float radius, float exponent);
IM_API int32_t im_session_set_window_opacity(uint64_t handle, IM_WINDOW window, float opacity);
IM_API int32_t im_session_set_window_rotation(uint64_t handle, IM_WINDOW window, int32_t quarterTurns);
IM_API int32_t im_session_set_image_adjustments(uint64_t handle, float brightness, float contrast, float saturation,
                                                float gamma);
/* `window` may be NULL: then only the decoder fields are filled. */
IM_API int32_t im_session_get_video_output_status(uint64_t handle, IM_WINDOW window,
                                                  MirrorAbi_VideoOutputStatus* status);

/* The implicit (handle-less) session, with Chinese messages. A start replaces the previous
 * session; a stop keeps it so its final status stays readable. */
IM_API int32_t im_start_capture(const char16_t* udid);
IM_API int32_t im_start_capture_ex(const char16_t* udid, int32_t playAudio);
IM_API int32_t im_start_capture_with_options(const char16_t* udid, const MirrorAbi_CaptureOptions* options);
IM_API int32_t im_stop_capture(void);
IM_API int32_t im_get_capture_status(MirrorAbi_CaptureStatus* status);
IM_API int32_t im_get_latest_video_timestamp(int64_t* timestamp);
/* BGRA of the implicit session's newest frame, at native size or scaled to fit (both limits set). */
IM_API int32_t im_copy_latest_video_frame(MirrorAbi_VideoFrameInfo* info, uint8_t* buffer, uint32_t* size);
IM_API int32_t im_copy_latest_video_frame_scaled(MirrorAbi_VideoFrameInfo* info, uint8_t* buffer, uint32_t* size,
                                                 uint32_t maxWidth, uint32_t maxHeight);
IM_API int32_t im_set_audio_enabled(int32_t enabled);
IM_API int32_t im_set_audio_volume(float volume);
IM_API int32_t im_set_image_adjustments(float brightness, float contrast, float saturation, float gamma);
IM_API int32_t im_set_preview_corner_profile(float radius, float exponent);
IM_API int32_t im_set_video_preferences(uint32_t renderMaxWidth, uint32_t renderMaxHeight, uint32_t renderFpsLimit);

/* The implicit preview: one window showing the handle-less session. */
IM_API int32_t im_attach_preview_window(IM_WINDOW window);
IM_API void im_detach_preview_window(void);
IM_API int32_t im_force_preview_refresh(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace MirrorAbi {
using CaptureOptions = ::MirrorAbi_CaptureOptions;
using CaptureStatus = ::MirrorAbi_CaptureStatus;
using VideoFrameInfo = ::MirrorAbi_VideoFrameInfo;
using AudioPacketInfo = ::MirrorAbi_AudioPacketInfo;
using DeviceInfo = ::MirrorAbi_DeviceInfo;
using EnvironmentInfo = ::MirrorAbi_EnvironmentInfo;
using MediaCastRequest = ::MirrorAbi_MediaCastRequest;
using VideoOutputStatus = ::MirrorAbi_VideoOutputStatus;
} // namespace MirrorAbi
#endif

#endif /* TAVRIN_CORE_H */
