#include "devices/MirrorCoreBridge.h"

#include "devices/CoreRuntimeNames.h"

#include "platform/environment.h"
#include "platform/process_info.h"
#include "platform/process_snapshot.h"
#include "platform/tcp_table.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace {

constexpr int NotUsable = -2;
constexpr int RequiredVersion = 18;
constexpr qsizetype MaxLogUnits = 4096;
constexpr std::size_t MaxTcpTableBytes = 8u * 1024u * 1024u;

const char16_t* utf16(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

QString fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unavailable");
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The build date as the compiler writes it: "Dec  2 2026".
QString buildDate()
{
    return QString::fromLatin1(__DATE__);
}

QString buildTime()
{
    return QString::fromLatin1(__TIME__);
}

// Puts the folder of the core in front of PATH, so programs started later find its siblings.
// An empty PATH entry means the working folder on Linux, so none is ever added.
void prefixPath(const QString& directory)
{
    const std::string folder = QDir(directory).absolutePath().toLocal8Bit().toStdString();
    const std::string prefix = folder + ':';
    const std::string current = platform::env::get("PATH").value_or(std::string());
    if (current.starts_with(prefix) || current == folder)
        return;
    platform::env::set("PATH", current.empty() ? folder : prefix + current);
}

template <typename Fn>
Fn resolveAs(QLibrary& library, const char* name)
{
    return reinterpret_cast<Fn>(library.resolve(name));
}

std::optional<std::uint32_t> wirelessHostProcess()
{
    const auto snapshot = platform::processSnapshot();
    if (!snapshot)
        return std::nullopt;
    const std::uint32_t self = platform::currentProcessId();
    const QString hostName = QString::fromUtf8(coreRuntime::wirelessHostExecutable);
    for (const auto& process : *snapshot) {
        if (process.parentProcessId != self)
            continue;
        if (QString::fromStdString(process.executableName).compare(hostName, Qt::CaseInsensitive) != 0)
            continue;
        if (process.processId == 0)
            return std::nullopt;
        return process.processId;
    }
    return std::nullopt;
}

QString peerText(const platform::net::TcpConnection& connection, platform::net::IpFamily family)
{
    QString text = QString::fromStdString(connection.remoteAddress);
    if (family == platform::net::IpFamily::V6) {
        static const QString mappedPrefix = QStringLiteral("::ffff:");
        if (text.startsWith(mappedPrefix, Qt::CaseInsensitive))
            return text.mid(mappedPrefix.size());
        if (connection.remoteScopeId != 0)
            text += QLatin1Char('%') + QString::number(connection.remoteScopeId);
    }
    return text;
}

} // namespace

MirrorCoreBridge::MirrorCoreBridge()
{
    if (!loadFromCandidates())
        return;
    if (!resolveExports()) {
        loadErrorText = QStringLiteral("Core DLL 缺少所需接口。");
        return;
    }
    const auto apiVersion = resolveAs<int32_t (*)()>(library, "im_api_version");
    if (apiVersion() != RequiredVersion) {
        loadErrorText = QStringLiteral("Core DLL API 版本不匹配（需要 18）。");
        return;
    }
    const auto initialize = resolveAs<int32_t (*)()>(library, "im_initialize");
    const int32_t started = initialize();
    if (started != 0) {
        loadErrorText = QStringLiteral("Core 初始化失败，错误码 %1。").arg(started);
        return;
    }
    loaded = true;
    writeIdentityRecords();
}

MirrorCoreBridge::~MirrorCoreBridge()
{
    if (loaded)
        imShutdown();
}

bool MirrorCoreBridge::loadFromCandidates()
{
    QStringList candidates;
    const QString runtimeOverride = QString::fromLocal8Bit(platform::env::get("TAVRIN_RUNTIME_DIR").value_or(""));
    if (!runtimeOverride.isEmpty())
        candidates << runtimeOverride;
    candidates << QCoreApplication::applicationDirPath();

    const QString fileName = QString::fromUtf8(coreRuntime::coreLibraryFile);
    for (const QString& candidate : candidates) {
        const QDir directory(candidate);
        const QString path = directory.filePath(fileName);
        if (!QFileInfo::exists(path))
            continue;
        prefixPath(candidate);
        library.setFileName(path);
        if (library.load()) {
            runtimeDirectory = directory.absolutePath();
            return true;
        }
        loadErrorText = library.errorString();
    }
    if (loadErrorText.isEmpty())
        loadErrorText = QStringLiteral("未找到 %1；请设置 TAVRIN_RUNTIME_DIR。").arg(fileName);
    return false;
}

bool MirrorCoreBridge::resolveExports()
{
    const bool versionFound = library.resolve("im_api_version") != nullptr;
    const bool initializeFound = library.resolve("im_initialize") != nullptr;
    imShutdown = resolveAs<ShutdownFn>(library, "im_shutdown");
    imRefreshDevicesEx = resolveAs<RefreshDevicesFn>(library, "im_refresh_devices_ex");
    imGetEnvironment = resolveAs<EnvironmentFn>(library, "im_get_environment");
    imIsLibusb0DeviceAvailable = resolveAs<Libusb0AvailableFn>(library, "im_is_libusb0_device_available");
    imSessionCreate = resolveAs<SessionCreateFn>(library, "im_session_create");
    imWirelessSessionCreate = resolveAs<WirelessSessionCreateFn>(library, "im_wireless_session_create");
    imWirelessReceiverStart = resolveAs<WirelessReceiverStartFn>(library, "im_wireless_receiver_start");
    imWirelessReceiverGetStatus = resolveAs<WirelessReceiverStatusFn>(library, "im_wireless_receiver_get_status");
    imRefreshWirelessDevices = resolveAs<RefreshWirelessDevicesFn>(library, "im_refresh_wireless_devices");
    imSessionStop = resolveAs<SessionStopFn>(library, "im_session_stop");
    imSessionDestroy = resolveAs<SessionDestroyFn>(library, "im_session_destroy");
    imSessionGetStatus = resolveAs<SessionStatusFn>(library, "im_session_get_status");
    imSessionGetLatestVideoTimestamp = resolveAs<LatestTimestampFn>(library, "im_session_get_latest_video_timestamp");
    imSessionCopyLatestVideoFrame = resolveAs<CopyFrameFn>(library, "im_session_copy_latest_video_frame");
    imLastError = resolveAs<LastErrorFn>(library, "im_last_error");
    imLogMessage = resolveAs<LogMessageFn>(library, "im_log_message");
    imSessionSetAudioEnabled = resolveAs<SetAudioEnabledFn>(library, "im_session_set_audio_enabled");
    return versionFound && initializeFound && imShutdown && imRefreshDevicesEx && imGetEnvironment
        && imIsLibusb0DeviceAvailable && imSessionCreate && imSessionStop && imSessionDestroy && imSessionGetStatus
        && imSessionGetLatestVideoTimestamp && imSessionCopyLatestVideoFrame && imLastError;
}

void MirrorCoreBridge::writeIdentityRecords()
{
    const auto apiVersion = resolveAs<int32_t (*)()>(library, "im_api_version");
    const QString corePath = QDir(runtimeDirectory).filePath(QString::fromUtf8(coreRuntime::coreLibraryFile));
    logMessage(QStringLiteral("runtime_identity revision=usb-startup-v1 pid=%1 core_path=%2 core_sha256=%3 api_version=%4")
                   .arg(QString::number(QCoreApplication::applicationPid()), corePath, fileSha256(corePath),
                        QString::number(apiVersion())));
    logMessage(QStringLiteral("app_identity revision=connection-framework-v1 app_path=%1 build=%2 %3")
                   .arg(QCoreApplication::applicationFilePath(), buildDate(), buildTime()));
    const QDir appDirectory(QCoreApplication::applicationDirPath());
    for (const char* component : {coreRuntime::touchBridgeExecutable, coreRuntime::configurationSwitchExecutable}) {
        const QString path = appDirectory.filePath(QString::fromUtf8(component));
        logMessage(QStringLiteral("runtime_component path=%1 sha256=%2").arg(path, fileSha256(path)));
    }
}

int MirrorCoreBridge::refreshDevices(MirrorAbi::DeviceInfo* buffer, unsigned* count, bool withMetadata) const
{
    if (!loaded)
        return NotUsable;
    return imRefreshDevicesEx(buffer, count, withMetadata ? 1 : 0);
}

int MirrorCoreBridge::environment(MirrorAbi::EnvironmentInfo* info) const
{
    if (!loaded)
        return NotUsable;
    return imGetEnvironment(info);
}

int MirrorCoreBridge::libusb0Available(const QString& udid, int* available) const
{
    if (!loaded)
        return NotUsable;
    return imIsLibusb0DeviceAvailable(utf16(udid), available);
}

int MirrorCoreBridge::createSession(const QString& udid, const MirrorAbi::CaptureOptions* options, quint64* handle,
                                    bool wireless) const
{
    const SessionCreateFn create = wireless ? imWirelessSessionCreate : imSessionCreate;
    if (!loaded || !create)
        return NotUsable;
    static_assert(sizeof(quint64) == sizeof(uint64_t));
    return create(utf16(udid), options, reinterpret_cast<uint64_t*>(handle));
}

int MirrorCoreBridge::stopSession(quint64 handle) const
{
    if (!loaded)
        return NotUsable;
    return imSessionStop(handle);
}

void MirrorCoreBridge::destroySession(quint64 handle) const
{
    if (loaded)
        imSessionDestroy(handle);
}

int MirrorCoreBridge::sessionStatus(quint64 handle, MirrorAbi::CaptureStatus* status) const
{
    if (!loaded)
        return NotUsable;
    return imSessionGetStatus(handle, status);
}

int MirrorCoreBridge::latestTimestamp(quint64 handle, qint64* timestamp) const
{
    if (!loaded)
        return NotUsable;
    return imSessionGetLatestVideoTimestamp(handle, reinterpret_cast<int64_t*>(timestamp));
}

int MirrorCoreBridge::copyFrame(quint64 handle, MirrorAbi::VideoFrameInfo* info, uchar* buffer, unsigned* size,
                                unsigned maxWidth, unsigned maxHeight) const
{
    if (!loaded)
        return NotUsable;
    return imSessionCopyLatestVideoFrame(handle, info, buffer, size, maxWidth, maxHeight);
}

int MirrorCoreBridge::setSessionAudio(quint64 handle, bool enabled) const
{
    if (!loaded || !imSessionSetAudioEnabled)
        return NotUsable;
    return imSessionSetAudioEnabled(handle, enabled ? 1 : 0);
}

int MirrorCoreBridge::wirelessReceiverStatus(int* running, int* ready) const
{
    if (!loaded || !imWirelessReceiverGetStatus)
        return NotUsable;
    return imWirelessReceiverGetStatus(running, ready);
}

int MirrorCoreBridge::refreshWirelessDevices(MirrorAbi::DeviceInfo* buffer, unsigned* count) const
{
    if (!loaded || !imRefreshWirelessDevices)
        return NotUsable;
    return imRefreshWirelessDevices(buffer, count);
}

QString MirrorCoreBridge::lastError() const
{
    if (!loaded)
        return loadErrorText;
    const char16_t* text = imLastError();
    return text ? QString::fromUtf16(text) : QString();
}

bool MirrorCoreBridge::logMessage(const QString& text)
{
    if (!loaded || !imLogMessage || text.isEmpty())
        return false;
    if (text.size() <= MaxLogUnits)
        return imLogMessage(utf16(text)) == 0;
    const QString cut = text.left(MaxLogUnits);
    return imLogMessage(utf16(cut)) == 0;
}

bool MirrorCoreBridge::wirelessExportsPresent() const
{
    return imWirelessSessionCreate && imWirelessReceiverStart && imWirelessReceiverGetStatus
        && imRefreshWirelessDevices;
}

int MirrorCoreBridge::startWirelessReceiver() const
{
    if (!loaded || !wirelessExportsPresent())
        return NotUsable;
    const QString hostPath = QDir(runtimeDirectory).filePath(QString::fromUtf8(coreRuntime::wirelessHostPath));
    if (!QFileInfo::exists(hostPath))
        return NotUsable;
    const QString hostName = QSysInfo::machineHostName().trimmed();
    const QString receiverName = hostName.isEmpty() ? QStringLiteral("Tavrin") : QStringLiteral("Tavrin-") + hostName;
    return imWirelessReceiverStart(utf16(receiverName), utf16(hostPath));
}

QSet<QString> MirrorCoreBridge::wirelessControlPeers() const
{
    const auto host = wirelessHostProcess();
    if (!host)
        return {};
    QSet<QString> allPeers;
    QSet<QString> airPlayPeers;
    for (const auto family : {platform::net::IpFamily::V4, platform::net::IpFamily::V6}) {
        const auto connections = platform::net::tcpConnectionsOfProcess(*host, family, MaxTcpTableBytes);
        if (!connections)
            return {};
        for (const auto& connection : *connections) {
            if (!connection.established || connection.remoteAddress.empty())
                continue;
            const QString peer = peerText(connection, family);
            allPeers.insert(peer);
            if (connection.localPort == 5001 || connection.localPort == 7001)
                airPlayPeers.insert(peer);
        }
    }
    return allPeers == airPlayPeers ? allPeers : QSet<QString>();
}
