// A mirroring session on an AirPlay sender of the wireless receiver, under a handle of the same
// registry as the wired sessions.
#include "TavrinCore.h"

#include "api/ApiFailure.h"
#include "api/ApiState.h"
#include "api/ExportGuard.h"
#include "api/SessionOptions.h"
#include "api/SessionRegistry.h"
#include "api/Utf16.h"
#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"
#include "wireless/WirelessCaptureSession.h"
#include "wireless/WirelessHubAccess.h"
#include "wireless/WirelessReceiverHub.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

namespace {

constexpr std::u16string_view kWirelessPrefix = u"airplay://";
constexpr std::size_t kMaxDeviceIdUnits = 4096;

} // namespace

extern "C" {

int32_t im_wireless_session_create(const char16_t* deviceId, const MirrorAbi_CaptureOptions* options, uint64_t* handle)
{
    return api::guardExport([&]() -> std::int32_t {
        if (deviceId == nullptr || deviceId[0] == 0 || handle == nullptr || !api::isValidCaptureOptions(options))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid wireless session options");
        auto& state = api::apiState();
        std::shared_lock lifecycle(state.lifecycleLock);
        std::shared_ptr<capture::WirelessReceiverHub> hub;
        if (const std::int32_t result = capture::hubIfInitialised(hub); result != IM_RESULT_OK)
            return result;
        if (!hub || !hub->isRunning())
            return api::api_failure(IM_RESULT_START_FAILED, "AirPlay receiver is not running");

        const std::u16string given(deviceId, api::boundedLength(deviceId, kMaxDeviceIdUnits + 1));
        auto context = std::make_shared<api::MultiSessionContext>();
        context->settings = api::sessionSettingsFrom(*options);
        const std::u16string sender = given.starts_with(kWirelessPrefix) ? given.substr(kWirelessPrefix.size()) : given;
        try {
            auto session = std::make_shared<capture::WirelessCaptureSession>(hub, sender, context->settings);
            session->start();
            context->session = std::move(session);
        } catch (const std::exception& error) {
            return api::api_failure(IM_RESULT_START_FAILED, u"Could not create wireless session: " + api::exceptionText(error));
        }
        std::lock_guard registry(state.registryMutex);
        const std::uint64_t registered = api::registerSessionLocked(context);
        diagnostics::log(fmt::format("wireless_session create handle={} device_fp={}", registered,
                                     anonymizeForLog(api::toUtf8(given).value_or(std::string()))));
        *handle = registered;
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

} // extern "C"
