// Screenshots over stand-ins of the device list, the projection and the frames: one record per
// requested phone with the reasons of failure, one time stamp per capture with "_2" for a name
// taken, files decoded and compared to the frames, the folder normalised, stored and re-created,
// and the folder opened through a stand-in xdg-open found on PATH.
#include "ApiBench.h"
#include "ConfigFolder.h"

#include "platform/environment.h"
#include "screenshot/ScreenshotController.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace tavrin::test;

namespace {

QImage picture(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x + seed) % 256, (y * 3) % 256, seed));
    return image;
}

struct Shots {
    Shots()
    {
        QVariantList list = fourPhones();
        list.append(usbPhone(QStringLiteral("a b:c"), QStringLiteral("udid-5"), QStringLiteral("Odd"), QStringLiteral("仅投屏")));
        list.append(usbPhone(QStringLiteral("006"), QStringLiteral("udid-6"), QStringLiteral("Gone"), QStringLiteral("连接中断")));
        list.append(usbPhone(QStringLiteral("007"), QStringLiteral("udid-7"), QStringLiteral("Waiting"), QStringLiteral("待投屏")));
        doubles.model.setDevices(list);
        store.setValue(QStringLiteral("capture.directory"), QString::fromStdString((folder / "shots").string()));
        controller = std::make_unique<ScreenshotController>(&doubles.model, &frames, &projection, &store);
    }

    void mirror(const QString& id, const QImage& image)
    {
        frames.setFrame(id, image);
        projection.mirrored.insert(id);
    }

    QVariantMap result(int i) const { return controller->results().value(i).toMap(); }

    TempDir folder;
    ControlDoubles doubles;
    MirrorCoreBridge core;
    UsbFrameProvider frames;
    MirroredPhones projection{&core, &doubles.model, &frames};
    LocalConfigStore store;
    std::unique_ptr<ScreenshotController> controller;
};

} // namespace

class ScreenshotControllerTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        useWorkbenchApplicationNames();
        removeConfigFolder();
    }

    void nothingToCapture()
    {
        Shots shots;
        shots.doubles.model.setDevices({});
        shots.controller->captureSelected();
        QCOMPARE(shots.controller->results().size(), 1);
        QCOMPARE(shots.result(0), (QVariantMap{{"id", QString()}, {"success", false}, {"message", "没有可截图的设备"}}));
        shots.controller->captureFor(QString());
        QCOMPARE(shots.result(0).value("message").toString(), QStringLiteral("没有可截图的设备"));
    }

    void failuresPerPhone_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QString>("message");
        QTest::newRow("interrupted") << "006" << true << true << "设备连接中断，请恢复投屏后重试";
        QTest::newRow("waiting to mirror") << "007" << true << true << "设备未在投屏，无法截图";
        QTest::newRow("unknown device") << "999" << true << true << "设备未在投屏，无法截图";
        QTest::newRow("no session") << "001" << false << true << "设备未在投屏，无法截图";
        QTest::newRow("no picture yet") << "001" << true << false << "暂无可用投屏画面";
    }

    void failuresPerPhone()
    {
        QFETCH(QString, id);
        QFETCH(bool, mirrored);
        QFETCH(bool, framed);
        QFETCH(QString, message);
        Shots shots;
        shots.mirror(QStringLiteral("002"), picture(40, 80, 2));
        if (framed)
            shots.frames.setFrame(id, picture(40, 80, 1));
        if (mirrored)
            shots.projection.mirrored.insert(id);
        shots.controller->captureTargets({id, QStringLiteral("002")});
        QCOMPARE(shots.result(0), (QVariantMap{{"id", id}, {"success", false}, {"message", message}}));
        QVERIFY(shots.result(1).value("success").toBool()); // the other phone is still saved
    }

    void oneStampPerCaptureAndFilesMatchTheFrames()
    {
        Shots shots;
        const QImage first = picture(390, 844, 10);
        const QImage odd = picture(120, 260, 20);
        shots.mirror(QStringLiteral("001"), first);
        shots.mirror(QStringLiteral("a b:c"), odd);
        QSignalSpy results(shots.controller.get(), &ScreenshotController::resultsChanged);
        shots.controller->captureTargets({QStringLiteral("001"), QStringLiteral("a b:c"), QStringLiteral("001")});
        QCOMPARE(results.size(), 1);
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(shots.result(i).value("success").toBool(), qPrintable(shots.result(i).value("message").toString()));
            names << QFileInfo(shots.result(i).value("message").toString()).fileName();
        }
        const QRegularExpression pattern(QStringLiteral("^001_(\\d{8}_\\d{6}_\\d{3})\\.png$"));
        const auto match = pattern.match(names.at(0));
        QVERIFY2(match.hasMatch(), qPrintable(names.at(0)));
        const QString stamp = match.captured(1);
        QCOMPARE(names.at(1), QStringLiteral("a_b_c_%1.png").arg(stamp));
        QCOMPARE(names.at(2), QStringLiteral("001_%1_2.png").arg(stamp));
        QCOMPARE(QImage(shots.result(0).value("message").toString()).convertToFormat(QImage::Format_RGB32), first);
        QCOMPARE(QImage(shots.result(1).value("message").toString()).convertToFormat(QImage::Format_RGB32), odd);
        QByteArray probed;
        QCOMPARE(runProgram(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                                                        "csv=p=0", shots.result(0).value("message").toString()}, &probed), 0);
        QCOMPARE(probed.trimmed(), QByteArray("png,390,844"));
    }

    void captureForIsSynchronous()
    {
        Shots shots;
        shots.mirror(QStringLiteral("003"), picture(30, 60, 3));
        shots.controller->captureFor(QStringLiteral("003"));
        QCOMPARE(shots.controller->results().size(), 1);
        QVERIFY(QFileInfo::exists(shots.result(0).value("message").toString()));
    }

    void targetsFollowSelectionAndActivePhone()
    {
        Shots shots;
        QCOMPARE(shots.controller->targetIds(), QStringList{shots.doubles.model.activeId()});
        QSignalSpy targets(shots.controller.get(), &ScreenshotController::targetIdsChanged);
        shots.doubles.model.setActiveId(QStringLiteral("002"));
        QCOMPARE(shots.controller->targetIds(), QStringList{QStringLiteral("002")});
        QCOMPARE(shots.controller->targetDevices().value(0).toMap(),
                 (QVariantMap{{"id", "002"}, {"state", "可控制"}, {"available", false}}));
        shots.mirror(QStringLiteral("002"), picture(10, 20, 1));
        emit shots.projection.frameVersionsChanged();
        QVERIFY(targets.size() >= 2);
        QCOMPARE(shots.controller->targetDevices().value(0).toMap().value("available"), QVariant(true));
        shots.doubles.model.toggleSelection(QStringLiteral("003"), false);
        shots.doubles.model.toggleSelection(QStringLiteral("006"), true);
        QCOMPARE(shots.controller->targetIds(), (QStringList{"003", "006"}));
        QCOMPARE(shots.controller->targetDevices().value(1).toMap(),
                 (QVariantMap{{"id", "006"}, {"state", "连接中断"}, {"available", false}}));
    }

    void folderIsNormalised()
    {
        Shots shots;
        const QString current = QString::fromStdString((shots.folder / "shots").string());
        QCOMPARE(shots.controller->directory(), current);
        QSignalSpy changes(shots.controller.get(), &ScreenshotController::directoryChanged);
        shots.controller->setDirectory(QStringLiteral("   "));
        shots.controller->setDirectory(QStringLiteral("  ") + current + QStringLiteral("  "));
        shots.controller->setDirectory(current + QStringLiteral("/./"));
        QCOMPARE(changes.size(), 0);
        shots.controller->setDirectory(QStringLiteral("relative/part"));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(shots.controller->directory(), QDir::current().absoluteFilePath(QStringLiteral("relative/part")));
        QCOMPARE(shots.store.value(QStringLiteral("capture.directory")).toString(), shots.controller->directory());
    }

    void storedFolderIsCleanedAndWrittenBack()
    {
        TempDir folder;
        const QString base = QString::fromStdString(folder.path().string());
        writeConfigFile(R"({"version":1,"capture":{"directory":"  )" + base.toUtf8() + R"(/a/../b  "}})");
        ControlDoubles doubles;
        MirrorCoreBridge core;
        UsbFrameProvider frames;
        MirroredPhones projection{&core, &doubles.model, &frames};
        LocalConfigStore store;
        ScreenshotController controller(&doubles.model, &frames, &projection, &store);
        QCOMPARE(controller.directory(), base + QStringLiteral("/b"));
        QVERIFY(store.flush());
        QCOMPARE(jq(QStringLiteral(".capture.directory")), QStringLiteral("\"%1/b\"").arg(base));
    }

    void defaultFolderIsPicturesTavrinMirror()
    {
        ControlDoubles doubles;
        MirrorCoreBridge core;
        UsbFrameProvider frames;
        MirroredPhones projection{&core, &doubles.model, &frames};
        LocalConfigStore store;
        ScreenshotController controller(&doubles.model, &frames, &projection, &store);
        QVERIFY2(controller.directory().endsWith(QStringLiteral("/TavrinMirror")), qPrintable(controller.directory()));
        QVERIFY(QDir::isAbsolutePath(controller.directory()));
    }

    void deletedFolderIsCreatedAgainAndAFolderThatCannotBeIsReported()
    {
        Shots shots;
        shots.mirror(QStringLiteral("001"), picture(20, 40, 1));
        shots.mirror(QStringLiteral("002"), picture(20, 40, 2));
        shots.controller->captureFor(QStringLiteral("001"));
        QVERIFY(QDir(shots.controller->directory()).removeRecursively());
        shots.controller->captureFor(QStringLiteral("001"));
        QVERIFY(shots.result(0).value("success").toBool());
        // A folder below a regular file can never be made.
        QFile blocker(QString::fromStdString((shots.folder / "file").string()));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        shots.controller->setDirectory(blocker.fileName() + QStringLiteral("/below"));
        shots.controller->captureTargets({QStringLiteral("001"), QStringLiteral("002")});
        for (int i = 0; i < 2; ++i)
            QCOMPARE(shots.result(i).value("message").toString(), QStringLiteral("无法创建保存目录"));
    }

    void openDirectoryHandsTheFolderUrlToXdgOpen()
    {
        Shots shots;
        TempDir bin;
        const std::filesystem::path record = bin / "opened";
        const QString script = QString::fromStdString((bin / "xdg-open").string());
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s' \"$*\" > '" + QByteArray::fromStdString(record.string()) + "'\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const std::string oldPath = platform::env::get("PATH").value_or("");
        platform::env::set("PATH", bin.path().string() + ":" + oldPath);
        shots.controller->openDirectory();
        platform::env::set("PATH", oldPath);
        QVERIFY(QFileInfo::exists(shots.controller->directory()));
        QElapsedTimer waited;
        waited.start();
        while (!std::filesystem::exists(record) && waited.elapsed() < 5000)
            QTest::qWait(20);
        QFile opened(QString::fromStdString(record.string()));
        QVERIFY2(opened.open(QIODevice::ReadOnly), "the stand-in xdg-open was not run within 5 s");
        QTest::qWait(50);
        opened.seek(0);
        QCOMPARE(QString::fromUtf8(opened.readAll()), QUrl::fromLocalFile(shots.controller->directory()).toString());
    }
};

QTEST_GUILESS_MAIN(ScreenshotControllerTest)
#include "ScreenshotControllerTest.moc"
