// The QML side of the sound settings and the media output: a probe made of what their two
// panels use, loaded in a real QML engine with both controllers as context properties, the way
// the workbench publishes them.
#include "ConfigFolder.h"
#include "MediaFixture.h"

#include "workbench/AudioSettingsController.h"
#include "workbench/MediaOutputController.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

#include <memory>

using namespace tavrin::test;

class MediaPanelsQmlTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LoggedSettings> bench_;
    std::unique_ptr<AudioSettingsController> audio_;
    std::unique_ptr<MediaOutputController> output_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QObject> probe_;

    QVariant read(const char* name) const { return probe_->property(name); }

    QVariant call(const char* function, const QVariant& first = QVariant(), const QVariant& second = QVariant())
    {
        QVariant result;
        bool invoked = false;
        if (second.isValid())
            invoked = QMetaObject::invokeMethod(probe_.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, first),
                                                Q_ARG(QVariant, second));
        else if (first.isValid())
            invoked = QMetaObject::invokeMethod(probe_.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, first));
        else
            invoked = QMetaObject::invokeMethod(probe_.get(), function, Q_RETURN_ARG(QVariant, result));
        if (!invoked)
            qWarning("the probe has no function %s", function);
        return result;
    }

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }

    void init()
    {
        removeConfigFolder();
        bench_ = std::make_unique<LoggedSettings>();
        audio_ = std::make_unique<AudioSettingsController>(&bench_->store, &bench_->log);
        output_ = std::make_unique<MediaOutputController>(&bench_->store, &bench_->log);
        audio_->bind(nullptr);
        engine_ = std::make_unique<QQmlEngine>();
        engine_->rootContext()->setContextProperty(QStringLiteral("audioSettingsBackend"), audio_.get());
        engine_->rootContext()->setContextProperty(QStringLiteral("mediaOutputBackend"), output_.get());
        QQmlComponent component(engine_.get(), QUrl::fromLocalFile(QStringLiteral(TAVRIN_MEDIA_PANELS_PROBE)));
        probe_.reset(component.create());
        QVERIFY2(probe_ != nullptr, qPrintable(component.errorString()));
    }

    void cleanup()
    {
        probe_.reset();
        engine_.reset();
        output_.reset();
        audio_.reset();
        bench_.reset();
    }

    void theAudioPanelsNames()
    {
        QCOMPARE(read("muted").toBool(), false);
        QCOMPARE(read("audioServiceAvailable").toBool(), true);
        QCOMPARE(read("microphoneSource").toString(), QStringLiteral("none"));
        call("toggleMute");
        QCOMPARE(read("muted").toBool(), true);
        QCOMPARE(read("audioStatus").toString(), QStringLiteral("全部投屏已静音（新连接设备同样生效）"));
        // Refused by the controller: the switch stays off.
        call("toggleMix");
        QCOMPARE(read("mixMicrophone").toBool(), false);
        call("chooseMicrophone", QStringLiteral("system"));
        call("toggleMix");
        QCOMPARE(read("microphoneSource").toString(), QStringLiteral("system"));
        QCOMPARE(read("mixMicrophone").toBool(), true);
        call("chooseMicrophone", QStringLiteral("none"));
        QCOMPARE(read("mixMicrophone").toBool(), false);
        QCOMPARE(read("audioStatus").toString(), QStringLiteral("未选择麦克风"));
        QCOMPARE(read("audioChanges").toInt(), 4);
    }

    void theOutputPanelsNames()
    {
        QCOMPARE(read("size").toString(), QStringLiteral("source"));
        QCOMPARE(read("fps").toInt(), 30);
        QCOMPARE(read("bitrate").toInt(), 8000);
        QCOMPARE(read("encoder").toString(), QStringLiteral("auto"));
        QCOMPARE(read("protocol").toString(), QStringLiteral("rtmp"));
        QCOMPARE(read("streamUrl").toString(), QString());
        QCOMPARE(read("recording").toBool(), false);
        QCOMPARE(read("streaming").toBool(), false);
        QCOMPARE(read("recordingDevice").toString(), QString());
        QCOMPARE(read("streamingDevice").toString(), QString());
        QCOMPARE(read("outputServiceAvailable").toBool(), !output_->ffmpeg().isEmpty());
        QCOMPARE(read("pendingRecordings").toList().size(), 0);

        call("choose", QStringLiteral("size"), QStringLiteral("1080"));
        call("choose", QStringLiteral("fps"), 60);
        call("choose", QStringLiteral("bitrate"), 12000);
        call("choose", QStringLiteral("encoder"), QStringLiteral("software"));
        call("choose", QStringLiteral("protocol"), QStringLiteral("srt"));
        call("choose", QStringLiteral("streamUrl"), QStringLiteral("srt://192.0.2.1:9000"));
        call("choose", QStringLiteral("fps"), 45); // not offered: refused
        QCOMPARE(read("size").toString(), QStringLiteral("1080"));
        QCOMPARE(read("fps").toInt(), 60);
        QCOMPARE(read("bitrate").toInt(), 12000);
        QCOMPARE(read("encoder").toString(), QStringLiteral("software"));
        QCOMPARE(read("protocol").toString(), QStringLiteral("srt"));
        QCOMPARE(read("streamUrl").toString(), QStringLiteral("srt://192.0.2.1:9000"));
        QCOMPARE(read("outputChanges").toInt(), 6);

        call("stopRecording"); // idle jobs: nothing happens
        call("stopStreaming");
        QCOMPARE(read("outputStatus").toString(), QString());
        call("startVirtualCamera");
        QCOMPARE(read("outputStatus").toString(), QStringLiteral("当前未安装虚拟摄像头输出组件；可先使用 MP4 录制或 RTMP/SRT 推流"));
        QCOMPARE(call("finish").toBool(), true);
        QCOMPARE(read("outputStatus").toString(), QStringLiteral("输出参数已保存，下次启动输出时生效"));
    }

    // The start buttons and a pending recording's buttons reach the controller: unbound, a start
    // finds no tool to run; an unknown recording cannot be saved and its discard does nothing.
    void theOutputPanelsOperations()
    {
        call("startRecording");
        QCOMPARE(read("outputStatus").toString(), QStringLiteral("未找到媒体运行组件 FFmpeg"));
        call("startVirtualCamera");
        call("startStreaming");
        QCOMPARE(read("outputStatus").toString(), QStringLiteral("未找到媒体运行组件 FFmpeg"));
        QCOMPARE(read("recording").toBool(), false);
        call("savePending", QStringLiteral("/nowhere/iPhone_20260315_142501_3f9a1c2e.mp4"));
        QCOMPARE(read("outputStatus").toString(), QStringLiteral("未找到待保存录制"));
        const int changes = read("outputChanges").toInt();
        call("discardPending", QStringLiteral("/nowhere/iPhone_20260315_142501_3f9a1c2e.mp4"));
        QCOMPARE(read("outputChanges").toInt(), changes);
    }
};

QTEST_GUILESS_MAIN(MediaPanelsQmlTest)
#include "MediaPanelsQmlTest.moc"
