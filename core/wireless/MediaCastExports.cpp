// Media cast: the local player takes relayed commands and reports its playback back.
#include "TavrinCore.h"

#include "api/ApiFailure.h"
#include "api/ExportGuard.h"
#include "api/Utf16.h"
#include "log/DiagnosticLog.h"
#include "wireless/WirelessHubAccess.h"
#include "wireless/WirelessReceiverHub.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <mutex>

namespace {

using capture::hubIfInitialised;

constexpr std::uint32_t kRecordVersion = 18;
// Counts UTF-16 units, not bytes, and includes the one for the terminator.
constexpr std::size_t kUrlUnits = sizeof(MirrorAbi_MediaCastRequest::url) / sizeof(char16_t);

} // namespace

extern "C" {

// Starts nothing itself: it checks the arguments and then that the shared hub is already running.
// The name and path are required but not passed on.
int32_t im_media_cast_receiver_start(const char16_t* receiverName, const char16_t* hostPath)
{
    return api::guardExport([&]() -> int32_t {
        if (receiverName == nullptr || receiverName[0] == 0 || hostPath == nullptr || hostPath[0] == 0)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Media cast receiver name and host path are required");
        std::shared_ptr<capture::WirelessReceiverHub> hub;
        // A failing result is returned as it is. An OK result can still come with an empty hub
        // pointer, hence the separate test that follows.
        if (const int32_t result = hubIfInitialised(hub); result != IM_RESULT_OK)
            return result;
        if (!hub || !hub->isRunning())
            return api::api_failure(IM_RESULT_START_FAILED, "The shared AirPlay receiver is not running");
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

// Does nothing, since the start call creates nothing of its own and the hub it checks is shared.
void im_media_cast_receiver_stop(void) {}

int32_t im_media_cast_receiver_get_status(int32_t* running, int32_t* ready)
{
    return capture::writeWirelessStatus(running, ready, "Media cast receiver status outputs are required");
}

int32_t im_media_cast_get_request(MirrorAbi_MediaCastRequest* request)
{
    return api::guardExport([&]() -> int32_t {
        // The caller must fill in `size` before the call; a mismatch means that it was built
        // against a different record layout, and writing to it could overrun its memory.
        if (request == nullptr || request->size != sizeof(MirrorAbi_MediaCastRequest))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid MediaCastRequest");
        std::shared_ptr<capture::WirelessReceiverHub> hub;
        if (const int32_t result = hubIfInitialised(hub); result != IM_RESULT_OK)
            return result;
        // Having no hub is not an error: the caller gets an empty command and IM_RESULT_OK. An id
        // of 0 is treated as nothing received, so polling does not fill the log.
        const capture::MediaCommand command = hub ? hub->takeMediaCommand() : capture::MediaCommand{};
        request->size = sizeof(MirrorAbi_MediaCastRequest);
        request->version = kRecordVersion;
        request->id = command.id;
        request->type = command.type;
        request->mute = command.mute;
        request->duration = command.duration;
        request->position = command.position;
        request->volume = command.volume;
        // One unit is kept back for the terminator, so a URL that is too long is cut, not refused.
        const std::size_t length = std::min(command.url.size(), kUrlUnits - 1);
        std::copy_n(command.url.data(), length, request->url);
        request->url[length] = 0;
        // The log gets the size of the URL in UTF-8 bytes, not its text, and 0 if it cannot be
        // converted.
        if (command.id != 0)
            diagnostics::logEvent(diagnostics::Info, "media", "command_received",
                                  fmt::format("id={} type={} duration={:.3f} start_position={:.3f} volume={:.3f} url_bytes={}",
                                              command.id, command.type, command.duration, command.position,
                                              command.volume, api::toUtf8(command.url).value_or(std::string()).size()));
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

int32_t im_media_cast_request_stop(void)
{
    return api::guardExport([&]() -> int32_t {
        std::shared_ptr<capture::WirelessReceiverHub> hub;
        if (const int32_t result = hubIfInitialised(hub); result != IM_RESULT_OK)
            return result;
        // Success means that the stop was queued, not that the sender has already acted on it.
        if (!hub || !hub->queueMediaStop())
            return api::api_failure(IM_RESULT_START_FAILED, "Media cast receiver is not connected");
        diagnostics::logEvent(diagnostics::Info, "media", "stop_requested", "source=local_ui");
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

int32_t im_media_cast_set_playback_state(uint64_t commandId, double duration, double position, double rate)
{
    return api::guardExport([&]() -> int32_t {
        std::shared_ptr<capture::WirelessReceiverHub> hub;
        if (const int32_t result = hubIfInitialised(hub); result != IM_RESULT_OK)
            return result;
        if (!hub || !hub->setPlaybackState(commandId, duration, position, rate))
            return api::api_failure(IM_RESULT_START_FAILED, "Media cast receiver is not connected");
        // Logged at debug level, unlike commands and stops, which are logged as information.
        diagnostics::logEvent(diagnostics::Debug, "media", "playback_state",
                              fmt::format("id={} duration={:.3f} position={:.3f} rate={:.3f}", commandId, duration,
                                          position, rate));
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

} // extern "C"
