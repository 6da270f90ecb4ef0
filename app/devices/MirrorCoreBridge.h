#pragma once
// The GUI's only way into the core library: finds and loads it at start-up, checks its interface
// version, starts it, and forwards each call to one export. When the core is not usable every
// wrapper answers -2 and leaves its outputs untouched. Immutable after construction, so every
// operation may run on any thread.
#include "shell/CoreLogSink.h"

#include <TavrinCore.h>

#include <QLibrary>
#include <QSet>
#include <QString>

class MirrorCoreBridge : public CoreLogSink {
public:
    MirrorCoreBridge();
    ~MirrorCoreBridge() override;
    MirrorCoreBridge(const MirrorCoreBridge&) = delete;
    MirrorCoreBridge& operator=(const MirrorCoreBridge&) = delete;

    bool isLoaded() const { return loaded; }
    QString loadError() const { return loadErrorText; }

    int refreshDevices(MirrorAbi::DeviceInfo* buffer, unsigned* count, bool withMetadata) const;
    int environment(MirrorAbi::EnvironmentInfo* info) const;
    int libusb0Available(const QString& udid, int* available) const;
    int createSession(const QString& udid, const MirrorAbi::CaptureOptions* options, quint64* handle,
                      bool wireless) const;
    int stopSession(quint64 handle) const;
    void destroySession(quint64 handle) const;
    int sessionStatus(quint64 handle, MirrorAbi::CaptureStatus* status) const;
    int latestTimestamp(quint64 handle, qint64* timestamp) const;
    int copyFrame(quint64 handle, MirrorAbi::VideoFrameInfo* info, uchar* buffer, unsigned* size, unsigned maxWidth,
                  unsigned maxHeight) const;
    int setSessionAudio(quint64 handle, bool enabled) const;
    int wirelessReceiverStatus(int* running, int* ready) const;
    int refreshWirelessDevices(MirrorAbi::DeviceInfo* buffer, unsigned* count) const;
    // The calling thread's last core error, or the load failure while the core is not usable.
    QString lastError() const;
    // Safe on any thread, like the const operations; the seam of the log view asks for it mutable.
    bool logMessage(const QString& text) override;
    int startWirelessReceiver() const;
    // Remote addresses of the phones that hold AirPlay connections to this process's wireless host;
    // empty unless every peer of the host is such a phone.
    QSet<QString> wirelessControlPeers() const;

private:
    using ShutdownFn = void (*)();
    using RefreshDevicesFn = int32_t (*)(MirrorAbi::DeviceInfo*, uint32_t*, uint32_t);
    using EnvironmentFn = int32_t (*)(MirrorAbi::EnvironmentInfo*);
    using Libusb0AvailableFn = int32_t (*)(const char16_t*, int32_t*);
    using SessionCreateFn = int32_t (*)(const char16_t*, const MirrorAbi::CaptureOptions*, uint64_t*);
    using WirelessReceiverStartFn = int32_t (*)(const char16_t*, const char16_t*);
    using WirelessReceiverStatusFn = int32_t (*)(int32_t*, int32_t*);
    using RefreshWirelessDevicesFn = int32_t (*)(MirrorAbi::DeviceInfo*, uint32_t*);
    using SessionStopFn = int32_t (*)(uint64_t);
    using SessionDestroyFn = void (*)(uint64_t);
    using SessionStatusFn = int32_t (*)(uint64_t, MirrorAbi::CaptureStatus*);
    using LatestTimestampFn = int32_t (*)(uint64_t, int64_t*);
    using CopyFrameFn = int32_t (*)(uint64_t, MirrorAbi::VideoFrameInfo*, uint8_t*, uint32_t*, uint32_t, uint32_t);
    using LastErrorFn = const char16_t* (*)();
    using LogMessageFn = int32_t (*)(const char16_t*);
    using SetAudioEnabledFn = int32_t (*)(uint64_t, int32_t);

    bool loadFromCandidates();
    bool resolveExports();
    bool wirelessExportsPresent() const;
    void writeIdentityRecords();

    QLibrary library;
    bool loaded = false;
    QString loadErrorText;
    QString runtimeDirectory;
    ShutdownFn imShutdown = nullptr;
    RefreshDevicesFn imRefreshDevicesEx = nullptr;
    EnvironmentFn imGetEnvironment = nullptr;
    Libusb0AvailableFn imIsLibusb0DeviceAvailable = nullptr;
    SessionCreateFn imSessionCreate = nullptr;
    SessionCreateFn imWirelessSessionCreate = nullptr;
    WirelessReceiverStartFn imWirelessReceiverStart = nullptr;
    WirelessReceiverStatusFn imWirelessReceiverGetStatus = nullptr;
    RefreshWirelessDevicesFn imRefreshWirelessDevices = nullptr;
    SessionStopFn imSessionStop = nullptr;
    SessionDestroyFn imSessionDestroy = nullptr;
    SessionStatusFn imSessionGetStatus = nullptr;
    LatestTimestampFn imSessionGetLatestVideoTimestamp = nullptr;
    CopyFrameFn imSessionCopyLatestVideoFrame = nullptr;
    LastErrorFn imLastError = nullptr;
    LogMessageFn imLogMessage = nullptr;
    SetAudioEnabledFn imSessionSetAudioEnabled = nullptr;
};
