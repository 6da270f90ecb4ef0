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
    virtual QSet<QString> wirelessControlPeers() const;

private:
    // The exports' types come from the core's header, so a change there cannot go unnoticed here.
    using ShutdownFn = decltype(&im_shutdown);
    using RefreshDevicesFn = decltype(&im_refresh_devices_ex);
    using EnvironmentFn = decltype(&im_get_environment);
    using Libusb0AvailableFn = decltype(&im_is_libusb0_device_available);
    using SessionCreateFn = decltype(&im_session_create);
    using WirelessSessionCreateFn = decltype(&im_wireless_session_create);
    using WirelessReceiverStartFn = decltype(&im_wireless_receiver_start);
    using WirelessReceiverStatusFn = decltype(&im_wireless_receiver_get_status);
    using RefreshWirelessDevicesFn = decltype(&im_refresh_wireless_devices);
    using SessionStopFn = decltype(&im_session_stop);
    using SessionDestroyFn = decltype(&im_session_destroy);
    using SessionStatusFn = decltype(&im_session_get_status);
    using LatestTimestampFn = decltype(&im_session_get_latest_video_timestamp);
    using CopyFrameFn = decltype(&im_session_copy_latest_video_frame);
    using LastErrorFn = decltype(&im_last_error);
    using LogMessageFn = decltype(&im_log_message);
    using SetAudioEnabledFn = decltype(&im_session_set_audio_enabled);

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
    WirelessSessionCreateFn imWirelessSessionCreate = nullptr;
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
