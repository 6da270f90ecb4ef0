// Library lifecycle, the last error and the host's own log lines.
#include "TavrinCore.h"

#include "api/ApiFailure.h"
#include "api/ApiState.h"
#include "api/SessionRegistry.h"
#include "api/Utf16.h"
#include "log/DiagnosticLog.h"
#include "platform/process_info.h"
#include "wireless/WirelessReceiverHub.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxLogMessageUnits = 4096;

void closeLog() noexcept
{
    try {
        diagnostics::writeShutdownFooter();
    } catch (...) {
    }
}

} // namespace

extern "C" {

int32_t im_api_version(void)
{
    return IM_API_VERSION;
}

int32_t im_initialize(void)
{
    auto& state = api::apiState();
    std::unique_lock lifecycle(state.lifecycleLock);
    std::lock_guard registry(state.registryMutex);
    if (state.initialised) {
        api::clearLastError();
        return IM_RESULT_OK;
    }
    try {
        diagnostics::startLog();
        diagnostics::log("native_core_identity revision=native-usb-diag-v1 protocol=reference startup_control=reference");
        diagnostics::log(fmt::format("im_initialize api={} pid={}", IM_API_VERSION, platform::currentProcessId()));
        state.initialised = true;
        api::clearLastError();
        return IM_RESULT_OK;
    } catch (const std::exception&) {
        closeLog();
        return api::api_failure(IM_RESULT_INTERNAL, std::u16string(u"初始化套接字失败"));
    } catch (...) {
        closeLog();
        return api::api_failure(IM_RESULT_INTERNAL, std::u16string(u"初始化核心时发生未知错误"));
    }
}

void im_shutdown(void)
{
    try {
        auto& state = api::apiState();
        std::unique_lock lifecycle(state.lifecycleLock);
        std::vector<std::shared_ptr<api::MultiSessionContext>> contexts;
        std::unique_ptr<media::PreviewRenderer> implicitPreview;
        std::shared_ptr<capture::ICaptureSession> implicitSession;
        bool anythingAlive = false;
        std::shared_ptr<capture::WirelessReceiverHub> hub;
        {
            std::lock_guard registry(state.registryMutex);
            anythingAlive = state.initialised || !state.registry.empty() || state.wirelessHub
                            || state.implicitPreview || state.implicitSession;
            state.initialised = false;
            hub = std::move(state.wirelessHub);
            implicitPreview = std::move(state.implicitPreview);
            state.implicitPreviewWindow = 0;
            implicitSession = std::move(state.implicitSession);
            for (auto& entry : state.registry)
                contexts.push_back(std::move(entry.second));
            state.registry.clear();
        }
        if (!anythingAlive) {
            closeLog();
            return;
        }
        implicitPreview.reset();
        for (const auto& context : contexts) {
            try {
                api::retireSession(*context);
            } catch (...) {
            }
        }
        {
            std::lock_guard registry(state.registryMutex);
            state.busyDevices.clear();
        }
        if (implicitSession) {
            try {
                implicitSession->stop();
            } catch (...) {
            }
        }
        if (hub) {
            try {
                hub->stop();
            } catch (...) {
            }
        }
        diagnostics::log("im_shutdown");
        closeLog();
    } catch (...) {
        closeLog();
    }
}

const char16_t* im_last_error(void)
{
    return api::lastErrorText();
}

int32_t im_log_message(const char16_t* text)
{
    try {
        if (text == nullptr)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Log message is required");
        const std::size_t length = api::boundedLength(text, kMaxLogMessageUnits + 1);
        if (length == 0 || length > kMaxLogMessageUnits)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Log message must contain 1 to 4096 characters");

        std::u16string cleaned(text, length);
        for (char16_t& unit : cleaned) {
            if (unit == u'\t' || unit == u'\n' || unit == u'\r')
                unit = u' ';
            else if (unit < 32 || unit == 127)
                unit = u'?';
        }
        auto& state = api::apiState();
        std::lock_guard registry(state.registryMutex);
        if (!state.initialised)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, "Core is not initialized");
        diagnostics::log("ui_event " + api::toUtf8(cleaned).value_or(std::string()));
        api::clearLastError();
        return IM_RESULT_OK;
    } catch (const std::exception& error) {
        return api::api_failure(IM_RESULT_INTERNAL, api::exceptionText(error));
    } catch (...) {
        return api::api_failure(IM_RESULT_INTERNAL, "Unknown exception");
    }
}

} // extern "C"
