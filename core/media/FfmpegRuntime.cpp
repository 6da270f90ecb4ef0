/*
 * Opens libavutil and libavcodec, checks their majors and fills a Runtime with function pointers
 * into them. sharedFfmpegRuntime runs createFfmpegRuntime once, which calls loadFfmpegRuntime and
 * turns a std::exception into an empty pointer, so callers test for null. The pointers are usable
 * only while the libraries stay open, so whoever calls through them must hold the shared_ptr.
 */
#include "media/FfmpegRuntime.h"

#include "platform/paths.h"

#include <fmt/format.h>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace media {
namespace {

// The slot's declared type supplies the cast, so each signature in Runtime must match FFmpeg's
// own; the compiler cannot compare them.
template <typename Function>
void resolveInto(Function*& slot, const platform::DynamicLibrary& library, const char* name)
{
    slot = reinterpret_cast<Function*>(resolveFfmpegExport(library, name));
}

unsigned libraryMajor(const platform::DynamicLibrary& library, const char* versionExport)
{
    unsigned (*version)() = nullptr;
    resolveInto(version, library, versionExport);
    // FFmpeg packs a version as major << 16 | minor << 8 | micro, so 3866624 (59 << 16) gives 59.
    return version() >> 16;
}

} // namespace

Runtime::~Runtime()
{
    freeFfmpegRuntime(*this);
}

platform::DynamicLibrary loadRuntimeLibrary(const std::filesystem::path& folder, std::string_view fileName)
{
    const auto bundled = folder / fileName;
    std::error_code error;
    // A failed lookup counts as absent and leads to the system library. A bundled file that exists
    // is final: if it does not open, the system copy is not tried.
    if (std::filesystem::exists(bundled, error))
        return platform::DynamicLibrary::open(bundled);
    return platform::DynamicLibrary::openSystem(fileName);
}

void* resolveFfmpegExport(const platform::DynamicLibrary& library, const char* name)
{
    void* entry = library.resolve(name);
    if (entry == nullptr)
        throw std::runtime_error(std::string("FFmpeg export missing: ") + name);
    return entry;
}

void freeFfmpegRuntime(Runtime& runtime)
{
    // Points at data inside avcodec, so it is cleared before that library closes.
    runtime.decoder = nullptr;
    runtime.avcodec.close();
    runtime.avutil.close();
}

void loadFfmpegRuntime(Runtime& runtime, const std::filesystem::path& folder)
{
    try {
        // avutil first: avcodec's own reference to it then finds this copy already loaded.
        runtime.avutil = loadRuntimeLibrary(folder, ffmpegAvutilFile);
        runtime.avcodec = loadRuntimeLibrary(folder, ffmpegAvcodecFile);
        if (!runtime.avutil || !runtime.avcodec)
            throw std::runtime_error("FFmpeg libraries not found");
        // One library may be bundled and the other come from the system, so each major is checked
        // by itself, before any FFmpeg record is used.
        if (libraryMajor(runtime.avutil, "avutil_version") != ffmpegAvutilMajor ||
            libraryMajor(runtime.avcodec, "avcodec_version") != ffmpegAvcodecMajor)
            throw std::runtime_error("FFmpeg library version mismatch");
        const AVCodec* (*findDecoder)(const char*) = nullptr;
        resolveInto(findDecoder, runtime.avcodec, "avcodec_find_decoder_by_name");
        runtime.decoder = findDecoder("h264");
        if (runtime.decoder == nullptr)
            throw std::runtime_error("FFmpeg has no h264 decoder");

        const auto& avcodec = runtime.avcodec;
        // Resolving every slot now makes a missing export fail the whole load instead of a later
        // call through a null pointer.
        resolveInto(runtime.avcodec_alloc_context3, avcodec, "avcodec_alloc_context3");
        resolveInto(runtime.avcodec_open2, avcodec, "avcodec_open2");
        resolveInto(runtime.avcodec_free_context, avcodec, "avcodec_free_context");
        resolveInto(runtime.av_packet_alloc, avcodec, "av_packet_alloc");
        resolveInto(runtime.av_new_packet, avcodec, "av_new_packet");
        resolveInto(runtime.av_packet_unref, avcodec, "av_packet_unref");
        resolveInto(runtime.av_packet_free, avcodec, "av_packet_free");
        resolveInto(runtime.avcodec_send_packet, avcodec, "avcodec_send_packet");
        resolveInto(runtime.avcodec_receive_frame, avcodec, "avcodec_receive_frame");
        resolveInto(runtime.avcodec_flush_buffers, avcodec, "avcodec_flush_buffers");

        const auto& avutil = runtime.avutil;
        resolveInto(runtime.av_frame_alloc, avutil, "av_frame_alloc");
        resolveInto(runtime.av_frame_unref, avutil, "av_frame_unref");
        resolveInto(runtime.av_frame_free, avutil, "av_frame_free");
        resolveInto(runtime.av_opt_set_int, avutil, "av_opt_set_int");
        resolveInto(runtime.av_get_pix_fmt, avutil, "av_get_pix_fmt");
    } catch (...) {
        // When createFfmpegRuntime is the caller, ~Runtime runs this again on the same object, so
        // closing has to tolerate a library that is already closed.
        freeFfmpegRuntime(runtime);
        throw;
    }
}

std::shared_ptr<Runtime> createFfmpegRuntime()
{
    // The core's own file, found by an address of its code, decides where "Wireless" is.
    const auto folder = platform::paths::moduleDirectory(reinterpret_cast<const void*>(&createFfmpegRuntime));
    if (folder.empty())
        return nullptr;
    auto runtime = std::make_shared<Runtime>();
    try {
        loadFfmpegRuntime(*runtime, folder / "Wireless");
    } catch (const std::exception&) {
        return nullptr;
    }
    return runtime;
}

std::shared_ptr<Runtime> sharedFfmpegRuntime()
{
    static std::once_flag once;
    static std::shared_ptr<Runtime> runtime;
    // Threads arriving during the first load wait here until it ends. Afterwards the static
    // pointer is not written again, so returning a copy needs no lock.
    std::call_once(once, [] { runtime = createFfmpegRuntime(); });
    return runtime;
}

bool isFfmpegRuntimeAvailable()
{
    return sharedFfmpegRuntime() != nullptr;
}

void checkFfmpeg(int result, std::string_view operation)
{
    // EAGAIN and end-of-file are negative too, so callers that expect them must test for them
    // first.
    if (result < 0)
        throw std::runtime_error(fmt::format("FFmpeg {} failed: {}", operation, result));
}

} // namespace media
