// The sound settings against a real configuration store: what is corrected at load (in memory
// only), the microphone rules, and a mute that is applied, stored and logged on every call.
#include "ConfigFolder.h"
#include "MediaFixture.h"

#include "workbench/AudioSettingsController.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavrin::test;

class AudioSettingsControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    void init() { removeConfigFolder(); }

    void storedValuesAreCorrectedInMemoryOnly_data()
    {
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("mix");
        QTest::newRow("nothing stored") << QByteArray("{}") << "none" << false;
        QTest::newRow("system with mixing") << QByteArray("{\"microphoneSource\":\"system\",\"mixMicrophone\":true}") << "system" << true;
        QTest::newRow("system without mixing") << QByteArray("{\"microphoneSource\":\"system\"}") << "system" << false;
        QTest::newRow("none with mixing") << QByteArray("{\"microphoneSource\":\"none\",\"mixMicrophone\":true}") << "none" << false;
        QTest::newRow("capitalised source") << QByteArray("{\"microphoneSource\":\"System\",\"mixMicrophone\":true}") << "none" << false;
        QTest::newRow("unknown source") << QByteArray("{\"microphoneSource\":\"usb\",\"mixMicrophone\":true}") << "none" << false;
        QTest::newRow("source not text") << QByteArray("{\"microphoneSource\":1,\"mixMicrophone\":true}") << "none" << false;
    }

    void storedValuesAreCorrectedInMemoryOnly()
    {
        QFETCH(QByteArray, audio);
        QFETCH(QString, source);
        QFETCH(bool, mix);
        const QByteArray original = "{\"version\":1,\"audio\":" + audio + "}";
        writeConfigFile(original);
        LoggedSettings bench;
        AudioSettingsController settings(&bench.store, &bench.log);
        QCOMPARE(settings.microphoneSource(), source);
        QCOMPARE(settings.mixMicrophone(), mix);
        QVERIFY(!settings.muted());
        QVERIFY(settings.serviceAvailable());
        QVERIFY(settings.status().isEmpty());
        QVERIFY(bench.store.flush());
        QCOMPARE(readConfigFile(), original);
    }

    void theMicrophoneRules()
    {
        writeConfigFile("{\"version\":1,\"audio\":{\"microphoneSource\":\"system\",\"mixMicrophone\":true}}");
        LoggedSettings bench;
        AudioSettingsController settings(&bench.store, &bench.log);
        QSignalSpy changed(&settings, &AudioSettingsController::changed);

        // Neither an unknown value nor the current one changes anything.
        settings.setMicrophoneSource(QStringLiteral("System"));
        settings.setMicrophoneSource(QStringLiteral("system"));
        QCOMPARE(changed.count(), 0);

        settings.setMicrophoneSource(QStringLiteral("none"));
        QCOMPARE(settings.microphoneSource(), QStringLiteral("none"));
        QVERIFY(!settings.mixMicrophone());
        QCOMPARE(settings.status(), QStringLiteral("未选择麦克风"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(bench.store.flush());
        QCOMPARE(jq(QStringLiteral("[.audio.microphoneSource, .audio.mixMicrophone]")), QStringLiteral("[\"none\",false]"));

        // Mixing without a source is refused without a word.
        settings.setMixMicrophone(true);
        QVERIFY(!settings.mixMicrophone());
        QCOMPARE(settings.status(), QStringLiteral("未选择麦克风"));
        QCOMPARE(changed.count(), 1);

        settings.setMicrophoneSource(QStringLiteral("system"));
        QCOMPARE(settings.status(), QStringLiteral("使用系统默认麦克风"));
        settings.setMixMicrophone(true);
        QCOMPARE(settings.status(), QStringLiteral("已保存麦克风混音偏好"));
        settings.setMixMicrophone(false);
        QCOMPARE(settings.status(), QStringLiteral("已关闭麦克风混音偏好"));
        QCOMPARE(changed.count(), 4);
        QVERIFY(bench.store.flush());
        QCOMPARE(jq(QStringLiteral("[.audio.microphoneSource, .audio.mixMicrophone]")), QStringLiteral("[\"system\",false]"));
        // None of these is a log message.
        QVERIFY(bench.logged(QStringLiteral("音频设置")).isEmpty());
    }

    void theStoredMuteIsReadAtBindAndEveryMuteIsAppliedStoredAndLogged()
    {
        writeConfigFile("{\"version\":1,\"audio\":{\"muted\":true}}");
        LoggedSettings bench;
        AudioSettingsController settings(&bench.store, &bench.log);
        QVERIFY(!settings.muted()); // not read before the bind
        QSignalSpy changed(&settings, &AudioSettingsController::changed);
        settings.bind(nullptr);
        QVERIFY(settings.muted());
        QCOMPARE(changed.count(), 0);

        const QString muting = QStringLiteral("全部投屏已静音（新连接设备同样生效）");
        const QString unmuting = QStringLiteral("已恢复全部投屏声音");
        settings.muteAll(true);
        settings.muteAll(true);
        QCOMPARE(settings.status(), muting);
        QCOMPARE(changed.count(), 2);
        settings.muteAll(false);
        QVERIFY(!settings.muted());
        QCOMPARE(settings.status(), unmuting);
        QCOMPARE(changed.count(), 3);
        QVERIFY(bench.store.flush());
        QCOMPARE(jq(QStringLiteral(".audio.muted")), QStringLiteral("false"));
        QCOMPARE(bench.logged(QStringLiteral("音频设置")), (QStringList{muting, muting, unmuting}));
    }

    void withoutALogNothingIsRecorded()
    {
        LoggedSettings bench;
        AudioSettingsController settings(&bench.store, nullptr);
        settings.muteAll(true);
        QCOMPARE(settings.status(), QStringLiteral("全部投屏已静音（新连接设备同样生效）"));
        QVERIFY(bench.logged(QStringLiteral("音频设置")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(AudioSettingsControllerTest)
#include "AudioSettingsControllerTest.moc"
