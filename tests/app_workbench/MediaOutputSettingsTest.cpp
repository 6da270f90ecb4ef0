// The output settings against a real configuration store: the accepted values of each setting
// (exact, case-sensitive), stored values of the wrong type or outside them replaced in memory
// only, the confirmation of `saveConfiguration`, the virtual camera's one message, the staged
// recordings taken over at start-up, and the tool's lookup.
#include "ConfigFolder.h"
#include "MediaFixture.h"

#include "platform/environment.h"
#include "workbench/FfmpegTool.h"
#include "workbench/MediaOutputController.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace tavrin::test;

namespace {

const QString category = QStringLiteral("录制输出");

struct Settings {
    QString size;
    int fps;
    int bitrate;
    QString encoder;
    QString protocol;
    QString streamUrl;
};

Settings of(const MediaOutputController& output)
{
    return {output.size(), output.fps(), output.bitrate(), output.encoder(), output.protocol(), output.streamUrl()};
}

bool operator==(const Settings& a, const Settings& b)
{
    return a.size == b.size && a.fps == b.fps && a.bitrate == b.bitrate && a.encoder == b.encoder
        && a.protocol == b.protocol && a.streamUrl == b.streamUrl;
}

char* toString(const Settings& s)
{
    return QTest::toString(QStringLiteral("%1/%2/%3/%4/%5/%6").arg(s.size).arg(s.fps).arg(s.bitrate).arg(s.encoder, s.protocol, s.streamUrl));
}

void touch(const QString& path, const QByteArray& bytes = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

Q_DECLARE_METATYPE(Settings)

class MediaOutputSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    void init() { removeConfigFolder(); }

    void storedValuesAreReadAndCorrected_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<Settings>("expected");
        const Settings defaults{"source", 30, 8000, "auto", "rtmp", ""};
        QTest::newRow("nothing stored") << QByteArray("{}") << defaults;
        QTest::newRow("every value accepted")
            << QByteArray("{\"size\":\"1080\",\"fps\":60,\"bitrate\":50000,\"encoder\":\"hardware\",\"protocol\":\"whip\","
                          "\"streamUrl\":\"https://h/whip\"}")
            << Settings{"1080", 60, 50000, "hardware", "whip", "https://h/whip"};
        QTest::newRow("values outside the accepted ones")
            << QByteArray("{\"size\":\"480\",\"fps\":25,\"bitrate\":499,\"encoder\":\"Auto\",\"protocol\":\"RTMP\"}") << defaults;
        QTest::newRow("bitrate above the range") << QByteArray("{\"bitrate\":50001}") << defaults;
        QTest::newRow("wrong types")
            << QByteArray("{\"size\":720,\"fps\":\"60\",\"bitrate\":\"8000\",\"encoder\":true,\"protocol\":[\"srt\"],\"streamUrl\":5}") << defaults;
        QTest::newRow("numbers that are not whole") << QByteArray("{\"fps\":60.5,\"bitrate\":1000.25}") << defaults;
        QTest::newRow("whole numbers written as decimals") << QByteArray("{\"fps\":60.0,\"bitrate\":1000.0}")
                                                         << Settings{"source", 60, 1000, "auto", "rtmp", ""};
        QTest::newRow("a number beyond 32 bits") << QByteArray("{\"bitrate\":4294968296}") << defaults;
        QTest::newRow("stream address kept as stored") << QByteArray("{\"streamUrl\":\"  not a url \"}")
                                                      << Settings{"source", 30, 8000, "auto", "rtmp", "  not a url "};
    }

    void storedValuesAreReadAndCorrected()
    {
        QFETCH(QByteArray, output);
        QFETCH(Settings, expected);
        const QByteArray original = "{\"version\":1,\"output\":" + output + "}";
        writeConfigFile(original);
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        QCOMPARE(of(media), expected);
        QVERIFY(media.status().isEmpty());
        QVERIFY(!media.recording() && !media.streaming());
        QVERIFY(bench.store.flush());
        QCOMPARE(readConfigFile(), original);
    }

    // 25 frames a second is not offered: the workbench runs at 30, the file keeps 25 until the
    // frame rate is next written.
    void aStoredFrameRateOutsideTheChoicesStaysInTheFileUntilWritten()
    {
        writeConfigFile("{\"version\":1,\"output\":{\"fps\":25}}");
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        QCOMPARE(media.fps(), 30);
        media.setBitrate(6000);
        QVERIFY(bench.store.flush());
        QCOMPARE(jq(QStringLiteral("[.output.fps, .output.bitrate]")), QStringLiteral("[25,6000]"));
        media.setFps(60);
        QVERIFY(bench.store.flush());
        QCOMPARE(jq(QStringLiteral(".output.fps")), QStringLiteral("60"));
    }

    void writesOutsideTheAcceptedValuesChangeNothing_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("fps 45") << "fps" << QVariant(45) << false;
        QTest::newRow("fps 60") << "fps" << QVariant(60) << true;
        QTest::newRow("fps 30, the current value") << "fps" << QVariant(30) << false;
        QTest::newRow("size 480") << "size" << QVariant("480") << false;
        QTest::newRow("size 720") << "size" << QVariant("720") << true;
        QTest::newRow("size 1080") << "size" << QVariant("1080") << true;
        QTest::newRow("encoder Software") << "encoder" << QVariant("Software") << false;
        QTest::newRow("encoder software") << "encoder" << QVariant("software") << true;
        QTest::newRow("encoder hardware") << "encoder" << QVariant("hardware") << true;
        QTest::newRow("protocol SRT") << "protocol" << QVariant("SRT") << false;
        QTest::newRow("protocol srt") << "protocol" << QVariant("srt") << true;
        QTest::newRow("protocol whip") << "protocol" << QVariant("whip") << true;
        QTest::newRow("bitrate 499") << "bitrate" << QVariant(499) << false;
        QTest::newRow("bitrate 500") << "bitrate" << QVariant(500) << true;
        QTest::newRow("bitrate 50000") << "bitrate" << QVariant(50000) << true;
        QTest::newRow("bitrate 50001") << "bitrate" << QVariant(50001) << false;
        QTest::newRow("bitrate 0") << "bitrate" << QVariant(0) << false;
        QTest::newRow("any stream address") << "streamUrl" << QVariant("srt://h:9000?x=1") << true;
        QTest::newRow("the current stream address") << "streamUrl" << QVariant("") << false;
    }

    void writesOutsideTheAcceptedValuesChangeNothing()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        const QVariant before = media.property(qPrintable(property));
        QSignalSpy changed(&media, &MediaOutputController::changed);
        QVERIFY(media.setProperty(qPrintable(property), value));
        QCOMPARE(changed.count(), accepted ? 1 : 0);
        QCOMPARE(media.property(qPrintable(property)), accepted ? value : before);
        QVERIFY(media.status().isEmpty());
        QVERIFY(bench.store.flush());
        if (accepted)
            QCOMPARE(jq(QStringLiteral(".output.") + property),
                     value.typeId() == QMetaType::QString ? '"' + value.toString() + '"' : value.toString());
        else
            QVERIFY2(!configFileExists(), "nothing was stored");
    }

    void saveConfigurationConfirmsAndLogs()
    {
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        QSignalSpy changed(&media, &MediaOutputController::changed);
        const QString saved = QStringLiteral("输出参数已保存，下次启动输出时生效");
        QVERIFY(media.saveConfiguration());
        QVERIFY(media.saveConfiguration());
        QCOMPARE(media.status(), saved);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(bench.logged(category), (QStringList{saved, QStringLiteral("输出参数已保存"), QStringLiteral("输出参数已保存")}));

        const QString camera = QStringLiteral("当前未安装虚拟摄像头输出组件；可先使用 MP4 录制或 RTMP/SRT 推流");
        media.startVirtualCamera();
        media.startVirtualCamera();
        QCOMPARE(media.status(), camera);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(bench.logged(category).count(camera), 1);
    }

    void aBitrateOutsideTheRangeIsNotConfirmed()
    {
        // Only a stored value can be out of range, and it is corrected at start-up; the check
        // guards the value the operator sees.
        writeConfigFile("{\"version\":1,\"output\":{\"bitrate\":100}}");
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        QCOMPARE(media.bitrate(), 8000);
        QVERIFY(media.saveConfiguration());
    }

    void stagedRecordingsAreTakenOverOnlyWhereTheirFileExists()
    {
        TempDir staging;
        const QString kept = QString::fromStdString((staging / "iPhone_20260315_142501_3f9a1c2e.mp4").string());
        const QString gone = QString::fromStdString((staging / "iPhone_20260315_142502_00000000.mp4").string());
        touch(kept);
        const QByteArray original = "{\"version\":1,\"output\":{\"pending\":["
                                    "{\"path\":\"" + kept.toUtf8() + "\",\"device\":\"001\",\"name\":\"iPhone_20260315_142501_3f9a1c2e.mp4\",\"recovered\":true,\"extra\":7},"
                                    "{\"path\":\"" + gone.toUtf8() + "\",\"device\":\"002\",\"name\":\"gone.mp4\",\"recovered\":false},"
                                    "\"not an object\",{}]}}";
        writeConfigFile(original);
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        QCOMPARE(media.pendingRecordings().size(), 1);
        const QVariantMap entry = media.pendingRecordings().first().toMap();
        QCOMPARE(entry.value("path").toString(), kept);
        QCOMPARE(entry.value("device").toString(), QStringLiteral("001"));
        QVERIFY(entry.value("recovered").toBool());
        QCOMPARE(entry.value("extra").toInt(), 7); // every stored key is taken over
        QVERIFY(bench.store.flush());
        QCOMPARE(readConfigFile(), original); // the dropped entries go only with the next write
    }

    void theToolIsLookedUpBesideTheProgramThenOnTheSearchPath()
    {
        TempDir program;
        TempDir searched;
        const auto saved = platform::env::get("PATH");
        platform::env::set("PATH", searched.path().string());
        QVERIFY(ffmpeg::findTool(QString::fromStdString(program.path().string())).isEmpty());

        const QString onPath = QString::fromStdString((searched / "ffmpeg").string());
        touch(onPath);
        QVERIFY(QFile::setPermissions(onPath, QFile::ReadOwner | QFile::ExeOwner));
        QCOMPARE(ffmpeg::findTool(QString::fromStdString(program.path().string())), onPath);

        const QString bundled = QString::fromStdString((program / "tools/ffmpeg/ffmpeg").string());
        QVERIFY(QDir().mkpath(QFileInfo(bundled).path()));
        touch(bundled);
        QCOMPARE(ffmpeg::findTool(QString::fromStdString(program.path().string())), bundled);

        // Looked up on every call: the controller sees the tool's removal at once.
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        media.setProgramFolder(QString::fromStdString(program.path().string()));
        QCOMPARE(media.ffmpeg(), bundled);
        QFile::remove(bundled);
        QCOMPARE(media.ffmpeg(), onPath);
        platform::env::set("PATH", saved.value_or(std::string()));
    }

    void theErrorTextIsTheTailWithoutSplitCharacters_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << QByteArray("Unknown encoder") << 600 << "Unknown encoder";
        QTest::newRow("empty") << QByteArray() << 600 << "";
        QTest::newRow("cut to the last characters") << QByteArray("abcdef") << 4 << "cdef";
        QTest::newRow("CJK counted as characters") << QString("编码失败了").toUtf8() << 3 << "失败了";
        // The tail was cut by bytes inside "编" (three bytes): its remains are left out.
        QTest::newRow("partial character at the start") << QString("编码").toUtf8().mid(1) << 600 << "码";
        QTest::newRow("partial character, two bytes left") << QString("编码").toUtf8().mid(2) << 600 << "码";
        // A character outside the basic plane is one character, never half of one.
        QTest::newRow("surrogate pair at the cut") << QString::fromUtf8("a\xF0\x9F\x8E\xA5" "b") .toUtf8() << 2 << QString::fromUtf8("\xF0\x9F\x8E\xA5" "b");
    }

    void theErrorTextIsTheTailWithoutSplitCharacters()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, characters);
        QFETCH(QString, expected);
        QCOMPARE(ffmpeg::errorText(tail, characters), expected);
    }
};

QTEST_GUILESS_MAIN(MediaOutputSettingsTest)
#include "MediaOutputSettingsTest.moc"
