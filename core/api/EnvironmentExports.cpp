// The machine's readiness for wired mirroring and the libusb-0.1 check of one phone.
#include "TavrinCore.h"

#include "api/ApiFailure.h"
#include "api/ApiState.h"
#include "api/ExportGuard.h"
#include "api/Utf16.h"
#include "device/EnvironmentReport.h"
#include "transport/Libusb0Selection.h"

#include <exception>
#include <mutex>
#include <string>

namespace {

constexpr std::size_t kMaxUdidUnits = 4096;

void fillEnvironmentInfo(MirrorAbi::EnvironmentInfo& info, const transport::EnvironmentReport& report)
{
    info.version = IM_API_VERSION;
    info.appleInstalled = report.appleSupportInstalled;
    info.appleRunning = report.appleSupportRunning;
    info.standardMux = report.usbmux27015Reachable;
    info.captureMux = report.usbmux37015Reachable;
    info.appleUsbDeviceCount = std::uint32_t(report.appleUsbDeviceCount);
    api::copyTruncated(info.diagnostic, report.message);
    info.libusbRuntimeLoaded = report.libusbAvailable;
    // The report loads the runtime for its version only; it never enumerates devices.
    info.usbDkAvailable = 0;
    info.libusbDeviceCount = 0;
    api::copyTruncated(info.libusbVersion, report.libusbVersion);
    info.usbDkProbed = 0;
    info.libusbEnumerationAvailable = 0;
}

} // namespace

extern "C" {

int32_t im_get_environment(MirrorAbi_EnvironmentInfo* info)
{
    return api::guardExport([&]() -> std::int32_t {
        if (info == nullptr || info->size != sizeof(MirrorAbi::EnvironmentInfo))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, u"EnvironmentInfo 结构版本不匹配");
        auto& state = api::apiState();
        std::lock_guard registry(state.registryMutex);
        if (!state.initialised)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, u"核心尚未初始化");
        try {
            fillEnvironmentInfo(*info, transport::probeEnvironment());
            api::clearLastError();
            return IM_RESULT_OK;
        } catch (...) {
            return api::api_failure(IM_RESULT_INTERNAL, u"读取驱动环境时发生异常");
        }
    });
}

int32_t im_is_libusb0_device_available(const char16_t* udid, int32_t* available)
{
    return api::guardExport([&]() -> std::int32_t {
        if (available == nullptr)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "available cannot be null");
        *available = 0;
        if (udid == nullptr || udid[0] == 0)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "udid cannot be empty");
        auto& state = api::apiState();
        std::lock_guard registry(state.registryMutex);
        if (!state.initialised)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, "core is not initialized");
        const std::string serial =
            api::toUtf8(std::u16string_view(udid, api::boundedLength(udid, kMaxUdidUnits + 1))).value_or(std::string());
        if (serial.empty())
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "udid could not be converted to UTF-8");
        try {
            *available = transport::probeLibusb0Device(serial);
            api::clearLastError();
            return IM_RESULT_OK;
        } catch (const std::exception& error) {
            return api::api_failure(IM_RESULT_INTERNAL, u"libusb0 device probe failed: " + api::exceptionText(error));
        } catch (...) {
            return api::api_failure(IM_RESULT_INTERNAL, "libusb0 device probe failed");
        }
    });
}

} // extern "C"
