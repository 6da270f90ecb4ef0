// The wired device list. A size query keeps the list it probed for the same thread's next call
// with a buffer, so the two calls of the pattern see one list.
#include "TavrinCore.h"

#include "api/ApiFailure.h"
#include "api/ApiState.h"
#include "api/ExportGuard.h"
#include "api/SessionRegistry.h"
#include "api/Utf16.h"
#include "capture/UsbCaptureToken.h"
#include "device/DeviceListRefresh.h"
#include "log/DiagnosticLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace {

thread_local std::optional<std::vector<transport::DeviceListEntry>> pendingDeviceList;

// Holds the refresh's share of the USB capture token until the call returns.
struct RefreshTokenHold {
    ~RefreshTokenHold() { capture::releaseUsbTokenAfterRefresh(); }
};

void fillDeviceInfo(MirrorAbi::DeviceInfo& info, const transport::DeviceListEntry& entry)
{
    std::memset(&info, 0, sizeof info);
    info.size = sizeof(MirrorAbi::DeviceInfo);
    info.version = IM_API_VERSION;
    info.muxDeviceId = entry.deviceId;
    info.productId = entry.productId;
    info.state = entry.state;
    info.usbConnected = entry.usbConnected;
    info.pairRecordPresent = entry.pairRecordPresent;
    info.lockdownAccessible = entry.lockdownAccessible;
    api::copyTruncated(info.udid, entry.udid);
    api::copyTruncated(info.name, entry.name);
    api::copyTruncated(info.productType, entry.productType);
    api::copyTruncated(info.osVersion, entry.productVersion);
    api::copyTruncated(info.connectionType,
                       entry.connectionType.empty() ? std::u16string_view(u"USB") : entry.connectionType);
    api::copyTruncated(info.status, entry.status);
}

void rememberProductTypes(const std::vector<transport::DeviceListEntry>& entries)
{
    auto& state = api::apiState();
    std::lock_guard cache(state.productTypeMutex);
    for (const auto& entry : entries) {
        const std::string key = api::deviceKey(entry.udid).value_or(std::string());
        if (!key.empty() && !entry.productType.empty())
            state.productTypes[key] = entry.productType;
    }
}

std::int32_t refreshDevices(MirrorAbi::DeviceInfo* buffer, std::uint32_t* count, std::uint32_t withMetadata)
{
    if (count == nullptr)
        return api::api_failure(IM_RESULT_INVALID_ARGUMENT, u"count 不能为空");
    auto& state = api::apiState();
    std::shared_lock lifecycle(state.lifecycleLock);
    {
        std::lock_guard registry(state.registryMutex);
        if (!state.initialised)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, u"核心尚未初始化");
    }
    if (!capture::tryAcquireUsbTokenForRefresh())
        return api::api_failure(IM_RESULT_USB_SWITCH_IN_PROGRESS, u"Apple USB 配置正在切换；本次设备刷新已跳过");
    const RefreshTokenHold hold;
    try {
        const auto started = std::chrono::steady_clock::now();
        if (buffer == nullptr || !pendingDeviceList) {
            pendingDeviceList = transport::refreshDeviceList(transport::DeviceMetadataCache::processWide(),
                                                             withMetadata != 0);
            rememberProductTypes(*pendingDeviceList);
        }
        const auto entries = std::uint32_t(pendingDeviceList->size());
        const double elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        diagnostics::logEvent(diagnostics::Info, "devices", "refresh",
                              fmt::format("count={} elapsed_ms={:.3f} buffer_query={} metadata={}", entries,
                                          elapsedMs, buffer == nullptr, withMetadata != 0));
        if (buffer == nullptr) {
            *count = entries;
            if (entries == 0)
                pendingDeviceList.reset();
            api::clearLastError();
            return IM_RESULT_OK;
        }
        const std::uint32_t capacity = *count;
        *count = entries;
        if (capacity < entries)
            return api::api_failure(IM_RESULT_BUFFER_TOO_SMALL, u"设备列表缓冲区不足");
        for (std::uint32_t index = 0; index < entries; ++index)
            fillDeviceInfo(buffer[index], (*pendingDeviceList)[index]);
        pendingDeviceList.reset();
        api::clearLastError();
        return IM_RESULT_OK;
    } catch (...) {
        pendingDeviceList.reset();
        return api::api_failure(IM_RESULT_INTERNAL, u"刷新 Apple 设备时发生异常");
    }
}

} // namespace

extern "C" {

int32_t im_refresh_devices_ex(MirrorAbi_DeviceInfo* buffer, uint32_t* count, uint32_t withMetadata)
{
    return api::guardExport([&]() -> std::int32_t { return refreshDevices(buffer, count, withMetadata); });
}

int32_t im_refresh_devices(MirrorAbi_DeviceInfo* buffer, uint32_t* count)
{
    return api::guardExport([&]() -> std::int32_t { return refreshDevices(buffer, count, 0); });
}

} // extern "C"
