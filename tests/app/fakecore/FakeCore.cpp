// A stand-in of the core library for the binding's tests: its exports answer from a script the
// test sets through the fake_core_ functions, and count every call. Variants are built from this
// one file: another interface version, a failing start, a required or the optional exports left
// out.
#include "FakeSessionScript.h"

#include <TavrinCore.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef FAKE_CORE_VERSION
#define FAKE_CORE_VERSION 18
#endif
#ifndef FAKE_CORE_INIT_RESULT
#define FAKE_CORE_INIT_RESULT 0
#endif

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct RefreshStep {
    int result;
    unsigned count;
    unsigned filled;
};

struct LibusbStep {
    int result;
    int available;
};

struct WirelessSender {
    std::u16string udid;
    std::u16string name;
};

struct FakeState {
    std::mutex lock;
    std::vector<LibusbStep> libusbScript;
    std::size_t nextLibusbStep = 0;
    std::map<std::string, int> calls;
    std::vector<RefreshStep> script;
    std::size_t nextStep = 0;
    std::vector<std::u16string> logLines;
    std::u16string receiverName;
    std::u16string hostPath;
    std::u16string lastUdid;
    unsigned lastWithMetadata = 99;
    bool sessionScripted = false;
    FakeSessionScript session;
    std::int64_t frameCounter = 0;
    std::uint32_t audioFailuresLeft = 0;
    std::int32_t lastAudioEnabled = -1;
    std::u16string lastErrorOverride;
    std::int32_t wirelessStartResult = 0;
    std::int32_t wirelessStatusResult = 0;
    std::int32_t wirelessRunning = 1;
    std::int32_t wirelessReady = 0;
    std::vector<WirelessSender> wirelessSenders;
    std::vector<WirelessSender> joinAfterSizeQuery;
};

FakeState& state()
{
    static FakeState fake;
    return fake;
}

void count(const char* name)
{
    const std::lock_guard guard(state().lock);
    ++state().calls[name];
}

void copyText(char16_t* field, std::size_t capacity, const std::u16string& text)
{
    std::size_t i = 0;
    for (; i + 1 < capacity && i < text.size(); ++i)
        field[i] = text[i];
    field[i] = 0;
}

} // namespace

FAKE_EXPORT int fake_core_calls(const char* name)
{
    const std::lock_guard guard(state().lock);
    return state().calls[name];
}

// Each device-list call takes the next step: its result, the count it reports and, with a
// buffer, how many entries it fills (never more than the capacity given).
FAKE_EXPORT void fake_core_script_refresh(const int* results, const unsigned* counts, const unsigned* filled, int steps)
{
    const std::lock_guard guard(state().lock);
    state().script.clear();
    for (int i = 0; i < steps; ++i)
        state().script.push_back({results[i], counts[i], filled[i]});
    state().nextStep = 0;
}

// Each libusb-0.1 probe takes the next step (its result and flag); the last one repeats. Without
// a script the probe finds only the phone "libusb-phone".
FAKE_EXPORT void fake_core_script_libusb(const int* results, const int* available, int steps)
{
    const std::lock_guard guard(state().lock);
    state().libusbScript.clear();
    for (int i = 0; i < steps; ++i)
        state().libusbScript.push_back({results[i], available[i]});
    state().nextLibusbStep = 0;
}

FAKE_EXPORT int fake_core_log_count()
{
    const std::lock_guard guard(state().lock);
    return static_cast<int>(state().logLines.size());
}

FAKE_EXPORT const char16_t* fake_core_log_line(int index)
{
    const std::lock_guard guard(state().lock);
    return state().logLines.at(static_cast<std::size_t>(index)).c_str();
}

FAKE_EXPORT void fake_core_script_session(const FakeSessionScript* script)
{
    const std::lock_guard guard(state().lock);
    state().sessionScripted = true;
    state().session = *script;
    state().audioFailuresLeft = script->audioFailures;
    state().frameCounter = 0;
    state().lastAudioEnabled = -1;
}

FAKE_EXPORT int fake_core_last_audio_enabled()
{
    const std::lock_guard guard(state().lock);
    return state().lastAudioEnabled;
}

FAKE_EXPORT void fake_core_reset_calls()
{
    const std::lock_guard guard(state().lock);
    state().calls.clear();
}

// The wireless receiver's answers: the start result, the status call's result and flags, and the
// senders the list reports (each a udid and a name).
FAKE_EXPORT void fake_core_script_wireless(int startResult, int statusResult, int running, int ready)
{
    const std::lock_guard guard(state().lock);
    state().wirelessStartResult = startResult;
    state().wirelessStatusResult = statusResult;
    state().wirelessRunning = running;
    state().wirelessReady = ready;
}

FAKE_EXPORT void fake_core_set_wireless_senders(const char16_t* const* udids, const char16_t* const* names, int count)
{
    const std::lock_guard guard(state().lock);
    state().wirelessSenders.clear();
    for (int i = 0; i < count; ++i)
        state().wirelessSenders.push_back({udids[i], names[i]});
}

// A sender that connects right after the next size query of the list, before its fetch.
FAKE_EXPORT void fake_core_join_after_size_query(const char16_t* udid, const char16_t* name)
{
    const std::lock_guard guard(state().lock);
    state().joinAfterSizeQuery.push_back({udid, name});
}

// From now on the calling threads' last error reads this text (empty: the default again).
FAKE_EXPORT void fake_core_set_last_error(const char16_t* text)
{
    const std::lock_guard guard(state().lock);
    state().lastErrorOverride = text;
}

FAKE_EXPORT const char16_t* fake_core_receiver_name() { return state().receiverName.c_str(); }
FAKE_EXPORT const char16_t* fake_core_host_path() { return state().hostPath.c_str(); }
FAKE_EXPORT const char16_t* fake_core_last_udid() { return state().lastUdid.c_str(); }
FAKE_EXPORT unsigned fake_core_last_with_metadata() { return state().lastWithMetadata; }

FAKE_EXPORT int32_t im_api_version()
{
    count("im_api_version");
    return FAKE_CORE_VERSION;
}

FAKE_EXPORT int32_t im_initialize()
{
    count("im_initialize");
    return FAKE_CORE_INIT_RESULT;
}

FAKE_EXPORT void im_shutdown() { count("im_shutdown"); }

FAKE_EXPORT const char16_t* im_last_error()
{
    count("im_last_error");
    thread_local std::u16string text = u"fake core failure";
    {
        const std::lock_guard guard(state().lock);
        if (!state().lastErrorOverride.empty()) {
            thread_local std::u16string overridden;
            overridden = state().lastErrorOverride;
            return overridden.c_str();
        }
    }
    return text.c_str();
}

FAKE_EXPORT int32_t im_refresh_devices_ex(MirrorAbi_DeviceInfo* buffer, uint32_t* count_, uint32_t withMetadata)
{
    count("im_refresh_devices_ex");
    const std::lock_guard guard(state().lock);
    state().lastWithMetadata = withMetadata;
    if (state().script.empty())
        return -1;
    const RefreshStep step = state().script[std::min(state().nextStep, state().script.size() - 1)];
    ++state().nextStep;
    if (step.result != 0)
        return step.result;
    if (!buffer) {
        *count_ = step.count;
        return 0;
    }
    const unsigned filled = std::min(step.filled, *count_);
    for (unsigned i = 0; i < filled; ++i) {
        MirrorAbi_DeviceInfo& entry = buffer[i];
        entry.state = 4;
        entry.usbConnected = 1;
        entry.pairRecordPresent = 1;
        entry.lockdownAccessible = 1;
        copyText(entry.udid, 128, u"0000800" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"-FAKE");
        copyText(entry.name, 128, u"Fake iPhone");
        copyText(entry.productType, 64, u"iPhone14,2");
        copyText(entry.osVersion, 32, u"17.4");
        copyText(entry.connectionType, 32, u"USB");
        copyText(entry.status, 192, u"ready");
    }
    *count_ = filled;
    return 0;
}

FAKE_EXPORT int32_t im_get_environment(MirrorAbi_EnvironmentInfo* info)
{
    count("im_get_environment");
    if (info->size != sizeof *info)
        return -1;
    info->version = 18;
    info->appleInstalled = 1;
    info->appleRunning = 1;
    info->standardMux = 0;
    info->captureMux = 1;
    copyText(info->diagnostic, 512, u"usbmuxd answers");
    return 0;
}

FAKE_EXPORT int32_t im_is_libusb0_device_available(const char16_t* udid, int32_t* available)
{
    count("im_is_libusb0_device_available");
    const std::lock_guard guard(state().lock);
    state().lastUdid = udid;
    if (!state().libusbScript.empty()) {
        const auto& script = state().libusbScript;
        const LibusbStep step = script[std::min(state().nextLibusbStep, script.size() - 1)];
        ++state().nextLibusbStep;
        *available = step.available;
        return step.result;
    }
    *available = state().lastUdid == u"libusb-phone" ? 1 : 0;
    return state().lastUdid.empty() ? -1 : 0;
}

FAKE_EXPORT int32_t im_session_create(const char16_t* udid, const MirrorAbi_CaptureOptions*, uint64_t* handle)
{
    count("im_session_create");
    const std::lock_guard guard(state().lock);
    state().lastUdid = udid;
    if (state().sessionScripted) {
        *handle = state().session.handle;
        return state().session.createResult;
    }
    *handle = 41;
    return 0;
}

#ifndef FAKE_CORE_WITHOUT_REQUIRED
FAKE_EXPORT int32_t im_session_stop(uint64_t handle)
{
    count("im_session_stop");
    const std::lock_guard guard(state().lock);
    if (state().sessionScripted)
        return state().session.stopResult;
    return handle == 41 ? 0 : -1;
}
#endif

FAKE_EXPORT void im_session_destroy(uint64_t) { count("im_session_destroy"); }

FAKE_EXPORT int32_t im_session_get_status(uint64_t handle, MirrorAbi_CaptureStatus* status)
{
    count("im_session_get_status");
    const std::lock_guard guard(state().lock);
    if (state().sessionScripted) {
        const FakeSessionScript& script = state().session;
        status->state = script.state;
        status->failureKind = script.failureKind;
        status->failureStage = script.failureStage;
        status->errorCode = script.errorCode;
        for (std::size_t i = 0; i < 192; ++i)
            status->message[i] = script.message[i];
        return script.statusResult;
    }
    if (handle != 41)
        return -1;
    status->state = 4;
    return 0;
}

FAKE_EXPORT int32_t im_session_get_latest_video_timestamp(uint64_t, int64_t* timestamp)
{
    count("im_session_get_latest_video_timestamp");
    const std::lock_guard guard(state().lock);
    if (state().sessionScripted) {
        if (state().session.frames)
            ++state().frameCounter;
        *timestamp = state().frameCounter;
        return 0;
    }
    *timestamp = 123456;
    return 0;
}

FAKE_EXPORT int32_t im_session_copy_latest_video_frame(uint64_t, MirrorAbi_VideoFrameInfo* info, uint8_t* buffer,
                                                        uint32_t* size, uint32_t, uint32_t)
{
    count("im_session_copy_latest_video_frame");
    const std::lock_guard guard(state().lock);
    if (state().sessionScripted) {
        const FakeSessionScript& script = state().session;
        const std::uint32_t stride = script.stride ? script.stride : 4 * script.width;
        const std::uint32_t needed = script.neededSize ? script.neededSize : stride * script.height;
        info->version = 18;
        info->width = script.width;
        info->height = script.height;
        info->stride = stride;
        info->pixelFormat = script.pixelFormat;
        info->timestamp = state().frameCounter;
        if (!buffer) {
            *size = needed;
            return script.sizeQueryResult;
        }
        // Opaque pixels whose blue byte carries the frame's number.
        const std::uint32_t filled = std::min(*size, needed);
        for (std::uint32_t i = 0; i + 3 < filled; i += 4) {
            buffer[i] = static_cast<uint8_t>(state().frameCounter);
            buffer[i + 1] = 0x22;
            buffer[i + 2] = 0x33;
            buffer[i + 3] = 0xff;
        }
        *size = needed;
        return script.copyResult;
    }
    *size = 4096;
    return -3;
}

#ifndef FAKE_CORE_WITHOUT_OPTIONAL
FAKE_EXPORT int32_t im_log_message(const char16_t* text)
{
    count("im_log_message");
    std::uint32_t delay = 0;
    {
        const std::lock_guard guard(state().lock);
        state().logLines.emplace_back(text);
        delay = state().sessionScripted ? state().session.logDelayMs : 0;
    }
    if (delay)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return 0;
}

FAKE_EXPORT int32_t im_session_set_audio_enabled(uint64_t, int32_t enabled)
{
    count("im_session_set_audio_enabled");
    const std::lock_guard guard(state().lock);
    if (state().sessionScripted) {
        if (state().audioFailuresLeft > 0) {
            --state().audioFailuresLeft;
            return -7;
        }
        state().lastAudioEnabled = enabled;
        return 0;
    }
    return enabled == 1 ? 0 : -7;
}

FAKE_EXPORT int32_t im_wireless_session_create(const char16_t* deviceId, const MirrorAbi_CaptureOptions*, uint64_t* handle)
{
    count("im_wireless_session_create");
    const std::lock_guard guard(state().lock);
    state().lastUdid = deviceId;
    if (state().sessionScripted) {
        *handle = state().session.handle;
        return state().session.createResult;
    }
    *handle = 77;
    return 0;
}

FAKE_EXPORT int32_t im_wireless_receiver_start(const char16_t* receiverName, const char16_t* hostPath)
{
    count("im_wireless_receiver_start");
    const std::lock_guard guard(state().lock);
    state().receiverName = receiverName;
    state().hostPath = hostPath;
    return state().wirelessStartResult;
}

FAKE_EXPORT int32_t im_wireless_receiver_get_status(int32_t* running, int32_t* ready)
{
    count("im_wireless_receiver_get_status");
    const std::lock_guard guard(state().lock);
    *running = state().wirelessRunning;
    *ready = state().wirelessReady;
    return state().wirelessStatusResult;
}

FAKE_EXPORT int32_t im_refresh_wireless_devices(MirrorAbi_DeviceInfo* buffer, uint32_t* count_)
{
    count("im_refresh_wireless_devices");
    const std::lock_guard guard(state().lock);
    auto& senders = state().wirelessSenders;
    const auto listed = static_cast<uint32_t>(senders.size());
    if (!buffer) {
        *count_ = listed;
        auto& joining = state().joinAfterSizeQuery;
        senders.insert(senders.end(), joining.begin(), joining.end());
        joining.clear();
        return 0;
    }
    const uint32_t capacity = *count_;
    *count_ = listed;
    if (capacity < listed)
        return -3;
    for (uint32_t i = 0; i < listed; ++i) {
        MirrorAbi_DeviceInfo& entry = buffer[i];
        copyText(entry.udid, 128, senders[i].udid);
        copyText(entry.name, 128, senders[i].name);
        copyText(entry.productType, 64, u"iPhone15,2");
        copyText(entry.osVersion, 32, u"17.4");
        copyText(entry.connectionType, 32, u"AirPlay");
    }
    return 0;
}
#endif
