// Whether the libusb-0.1 backend can open one phone.
#include "TavrinCore.h"

#include "api/ApiFailure.h"
#include "api/ApiState.h"
#include "api/ExportGuard.h"
#include "api/Utf16.h"
#include "transport/Libusb0Selection.h"

#include <exception>
#include <mutex>
#include <string>

namespace {

constexpr std::size_t kMaxUdidUnits = 4096;

} // namespace

extern "C" {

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
