#pragma once
// FFmpeg's libavcodec and libavutil, loaded at run time once per process for the H.264 4:4:4
// decoder: first from the "Wireless" folder beside the core (where the wireless host lives),
// then, for a library that folder does not hold, from the system. The decoder reads FFmpeg's
// frame and packet records with the layouts of the majors it was built for, so a library of
// another major is refused.
#include "platform/dynamic_library.h"

#include <filesystem>
#include <memory>
#include <string_view>

extern "C" {
struct AVCodec;
struct AVCodecContext;
struct AVDictionary;
struct AVFrame;
struct AVPacket;
}

namespace media {

inline constexpr int ffmpegAvutilMajor = 57;
inline constexpr int ffmpegAvcodecMajor = 59;
inline constexpr std::string_view ffmpegAvutilFile = "libavutil.so.57";
inline constexpr std::string_view ffmpegAvcodecFile = "libavcodec.so.59";

struct Runtime {
    platform::DynamicLibrary avutil;
    platform::DynamicLibrary avcodec;
    const AVCodec* decoder = nullptr;

    AVCodecContext* (*avcodec_alloc_context3)(const AVCodec*) = nullptr;
    int (*avcodec_open2)(AVCodecContext*, const AVCodec*, AVDictionary**) = nullptr;
    void (*avcodec_free_context)(AVCodecContext**) = nullptr;
    AVPacket* (*av_packet_alloc)() = nullptr;
    int (*av_new_packet)(AVPacket*, int) = nullptr;
    void (*av_packet_unref)(AVPacket*) = nullptr;
    void (*av_packet_free)(AVPacket**) = nullptr;
    int (*avcodec_send_packet)(AVCodecContext*, const AVPacket*) = nullptr;
    int (*avcodec_receive_frame)(AVCodecContext*, AVFrame*) = nullptr;
    void (*avcodec_flush_buffers)(AVCodecContext*) = nullptr;

    AVFrame* (*av_frame_alloc)() = nullptr;
    void (*av_frame_unref)(AVFrame*) = nullptr;
    void (*av_frame_free)(AVFrame**) = nullptr;
    int (*av_opt_set_int)(void*, const char*, int64_t, int) = nullptr;
    int (*av_get_pix_fmt)(const char*) = nullptr;

    Runtime() = default;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();
};

// True when the process-wide runtime exists; the first call loads it.
bool isFfmpegRuntimeAvailable();
// The process-wide runtime, empty when it could not be loaded. The first result is kept for the
// life of the process: a failed load is not tried again.
std::shared_ptr<Runtime> sharedFfmpegRuntime();
// A runtime from the "Wireless" folder beside the core, empty on any failure.
std::shared_ptr<Runtime> createFfmpegRuntime();
// Fills the runtime from that folder (or the system for a library the folder lacks), or throws;
// on failure nothing stays loaded.
void loadFfmpegRuntime(Runtime& runtime, const std::filesystem::path& folder);
platform::DynamicLibrary loadRuntimeLibrary(const std::filesystem::path& folder, std::string_view fileName);
// Throws std::runtime_error "FFmpeg export missing: <name>" when the library lacks it.
void* resolveFfmpegExport(const platform::DynamicLibrary& library, const char* name);
// Unloads avcodec first, then avutil, which it depends on.
void freeFfmpegRuntime(Runtime& runtime);
// A negative FFmpeg result becomes std::runtime_error "FFmpeg <operation> failed: <result>".
void checkFfmpeg(int result, std::string_view operation);

} // namespace media
