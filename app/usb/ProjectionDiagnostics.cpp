#include "usb/ProjectionDiagnostics.h"

#include <QCryptographicHash>

#include <array>
#include <utility>

namespace projection {
namespace {

// Codes 1..11 and 100 of the core's failure records.
constexpr std::array<std::pair<std::uint32_t, const char*>, 12> KindNames{{
    {1, "UsbConnection"}, {2, "SessionCreation"}, {3, "Driver"}, {4, "VideoStream"},
    {5, "InvalidVideoDimensions"}, {6, "NoVideoFrames"}, {7, "SystemClosed"}, {8, "DeviceDisconnected"},
    {9, "Timeout"}, {10, "ExistingSession"}, {11, "ChildProcessExited"}, {100, "Unknown"},
}};
constexpr std::array<std::pair<std::uint32_t, const char*>, 9> StageNames{{
    {1, "UsbPreflight"}, {2, "UsbActivation"}, {3, "DeviceReenumeration"}, {4, "InterfaceOpen"},
    {5, "QuickTimeHandshake"}, {6, "VideoStream"}, {7, "Decoder"}, {8, "SessionTeardown"},
    {9, "DeviceDiscovery"},
}};

template <std::size_t N>
QString nameOf(const std::array<std::pair<std::uint32_t, const char*>, N>& names, std::uint32_t code)
{
    for (const auto& [value, name] : names) {
        if (value == code)
            return QString::fromLatin1(name);
    }
    return QString::number(code);
}

struct KnownFailure {
    const char* fragment;
    const char* text;
};

const std::array<KnownFailure, 4> KnownFailures{{
    {"no video frame arrived", "USB 视频启动超时，尚未收到首帧画面。"},
    {"sent no PING", "USB 投屏握手超时，手机未返回握手数据。"},
    {"[set_configuration] could not set config", "USB 投屏配置未就绪。请保持设备解锁，重新插拔数据线后重试。"},
    {"initialize libusb0 QuickTime configuration", "USB 投屏配置未就绪。请保持设备解锁，重新插拔数据线后重试。"},
}};

} // namespace

QString sessionFingerprint(const QString& udid)
{
    const QByteArray digest = QCryptographicHash::hash(udid.toUpper().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(12));
}

QString failureKindName(std::uint32_t kind)
{
    return nameOf(KindNames, kind);
}

QString failureStageName(std::uint32_t stage)
{
    return nameOf(StageNames, stage);
}

QString foldedMessage(const QString& message)
{
    return message.simplified();
}

QString failureText(const QString& folded)
{
    for (const KnownFailure& known : KnownFailures) {
        if (folded.contains(QLatin1String(known.fragment), Qt::CaseInsensitive))
            return QString::fromUtf8(known.text);
    }
    return folded.isEmpty() ? QStringLiteral("投屏会话已中断。") : folded;
}

} // namespace projection
