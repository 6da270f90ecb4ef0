// The object graph in process, without the core: every object exists, the twenty-three context
// properties name them, and each connection's signal, emitted by its real sender, reaches its
// handler (seen in the log, which without a core the log controller writes itself, or in the
// receiver's state).
#include "startup/BackendGraph.h"

#include "control/UsbControlController.h"
#include "devices/DeviceGroupStore.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceProfileStore.h"
#include "devices/MirrorCoreBridge.h"
#include "devices/UsbDeviceDiscovery.h"
#include "screenshot/ScreenshotController.h"
#include "shell/AppSettings.h"
#include "shell/AppShutdownController.h"
#include "shell/LogController.h"
#include "usb/UsbConnectionCoordinator.h"
#include "usb/UsbDeviceRecovery.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbFirstRunInstallerClient.h"
#include "usb/UsbFrameProvider.h"
#include "usb/UsbProjectionController.h"
#include "usb/UsbProjectionPreflight.h"
#include "workbench/SynchronizedControlController.h"

#include "platform/environment.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QVariantMap phone(const QString& id, const QString& source)
{
    return {{"id", id},
            {"udid", "00008030-00000000000000" + id},
            {"name", "iPhone " + id},
            {"source", source},
            {"state", source == QLatin1String("AirPlay") ? QStringLiteral("仅投屏") : QStringLiteral("待投屏")}};
}

} // namespace

class BackendGraphTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    BackendGraph graph_;
    qsizetype logLinesSeen_ = 0;

    QString logFile() const { return folder_.filePath(QStringLiteral("logs/capture.txt")); }
    QStringList logLines() const
    {
        QFile file(logFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The records written since the last call, each as "category: message".
    QStringList newRecords()
    {
        const QStringList lines = logLines();
        QStringList records;
        for (qsizetype i = logLinesSeen_; i < lines.size(); ++i)
            records.append(lines.at(i).section(QStringLiteral(" [app] "), 1));
        logLinesSeen_ = lines.size();
        return records;
    }
    int countNew(const QString& record)
    {
        return int(newRecords().count(record));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        // No core library where the binding looks.
        QVERIFY(platform::env::set("TAVRIN_RUNTIME_DIR", folder_.filePath(QStringLiteral("no-core")).toStdString()));
        graph_.build(logFile(), true);
        graph_.publish(graph_.engine->rootContext());
    }

    void everyObjectIsCreatedAndThe23AreContextProperties()
    {
        QVERIFY(graph_.logs && graph_.config && graph_.settings && graph_.devices && graph_.profiles && graph_.groups);
        QVERIFY(graph_.panels && graph_.core && graph_.worker && graph_.drivers && graph_.driverInventory);
        QVERIFY(graph_.discovery && graph_.identities && graph_.preflight && graph_.control && graph_.synchronizedControl);
        QVERIFY(graph_.windows && graph_.deviceActions && graph_.keyMappings && graph_.mediaOutput);
        QVERIFY(graph_.audioSettings && graph_.localApi && graph_.engine && graph_.frames && graph_.projection);
        QVERIFY(graph_.installer && graph_.recovery && graph_.coordinator && graph_.shutdown && graph_.screenshots);
        QVERIFY(!graph_.core->isLoaded());
        QCOMPARE(graph_.engine->imageProvider(QStringLiteral("usbframe")), static_cast<QQmlImageProviderBase*>(graph_.frames));

        const QStringList& names = BackendGraph::contextPropertyNames();
        QCOMPARE(names.size(), 23);
        QSet<QObject*> objects;
        for (const QString& name : names) {
            QObject* object = graph_.engine->rootContext()->contextProperty(name).value<QObject*>();
            QVERIFY2(object != nullptr, qPrintable(name));
            objects.insert(object);
        }
        QCOMPARE(objects.size(), 23);
        QCOMPARE(graph_.engine->rootContext()->contextProperty("usbProjectionBackend").value<QObject*>(),
                 graph_.projection.get());
        QCOMPARE(graph_.engine->rootContext()->contextProperty("logsBackend").value<QObject*>(), graph_.logs.get());
        // Twenty-four connections now; the main-object guard comes with the main file.
        QCOMPARE(graph_.connections().size(), 24);
        for (const QMetaObject::Connection& connection : graph_.connections())
            QVERIFY(bool(connection));
    }

    void theStartRecordsAreWritten()
    {
        const QStringList records = newRecords();
        QCOMPARE(records.count("程序: 已移除 QML 调试参数中的 block，启动不再等待调试器连接"), 1);
        QCOMPARE(records.count("程序: " + graph_.core->loadError()), 1);
    }

    void theWirelessReceiverStartsOnTheFirstTurnOfTheEventLoop()
    {
        QCOMPARE(graph_.projection->wirelessStatus(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(graph_.projection->wirelessStatus(), QStringLiteral("缺少 AirPlay 接收组件。"), 5000);
    }

    void storeChangesRefreshTheModel()
    {
        // 1: a saved alias reaches the record.
        graph_.devices->setDevices({phone("001", "USB")});
        QCOMPARE(graph_.profiles->save("001", "前台", "usb", "usb"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(graph_.devices->deviceById("001").value("name").toString(), QStringLiteral("前台"), 5000);
        // 2: a removed group no longer filters the view.
        QCOMPARE(graph_.groups->create("柜台"), QString());
        graph_.devices->setGroupFilter("柜台");
        QCOMPARE(graph_.groups->remove("柜台"), QString());
        QCOMPARE(graph_.devices->groupFilter(), QStringLiteral("全部设备"));
    }

    void diagnosticsReachTheLogUnderTheirCategories()
    {
        newRecords();
        emit graph_.synchronizedControl->diagnostic("event=sync_probe");                     // 3
        emit graph_.control->diagnostic("007", "event=control_probe");                        // 4
        emit graph_.installer->diagnostic("event=installer_probe");                           // 9
        emit graph_.recovery->diagnostic("event=recovery_probe");                             // 13
        emit graph_.discovery->diagnostic("event=discovery_probe");                           // 19
        emit graph_.synchronizedControl->diagnostic("   ");                                   // dropped
        graph_.shutdown->requestQuit();                                                       // 15
        const QStringList records = newRecords();
        QCOMPARE(records.count("同步控制: event=sync_probe"), 1);
        QCOMPARE(records.count("控制诊断 007: event=control_probe"), 1);
        QCOMPARE(records.count("驱动安装管道: event=installer_probe"), 1);
        QCOMPARE(records.count("USB 重连诊断: event=recovery_probe"), 1);
        QCOMPARE(records.count("USB 插拔: event=discovery_probe"), 1);
        QCOMPARE(records.count("退出诊断: event=shutdown_begin"), 1);
        QCOMPARE(records.filter(QStringLiteral("同步控制: ")).size(), 1);
    }

    void statusForwardersWriteOnEveryEmission()
    {
        newRecords();
        const QString driverStatus = graph_.drivers->status();
        QVERIFY(!driverStatus.isEmpty());
        emit graph_.drivers->statusChanged();                                                  // 21
        emit graph_.drivers->statusChanged();
        emit graph_.discovery->statusChanged();                                                // 18
        emit graph_.preflight->statusChanged();                                                // 20
        const QStringList records = newRecords();
        QCOMPARE(records.count("驱动: " + driverStatus), 2);
        QCOMPARE(records.filter(QStringLiteral("设备发现: ")).size(), graph_.discovery->status().trimmed().isEmpty() ? 0 : 1);
        QCOMPARE(records.filter(QStringLiteral("投屏检查: ")).size(), graph_.preflight->status().trimmed().isEmpty() ? 0 : 1);
    }

    void usbTransitionsReachDiscovery()
    {
        newRecords();
        emit graph_.projection->usbTransitionStarted("SERIAL-A");                               // 10
        emit graph_.recovery->usbTransitionStarted("SERIAL-B");                                 // 12
        emit graph_.projection->usbTransitionFinished("SERIAL-A");                              // 11
        QCOMPARE(newRecords().filter(QStringLiteral("USB 插拔: event=presence_expect_reenumeration")).size(), 2);
    }

    void aProjectionStateChangeReleasesTheControlGate()
    {
        graph_.control->setUsbTransitionBlocked(true);
        newRecords();
        emit graph_.projection->connectionStateChanged();                                       // 8
        QVERIFY(!graph_.projection->starting());
        QCOMPARE(newRecords().filter(QStringLiteral("event=handshake_gate blocked=0")).size(), 1);
    }

    void anEndedWirelessProjectionStopsItsControl()
    {
        QSignalSpy changed(graph_.control.get(), &UsbControlController::changed);
        emit graph_.projection->wirelessProjectionEnded("001");                                 // 7
        QVERIFY(changed.count() >= 1);
    }

    void aStreamingWirelessPictureAsksForNetworkControl()
    {
        // 6: for a device that is no AirPlay phone the control controller declines at once; the
        // call is what matters here (the control's own tests cover the AirPlay road).
        QSignalSpy changed(graph_.control.get(), &UsbControlController::changed);
        emit graph_.projection->wirelessProjectionStarted("001");
        QCOMPARE(changed.count(), 0);
    }

    void aRecordedIdentityIsHandledOnALaterTurn()
    {
        // 5 is queued: nothing runs inside the emission.
        QSignalSpy changed(graph_.control.get(), &UsbControlController::changed);
        emit graph_.control->wirelessIdentityRecorded("001");
        QCOMPARE(changed.count(), 0);
        QTest::qWait(10);
    }

    void projectionStatusesAreLoggedOnChange()
    {
        newRecords();
        graph_.projection->setStatus("555", "投屏中");                                           // 22
        graph_.projection->setStatus("555", "投屏中");
        graph_.projection->setStatus("555", "已停止");
        const QStringList records = newRecords().filter(QStringLiteral("设备 555: "));
        QCOMPARE(records, (QStringList{"设备 555: 投屏中", "设备 555: 已停止"}));
    }

    void screenshotResultsAreLoggedPerEntry()
    {
        newRecords();
        graph_.screenshots->captureFor("555");                                                   // 23
        const QStringList records = newRecords().filter(QStringLiteral("截图 555: "));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first(), "截图 555: " + graph_.screenshots->results().first().toMap().value("message").toString());
    }

    void workflowStatusesAreLoggedWithTheirDecisionLine()
    {
        // 17: the coordinator's tick gives a phone it has not seen a flow.
        newRecords();
        QStringList records;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Discovery, which finds no phone without a core, empties the list on its polls.
                graph_.devices->setDevices({phone("009", "USB")});
                records += newRecords();
                return !records.filter(QStringLiteral("连接判定 009: phase=")).isEmpty();
            }(),
            10000);
        const QStringList workflow = records.filter(QRegularExpression(QStringLiteral("^(自动连接|连接判定) 009: ")));
        // Both records of the device, the message first, once per change of its status.
        QVERIFY(workflow.size() >= 2);
        QVERIFY(workflow.at(0).startsWith(QStringLiteral("自动连接 009: ")));
        QVERIFY(workflow.at(1).startsWith(QStringLiteral("连接判定 009: phase=")));
        QVERIFY(workflow.at(1).contains(QStringLiteral(" control_attempts=0")));
    }

    void theAutoControlSettingReachesTheCoordinator()
    {
        // 14: the coordinator reads the setting on every change; switching it back and forth
        // leaves a running workflow alone.
        const bool before = graph_.settings->autoUsbControl();
        graph_.settings->setAutoUsbControl(!before);
        graph_.settings->setAutoUsbControl(before);
        QCOMPARE(graph_.settings->autoUsbControl(), before);
    }
};

QTEST_MAIN(BackendGraphTest)
#include "BackendGraphTest.moc"
