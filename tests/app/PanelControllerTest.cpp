#include "shell/PanelController.h"

#include <QSignalSpy>
#include <QTest>

namespace {
const QString placeholder = QStringLiteral("此面板为界面预览，待对应服务接入后开放实际操作。");
}

class PanelControllerTest : public QObject {
    Q_OBJECT

private slots:
    void panelTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::newRow("connect") << "connect" << "连接设备"
                                 << "用数据线连接并解锁 iPhone，在手机上点击“信任此电脑”。设备列表会自动刷新。";
        QTest::newRow("capture") << "capture" << "截图保存" << placeholder;
        QTest::newRow("text") << "text" << "文本输入" << "向已选中且 USB 控制就绪的设备发送文字；请先点选手机输入框。";
        QTest::newRow("profiles") << "profiles" << "设备档案" << placeholder;
        QTest::newRow("group") << "group" << "设备分组" << "设备分组用于筛选和批量选择；当前主界面已提供分组视图。";
        QTest::newRow("sort") << "sort" << "设备排序" << placeholder;
        QTest::newRow("diag") << "diag" << "连接诊断"
                              << "显示当前设备扫描、Apple USB 通道、投屏预检、视频会话、控制状态与驱动检查结果。";
        QTest::newRow("settings") << "settings" << "设置"
                                  << "调整主题、侧栏、独立投屏窗口和画质，并管理截图保存目录；设置自动写入本机配置。";
        QTest::newRow("window") << "window" << "窗口管理"
                                << "统一管理所有在线设备的独立投屏窗口，支持批量打开、关闭、旋转和平铺，以及统一窗口外观。";
        QTest::newRow("actions") << "actions" << "设备操作" << "真实按键控制需要设备具备“可控制”状态，并接入控制服务。";
        QTest::newRow("mapping") << "mapping" << "键位映射" << placeholder;
        QTest::newRow("output") << "output" << "录制与输出" << "录制、推流与虚拟摄像头需要媒体输出服务；当前只展示设置入口。";
        QTest::newRow("audio") << "audio" << "音频设置" << placeholder;
        QTest::newRow("driver") << "driver" << "驱动管理" << "查看当前电脑已安装的 Apple USB 驱动、投屏过滤驱动和设备服务。";
        QTest::newRow("api") << "api" << "本地 API" << placeholder;
        QTest::newRow("rotate") << "rotate" << "旋转预览" << placeholder;
        QTest::newRow("preflight") << "preflight" << "USB 投屏准备" << "检查所选设备的信任状态、Apple 服务与 USB 投屏过滤驱动。";
        QTest::newRow("logs") << "logs" << "运行日志" << placeholder;
        QTest::newRow("info") << "info" << "设备信息" << placeholder;
        QTest::newRow("image") << "image" << "画面调节" << placeholder;
        QTest::newRow("capitalised key") << "Connect" << "Connect" << placeholder;
        QTest::newRow("misspelt key") << "setings" << "setings" << placeholder;
        QTest::newRow("padded key") << " logs" << " logs" << placeholder;
        QTest::newRow("empty key") << "" << "" << placeholder;
    }

    void panelTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(QString, description);
        PanelController panels;
        QCOMPARE(panels.title(key), title);
        QCOMPARE(panels.description(key), description);
    }

    void openAndCloseSignalOnlyOnChange()
    {
        PanelController panels;
        QSignalSpy changed(&panels, &PanelController::currentPanelChanged);
        panels.close();
        QCOMPARE(changed.count(), 0);
        panels.open(QStringLiteral("logs"));
        panels.open(QStringLiteral("logs"));
        QCOMPARE(changed.count(), 1);
        panels.open(QStringLiteral("diag"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(panels.currentPanel(), QStringLiteral("diag"));
        panels.open(QStringLiteral("no-such-panel"));
        QCOMPARE(panels.currentPanel(), QStringLiteral("no-such-panel"));
        panels.open(QString());
        QVERIFY(panels.currentPanel().isEmpty());
        QCOMPARE(changed.count(), 4);
        panels.open(QStringLiteral("api"));
        panels.close();
        panels.close();
        QCOMPARE(changed.count(), 6);
        QVERIFY(panels.currentPanel().isEmpty());
    }
};

QTEST_GUILESS_MAIN(PanelControllerTest)
#include "PanelControllerTest.moc"
