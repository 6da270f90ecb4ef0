#pragma once
// The display words of a phone's "state", and the group names reserved by the views. The QML
// compares these words literally.
#include <QString>

namespace devices {

namespace states {
inline const QString awaitingTrust = QStringLiteral("等待信任");
inline const QString readyToMirror = QStringLiteral("待投屏");
inline const QString communicationFault = QStringLiteral("通信异常");
inline const QString wirelessConnected = QStringLiteral("已连接");
inline const QString projectionStarting = QStringLiteral("投屏准备中");
inline const QString mirroringOnly = QStringLiteral("仅投屏");
inline const QString controlPreparing = QStringLiteral("控制准备中");
inline const QString stopping = QStringLiteral("停止中");
inline const QString interrupted = QStringLiteral("连接中断");
inline const QString controllable = QStringLiteral("可控制");
inline const QString connecting = QStringLiteral("连接中");

// Every state but the two offline words counts as online.
inline bool isOnline(const QString& state)
{
    return state != connecting && state != interrupted;
}
} // namespace states

// The view of every phone, and the group of a phone without an assignment; neither is a group.
inline const QString allDevicesGroup = QStringLiteral("全部设备");
inline const QString ungroupedGroup = QStringLiteral("未分组");

} // namespace devices
