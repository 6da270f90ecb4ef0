// The wireless receiver's exports: start, stop, status and the wireless device list.
#include "TavrinCore.h"

#include "api/ApiFailure.h"
#include "api/ApiState.h"
#include "api/ExportGuard.h"
#include "api/Utf16.h"
#include "wireless/DisplayCapability.h"
#include "wireless/WirelessHubAccess.h"
#include "wireless/WirelessReceiverHub.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <shared_mutex>

namespace capture {

// Does not look at the initialised flag, so im_wireless_receiver_stop can use it at any time and
// simply finds no hub.
std::shared_ptr<WirelessReceiverHub> currentWirelessHub()
{
    auto& state = api::apiState();
    std::lock_guard registry(state.registryMutex);
    return state.wirelessHub;
}

// The flag and the pointer are read under one lock, so they belong to the same moment. On failure
// the caller's pointer is left unchanged; on success it may still be empty, and callers have to
// test it.
std::int32_t hubIfInitialised(std::shared_ptr<WirelessReceiverHub>& hub)
{
    auto& state = api::apiState();
    std::lock_guard registry(state.registryMutex);
    if (!state.initialised)
        return api::api_failure(IM_RESULT_NOT_INITIALIZED, "Core is not initialized");
    hub = state.wirelessHub;
    return IM_RESULT_OK;
}

} // namespace capture

namespace {

constexpr std::uint32_t kRecordVersion = 18;
constexpr std::uint32_t kDeviceInfoSize = sizeof(MirrorAbi_DeviceInfo);

bool isEmptyText(const char16_t* text)
{
    return text == nullptr || text[0] == 0;
}

// Cuts text to fit and always ends it with a zero: in a field of 4 units, "iPhone" is stored as
// "iPh" plus the terminator. A field must hold at least one unit, or N - 1 would wrap around.
template <std::size_t N>
void copyText(char16_t (&field)[N], std::u16string_view text)
{
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, field);
    field[length] = 0;
}

void fillWirelessDeviceInfo(MirrorAbi_DeviceInfo& info, const capture::WirelessClientInfo& client)
{
    // Clears the record first, so fields not set below read as zero instead of what the caller's
    // buffer held.
    std::memset(&info, 0, sizeof info);
    info.size = kDeviceInfoSize;
    info.version = kRecordVersion;
    info.state = 4;
    info.pairRecordPresent = 1;
    info.lockdownAccessible = 1;
    // The prefix marks the id as an AirPlay one and uses up 10 units of the field before any cut.
    copyText(info.udid, u"airplay://" + client.deviceId);
    // A sender that gave no name or model still gets a readable text; an empty OS version below
    // stays empty.
    copyText(info.name, client.remoteName.empty() ? std::u16string_view(u"iPhone") : client.remoteName);
    copyText(info.productType, client.model.empty() ? std::u16string_view(u"AirPlay") : client.model);
    copyText(info.osVersion, client.osVersion);
    copyText(info.connectionType, u"AirPlay");
    copyText(info.status, u"Connected via AirPlay");
}

} // namespace

namespace capture {

// Both outputs are left untouched on failure. A core that is initialised but has no hub yet is not
// an error: it reports 0 and 0 with IM_RESULT_OK.
std::int32_t writeWirelessStatus(std::int32_t* running, std::int32_t* ready, const char* missingOutputs)
{
    return api::guardExport([&]() -> std::int32_t {
        if (running == nullptr || ready == nullptr)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, missingOutputs);
        std::shared_ptr<WirelessReceiverHub> hub;
        if (const std::int32_t result = hubIfInitialised(hub); result != IM_RESULT_OK)
            return result;
        *running = hub && hub->isRunning() ? 1 : 0;
        *ready = hub && hub->isReady() ? 1 : 0;
        // Clears the text of an earlier failure, so that it is not taken for the outcome of this
        // call.
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

} // namespace capture

extern "C" {

int32_t im_wireless_receiver_start(const char16_t* receiverName, const char16_t* hostPath)
{
    return im_wireless_receiver_start_ex(receiverName, hostPath, 2880, 2880, 60);
}

// Reports an uninitialised core before an unsupported profile, because the registry check comes
// first. The hub is made on the first start and reused by later ones.
int32_t im_wireless_receiver_start_ex(const char16_t* receiverName, const char16_t* hostPath, uint32_t width,
                                      uint32_t height, uint32_t fps)
{
    return api::guardExport([&]() -> int32_t {
        if (isEmptyText(receiverName) || isEmptyText(hostPath))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Wireless receiver name and host path are required");
        auto& state = api::apiState();
        // Held in shared mode until the start has finished, so code that takes this lock
        // exclusively waits for it. Parallel starts both pass here and are put in order by the
        // hub's own lifecycle mutex.
        std::shared_lock lifecycle(state.lifecycleLock);
        std::shared_ptr<capture::WirelessReceiverHub> hub;
        {
            std::lock_guard registry(state.registryMutex);
            if (!state.initialised)
                return api::api_failure(IM_RESULT_NOT_INITIALIZED, "Core is not initialized");
            if (!state.wirelessHub)
                state.wirelessHub = std::make_shared<capture::WirelessReceiverHub>();
            // The copy lets the registry mutex go before hub->start, which launches a process and
            // would otherwise hold up every call that needs the registry.
            hub = state.wirelessHub;
        }
        if (!capture::isSupportedDisplayCapability(width, height, fps))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unsupported AirPlay display capability profile");
        // Caught here rather than left to guardExport, so the caller gets IM_RESULT_START_FAILED
        // together with the cause.
        try {
            hub->start(receiverName, hostPath, width, height, fps);
        } catch (const std::exception& error) {
            const std::string what = error.what();
            std::u16string cause = api::toUtf16(what);
            // Exception text may be in another encoding. If converting to UTF-16 and back changes
            // it, the damaged text is replaced by a fixed phrase meaning "unknown error".
            if (api::toUtf8(cause) != what)
                cause = u"未知错误"; // the text was not valid UTF-8
            return api::api_failure(IM_RESULT_START_FAILED, u"Could not start AirPlay receiver: " + cause);
        }
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

// Has no result to report through, and an exception must not cross the C boundary, so failures are
// swallowed. Without a hub it does nothing.
void im_wireless_receiver_stop(void)
{
    try {
        if (auto hub = capture::currentWirelessHub())
            hub->stop();
    } catch (...) {
    }
}

int32_t im_wireless_receiver_get_status(int32_t* running, int32_t* ready)
{
    return capture::writeWirelessStatus(running, ready, "Wireless receiver status outputs are required");
}

// Meant to be called twice: with null devices it stores the number of records, then with a buffer
// and its capacity in count it fills them. With 3 senders and a capacity of 2, count becomes 3,
// the call fails and no record is written, so the caller can retry with a larger buffer.
int32_t im_refresh_wireless_devices(MirrorAbi_DeviceInfo* devices, uint32_t* count)
{
    return api::guardExport([&]() -> int32_t {
        if (count == nullptr)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "count cannot be null");
        std::shared_ptr<capture::WirelessReceiverHub> hub;
        if (const int32_t result = capture::hubIfInitialised(hub); result != IM_RESULT_OK)
            return result;
        // The list is taken once, so the count and the records agree even if a sender leaves
        // meanwhile. It can still differ from the one an earlier size query saw.
        const auto list = hub ? hub->clientList() : std::vector<capture::WirelessClientInfo>();
        const auto needed = static_cast<uint32_t>(list.size());
        if (devices == nullptr) {
            *count = needed;
            api::clearLastError();
            return IM_RESULT_OK;
        }
        // Read before count is overwritten with the needed number. A size query returns earlier,
        // so its incoming count is not looked at.
        const uint32_t capacity = *count;
        *count = needed;
        if (capacity < needed)
            return api::api_failure(IM_RESULT_BUFFER_TOO_SMALL, "Wireless device list buffer is too small");
        for (uint32_t i = 0; i < needed; ++i)
            fillWirelessDeviceInfo(devices[i], list[i]);
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

} // extern "C"
