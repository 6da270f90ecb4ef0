// Saving and discarding staged recordings against the real file system: the target's name, the
// staged file reached by another road (link, "..", hard link), targets that cannot be written, a
// full file system, a staged file that cannot be deleted, and the save dialog's answers.
#include "ConfigFolder.h"
#include "MediaFixture.h"

#include "support/TempDir.h"
#include "workbench/MediaOutputController.h"
#include "workbench/RecordingSaveDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <filesystem>
#include <unistd.h>

using namespace tavrin::test;

namespace {

const QString stagedName = QStringLiteral("iPhone_20260315_142501_3f9a1c2e.mp4");

QByteArray content(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4096) & 0xFF);
    return bytes;
}

// A staged recording listed in the stored configuration, as a finished run leaves it.
QString stageRecording(qsizetype size = 3 * 1048576 + 12345)
{
    const QString folder = MediaOutputController::stagingFolder();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(stagedName);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content(size));
    file.close();
    const QJsonObject entry{{"path", path}, {"device", "001"}, {"name", stagedName}, {"recovered", false}};
    const QJsonObject config{{"version", 1}, {"output", QJsonObject{{"pending", QJsonArray{entry}}}}};
    writeConfigFile(QJsonDocument(config).toJson(QJsonDocument::Compact));
    return path;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AnsweringDialog : public RecordingSaveDialog {
public:
    Answer answer;
    QString askedTitle;
    QString askedName;
    Answer ask(const QString& title, const QString& initialName) override
    {
        askedTitle = title;
        askedName = initialName;
        return answer;
    }
};

bool root()
{
    return ::geteuid() == 0;
}

} // namespace

class MediaOutputSavingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    void init() { removeConfigFolder(); }

    void savedUnderTheChosenName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("target");
        QTest::newRow("clip") << "clip" << "clip.mp4";
        QTest::newRow("clip.MP4") << "clip.MP4" << "clip.MP4";
        QTest::newRow("clip.mp4.mov") << "clip.mp4.mov" << "clip.mp4.mov.mp4";
    }

    void savedUnderTheChosenName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, target);
        const QString staged = stageRecording();
        const QByteArray original = bytesOf(staged);
        LoggedSettings settings;
        MediaOutputController media(&settings.store, &settings.log);
        QCOMPARE(media.pendingRecordings().size(), 1);
        TempDir destination;
        const QString folder = QString::fromStdString(destination.path().string());
        QVERIFY(media.saveRecording(staged, QUrl::fromLocalFile(folder + "/" + chosen)));
        QCOMPARE(media.status(), QStringLiteral("录制已保存：%1").arg(folder + "/" + target));
        QCOMPARE(bytesOf(folder + "/" + target), original);
        QVERIFY(!QFileInfo::exists(staged));
        QVERIFY(media.pendingRecordings().isEmpty());
        QCOMPARE(jq(".output.pending"), QStringLiteral("[]"));
    }

    // Every road to the staged file itself is refused, by file identity where the target exists;
    // another name in the staging folder is a different file.
    void theStagedFileIsNeverTheTarget_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the same path") << "same" << true;
        QTest::newRow("through \"..\"") << "dots" << true;
        QTest::newRow("a symbolic link to it") << "link" << true;
        QTest::newRow("a linked folder, name without extension") << "linked folder" << true;
        QTest::newRow("a hard link to it") << "hard link" << true;
        QTest::newRow("another name in the staging folder") << "other name" << false;
    }

    void theStagedFileIsNeverTheTarget()
    {
        QFETCH(QString, road);
        QFETCH(bool, refused);
        const QString staged = stageRecording();
        const QByteArray original = bytesOf(staged);
        const QString folder = QFileInfo(staged).absolutePath();
        TempDir elsewhere;
        const QString other = QString::fromStdString(elsewhere.path().string());
        QString target;
        if (road == "same") {
            target = staged;
        } else if (road == "dots") {
            target = folder + "/../" + QFileInfo(folder).fileName() + "/" + stagedName;
        } else if (road == "link") {
            target = other + "/clip.mp4";
            QVERIFY(QFile::link(staged, target));
        } else if (road == "linked folder") {
            QVERIFY(QFile::link(folder, other + "/staging"));
            target = other + "/staging/" + QFileInfo(stagedName).completeBaseName();
        } else if (road == "hard link") {
            target = other + "/clip.mp4";
            QCOMPARE(::link(staged.toLocal8Bit().constData(), target.toLocal8Bit().constData()), 0);
        } else {
            target = folder + "/keep.mp4";
        }
        LoggedSettings settings;
        MediaOutputController media(&settings.store, &settings.log);
        QCOMPARE(media.saveRecording(staged, QUrl::fromLocalFile(target)), !refused);
        if (refused) {
            QCOMPARE(media.status(), QStringLiteral("请选择暂存目录以外的保存位置"));
            QCOMPARE(bytesOf(staged), original);
            QCOMPARE(media.pendingRecordings().size(), 1);
        } else {
            QCOMPARE(bytesOf(target), original);
            QVERIFY(!QFileInfo::exists(staged));
            QVERIFY(media.pendingRecordings().isEmpty());
        }
    }

    void whatIsNotSavedSaysSoOrNothing_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("status");
        QTest::newRow("not a local file") << "remote" << QString();
        QTest::newRow("not pending") << "not pending" << QString();
        QTest::newRow("target folder missing") << "no folder" << QStringLiteral("无法打开录制或保存位置");
        QTest::newRow("staged file gone") << "staged gone" << QStringLiteral("无法打开录制或保存位置");
    }

    void whatIsNotSavedSaysSoOrNothing()
    {
        QFETCH(QString, case_);
        QFETCH(QString, status);
        const QString staged = stageRecording();
        LoggedSettings settings;
        MediaOutputController media(&settings.store, &settings.log);
        TempDir destination;
        const QString folder = QString::fromStdString(destination.path().string());
        QUrl url = QUrl::fromLocalFile(folder + "/clip.mp4");
        QString path = staged;
        if (case_ == "remote")
            url = QUrl(QStringLiteral("https://example.invalid/clip.mp4"));
        else if (case_ == "not pending")
            path = staged + ".other";
        else if (case_ == "no folder")
            url = QUrl::fromLocalFile(folder + "/missing/clip.mp4");
        else
            QFile::remove(staged);
        QVERIFY(!media.saveRecording(path, url));
        QCOMPARE(media.status(), status);
        QCOMPARE(media.pendingRecordings().size(), 1);
        QVERIFY(!QFileInfo::exists(folder + "/clip.mp4"));
    }

    // A file system too small for the copy: the target keeps what it held, the entry stays.
    void aFullFileSystemLeavesTheTargetUntouched()
    {
        if (!root())
            QSKIP("mounting a small tmpfs needs root (CI runs as root)");
        const QString staged = stageRecording(2 * 1048576);
        TempDir mountPoint;
        const QString folder = QString::fromStdString(mountPoint.path().string());
        QCOMPARE(runProgram("mount", {"-t", "tmpfs", "-o", "size=1m", "tavrin-small", folder}), 0);
        const QString target = folder + "/clip.mp4";
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the previous clip");
        }
        LoggedSettings settings;
        MediaOutputController media(&settings.store, &settings.log);
        const bool saved = media.saveRecording(staged, QUrl::fromLocalFile(target));
        const QByteArray left = bytesOf(target);
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(runProgram("umount", {folder}), 0);
        QVERIFY(!saved);
        QVERIFY2(media.status().startsWith(QStringLiteral("录制保存失败")), qPrintable(media.status()));
        QCOMPARE(left, QByteArray("the previous clip"));
        QCOMPARE(files, QStringList{"clip.mp4"});
        QVERIFY(QFileInfo::exists(staged));
        QCOMPARE(media.pendingRecordings().size(), 1);
    }

    // Saved, but the staged file cannot go: the entry stays and the save is still reported.
    void anUndeletableStagedFileStaysListed()
    {
        if (!root())
            QSKIP("a read-only bind mount needs root (CI runs as root)");
        const QString staged = stageRecording();
        const QString folder = QFileInfo(staged).absolutePath();
        QCOMPARE(runProgram("mount", {"--bind", folder, folder}), 0);
        QCOMPARE(runProgram("mount", {"-o", "remount,bind,ro", folder}), 0);
        LoggedSettings settings;
        MediaOutputController media(&settings.store, &settings.log);
        TempDir destination;
        const QString target = QString::fromStdString((destination / "clip.mp4").string());
        const bool saved = media.saveRecording(staged, QUrl::fromLocalFile(target));
        QCOMPARE(runProgram("umount", {folder}), 0);
        QVERIFY(saved);
        QCOMPARE(media.status(), QStringLiteral("录制已保存：%1").arg(target));
        const QStringList logged = settings.logged(QStringLiteral("录制输出"));
        QCOMPARE(logged, (QStringList{QStringLiteral("文件正在使用，无法删除暂存录制"), QStringLiteral("录制已保存：%1").arg(target)}));
        QCOMPARE(media.pendingRecordings().size(), 1);
        QCOMPARE(bytesOf(target), bytesOf(staged));
    }

    void discarding()
    {
        const QString staged = stageRecording(100);
        LoggedSettings settings;
        MediaOutputController media(&settings.store, &settings.log);
        media.discardRecording(staged + "x");
        QCOMPARE(media.pendingRecordings().size(), 1);
        media.discardRecording(staged);
        QVERIFY(!QFileInfo::exists(staged));
        QVERIFY(media.pendingRecordings().isEmpty());
        QVERIFY(media.status().isEmpty());
        QCOMPARE(jq(".output.pending"), QStringLiteral("[]"));

        // Already deleted by someone else: only the entry goes.
        const QString again = stageRecording(100);
        MediaOutputController later(&settings.store, &settings.log);
        QFile::remove(again);
        later.discardRecording(again);
        QVERIFY(later.pendingRecordings().isEmpty());
        QVERIFY(later.status().isEmpty());
    }

    void theSaveDialogsAnswers_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("status");
        using Outcome = RecordingSaveDialog::Outcome;
        QTest::newRow("chosen") << int(Outcome::Chosen) << "saved";
        QTest::newRow("cancelled") << int(Outcome::Cancelled) << QString();
        QTest::newRow("not a local file") << int(Outcome::NotLocal) << QString();
        QTest::newRow("no dialog") << int(Outcome::Unavailable) << QStringLiteral("无法创建录制保存窗口");
        QTest::newRow("not shown") << int(Outcome::Failed) << QStringLiteral("无法打开录制保存窗口");
    }

    void theSaveDialogsAnswers()
    {
        QFETCH(int, outcome);
        QFETCH(QString, status);
        const QString staged = stageRecording(1000);
        LoggedSettings settings;
        MediaOutputController media(&settings.store, &settings.log);
        TempDir destination;
        AnsweringDialog dialog;
        dialog.answer.outcome = RecordingSaveDialog::Outcome(outcome);
        dialog.answer.path = QString::fromStdString((destination / "clip").string());
        media.setSaveDialog(&dialog);

        media.chooseSaveRecording(staged + "x");
        QCOMPARE(media.status(), QStringLiteral("未找到待保存录制"));
        QVERIFY(dialog.askedTitle.isEmpty());

        media.chooseSaveRecording(staged);
        QCOMPARE(dialog.askedTitle, QStringLiteral("保存录制"));
        QCOMPARE(dialog.askedName, stagedName);
        if (status == "saved")
            QCOMPARE(media.status(), QStringLiteral("录制已保存：%1").arg(dialog.answer.path + ".mp4"));
        else if (status.isEmpty())
            QCOMPARE(media.status(), QStringLiteral("未找到待保存录制"));
        else
            QCOMPARE(media.status(), status);
    }
};

QTEST_MAIN(MediaOutputSavingTest)
#include "MediaOutputSavingTest.moc"
