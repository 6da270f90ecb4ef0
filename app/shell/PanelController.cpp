#include "shell/PanelController.h"

#include <QHash>

namespace {

using TextTable = QHash<QString, QString>;

const TextTable& titles()
{
    static const TextTable table{
        {QStringLiteral("connect"), QStringLiteral("连接设备")},
        {QStringLiteral("capture"), QStringLiteral("截图保存")},
        {QStringLiteral("text"), QStringLiteral("文本输入")},
        {QStringLiteral("profiles"), QStringLiteral("设备档案")},
        {QStringLiteral("group"), QStringLiteral("设备分组")},
        {QStringLiteral("sort"), QStringLiteral("设备排序")},
        {QStringLiteral("diag"), QStringLiteral("连接诊断")},
        {QStringLiteral("settings"), QStringLiteral("设置")},
        {QStringLiteral("window"), QStringLiteral("窗口管理")},
        {QStringLiteral("actions"), QStringLiteral("设备操作")},
        {QStringLiteral("mapping"), QStringLiteral("键位映射")},
        {QStringLiteral("output"), QStringLiteral("录制与输出")},
        {QStringLiteral("audio"), QStringLiteral("音频设置")},
        {QStringLiteral("driver"), QStringLiteral("驱动管理")},
        {QStringLiteral("api"), QStringLiteral("本地 API")},
        {QStringLiteral("rotate"), QStringLiteral("旋转预览")},
        {QStringLiteral("preflight"), QStringLiteral("USB 投屏准备")},
        {QStringLiteral("logs"), QStringLiteral("运行日志")},
        {QStringLiteral("info"), QStringLiteral("设备信息")},
        {QStringLiteral("image"), QStringLiteral("画面调节")},
    };
    return table;
}

const TextTable& descriptions()
{
    static const TextTable table{
        {QStringLiteral("connect"),
         QStringLiteral("用数据线连接并解锁 iPhone，在手机上点击“信任此电脑”。设备列表会自动刷新。")},
        {QStringLiteral("text"), QStringLiteral("向已选中且 USB 控制就绪的设备发送文字；请先点选手机输入框。")},
        {QStringLiteral("group"), QStringLiteral("设备分组用于筛选和批量选择；当前主界面已提供分组视图。")},
        {QStringLiteral("diag"),
         QStringLiteral("显示当前设备扫描、Apple USB 通道、投屏预检、视频会话、控制状态与驱动检查结果。")},
        {QStringLiteral("settings"),
         QStringLiteral("调整主题、侧栏、独立投屏窗口和画质，并管理截图保存目录；设置自动写入本机配置。")},
        {QStringLiteral("window"),
         QStringLiteral("统一管理所有在线设备的独立投屏窗口，支持批量打开、关闭、旋转和平铺，以及统一窗口外观。")},
        {QStringLiteral("actions"), QStringLiteral("真实按键控制需要设备具备“可控制”状态，并接入控制服务。")},
        {QStringLiteral("output"), QStringLiteral("录制、推流与虚拟摄像头需要媒体输出服务；当前只展示设置入口。")},
        {QStringLiteral("driver"), QStringLiteral("查看当前电脑已安装的 Apple USB 驱动、投屏过滤驱动和设备服务。")},
        {QStringLiteral("preflight"), QStringLiteral("检查所选设备的信任状态、Apple 服务与 USB 投屏过滤驱动。")},
    };
    return table;
}

} // namespace

PanelController::PanelController(QObject* parent)
    : QObject(parent)
{
}

void PanelController::open(const QString& name)
{
    if (name == currentPanel_)
        return;
    currentPanel_ = name;
    emit currentPanelChanged();
}

void PanelController::close()
{
    open(QString());
}

QString PanelController::title(const QString& name) const
{
    return titles().value(name, name);
}

QString PanelController::description(const QString& name) const
{
    static const QString placeholder = QStringLiteral("此面板为界面预览，待对应服务接入后开放实际操作。");
    return descriptions().value(name, placeholder);
}
