#include "shell/CoreLogSink.h"
#include "shell/LogController.h"

#include "log/DiagnosticLog.h"
#include "platform/environment.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

class RecordingCore : public CoreLogSink {
public:
    explicit RecordingCore(bool accepts)
        : accepts_(accepts)
    {
    }
    bool logMessage(const QString& text) override
    {
        lines.append(text);
        return accepts_;
    }
    QStringList lines;

private:
    bool accepts_;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

const QByteArray coreWarnLine =
    "2026-01-02 03:04:05.678 [tid=9f3a] [seq=12] [level=WARN] [category=usb] [session=s-1] "
    "usb_backend_attempt backend=libusb result=-4";
const QString shownWarnLine =
    QStringLiteral("2026-01-02 03:04:05.678 [WARN][usb] usb_backend_attempt backend=libusb result=-4");

// A log of exactly `size` bytes whose first line is `firstLine`, padded with short lines.
QByteArray generatedLog(const QByteArray& firstLine, qsizetype size)
{
    QByteArray bytes = firstLine + '\n';
    const QByteArray tail = "LAST LINE\n";
    int n = 0;
    while (bytes.size() + tail.size() < size) {
        QByteArray line = "filler line " + QByteArray::number(n++) + '\n';
        const qsizetype room = size - tail.size() - bytes.size();
        if (line.size() > room)
            line = QByteArray(room - 1, '.') + '\n';
        bytes += line;
    }
    return bytes + tail;
}

} // namespace

class LogControllerTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(folder_.isValid());
        logPath_ = folder_.filePath(QStringLiteral("logs/capture.txt"));
        QFile::remove(logPath_);
    }

    void constructorCreatesTheLogFolder()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("a/b/logs/capture.txt"));
        LogController logs(path);
        QVERIFY(QDir(root.filePath(QStringLiteral("a/b/logs"))).exists());
        QCOMPARE(logs.filePath(), QDir::toNativeSeparators(path));
    }

    void recordWithoutCoreAppendsAnAppLine()
    {
        LogController logs(logPath_);
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        logs.record(QStringLiteral("退出诊断"), QStringLiteral("event=shutdown_begin"));
        const QString line = QString::fromUtf8(readAll(logPath_));
        static const QRegularExpression form(
            QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[app\] 退出诊断: event=shutdown_begin\n$)"));
        const QRegularExpressionMatch match = form.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const QDateTime stamp =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QVERIFY(stamp >= before && stamp <= QDateTime::currentDateTime());
        logs.refresh();
        QCOMPARE(logs.text(), line);
    }

    void recordLines_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("carriage return and line feed") << "first\r\nsecond" << "设备: first  second";
        QTest::newRow("not trimmed") << "  padded  " << "设备:   padded  ";
        QTest::newRow("lone line feed") << "a\nb" << "设备: a b";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("white space only") << " \t\r\n " << "";
    }

    void recordLines()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        RecordingCore core(true);
        LogController logs(logPath_);
        logs.setCore(&core);
        logs.record(QStringLiteral("设备"), message);
        QCOMPARE(core.lines, expected.isEmpty() ? QStringList() : QStringList{expected});
        QVERIFY(!QFile::exists(logPath_));
    }

    void coreThatRefusesLeavesTheRecordToTheController()
    {
        RecordingCore core(false);
        LogController logs(logPath_);
        logs.setCore(&core);
        logs.record(QStringLiteral("自动连接 001"), QStringLiteral("event=start"));
        QCOMPARE(core.lines, QStringList{QStringLiteral("自动连接 001: event=start")});
        QVERIFY(QString::fromUtf8(readAll(logPath_)).endsWith(QStringLiteral(" [app] 自动连接 001: event=start\n")));
    }

    void recordToFileBypassesTheCore()
    {
        RecordingCore core(true);
        LogController logs(logPath_);
        logs.setCore(&core);
        logs.recordToFile(QStringLiteral("退出诊断"), QStringLiteral("event=shutdown_forced step= elapsed_ms=0"));
        QVERIFY(core.lines.isEmpty());
        QVERIFY(QString::fromUtf8(readAll(logPath_))
                    .endsWith(QStringLiteral(" [app] 退出诊断: event=shutdown_forced step= elapsed_ms=0\n")));
    }

    void unwritableLogDropsTheRecordSilently()
    {
        QDir().mkpath(logPath_);
        LogController logs(logPath_);
        logs.record(QStringLiteral("设备"), QStringLiteral("event=x"));
        QVERIFY(QFileInfo(logPath_).isDir());
        logs.refresh();
        QCOMPARE(logs.text(), QStringLiteral("日志文件尚未生成。"));
        QDir(logPath_).removeRecursively();
    }

    void missingLogFile()
    {
        LogController logs(logPath_);
        QSignalSpy changed(&logs, &LogController::textChanged);
        logs.refresh();
        logs.refresh();
        QCOMPARE(logs.text(), QStringLiteral("日志文件尚未生成。"));
        QCOMPARE(changed.count(), 1);
    }

    void tailOfTheLog_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("firstLineShown");
        QTest::newRow("exactly 96 KiB") << qsizetype(98304) << true;
        QTest::newRow("one byte more") << qsizetype(98305) << false;
        QTest::newRow("much larger") << qsizetype(300000) << false;
    }

    void tailOfTheLog()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, firstLineShown);
        const QByteArray bytes = generatedLog("FIRST LINE", size);
        QCOMPARE(bytes.size(), size);
        writeAll(logPath_, bytes);
        LogController logs(logPath_);
        logs.refresh();
        QCOMPARE(logs.text().startsWith(QStringLiteral("FIRST LINE\n")), firstLineShown);
        QVERIFY(logs.text().endsWith(QStringLiteral("LAST LINE\n")));
        if (!firstLineShown)
            QVERIFY(!logs.text().contains(QStringLiteral("FIRST")));
        const QString shownStart = QString::fromUtf8(bytes.right(98304));
        const QString expected = firstLineShown ? shownStart : shownStart.mid(shownStart.indexOf(QLatin1Char('\n')) + 1);
        QCOMPARE(logs.text(), expected);
    }

    void cutWithoutLineFeedKeepsEverything()
    {
        writeAll(logPath_, QByteArray(98400, 'x'));
        LogController logs(logPath_);
        logs.refresh();
        QCOMPARE(logs.text().size(), 98304);
    }

    void coreLinesAreShortenedAndRefreshRecordsHidden_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("shown");
        const QByteArray prefix = "2026-01-02 03:04:05.678 [tid=1] [seq=2] ";
        QTest::newRow("warn usb") << coreWarnLine << shownWarnLine;
        QTest::newRow("device refresh hidden")
            << prefix + "[level=INFO] [category=devices] [session=x] event=refresh count=3" << QString();
        QTest::newRow("refresh at warn shown")
            << prefix + "[level=WARN] [category=devices] [session=x] event=refresh count=3"
            << "2026-01-02 03:04:05.678 [WARN][devices] event=refresh count=3";
        QTest::newRow("refresh under another category shown")
            << prefix + "[level=INFO] [category=usb] [session=x] event=refresh count=3"
            << "2026-01-02 03:04:05.678 [INFO][usb] event=refresh count=3";
        QTest::newRow("refresh followed by no space shown")
            << prefix + "[level=INFO] [category=devices] [session=x] event=refresh_done"
            << "2026-01-02 03:04:05.678 [INFO][devices] event=refresh_done";
        QTest::newRow("refresh at the very end shown")
            << prefix + "[level=INFO] [category=devices] [session=x] event=refresh"
            << "2026-01-02 03:04:05.678 [INFO][devices] event=refresh";
        QTest::newRow("app line unchanged") << QByteArray("2026-01-02 03:04:05.678 [app] 设备: x")
                                            << QStringLiteral("2026-01-02 03:04:05.678 [app] 设备: x");
        QTest::newRow("prefix not at line start unchanged") << " " + coreWarnLine << QString::fromUtf8(" " + coreWarnLine);
    }

    void coreLinesAreShortenedAndRefreshRecordsHidden()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, shown);
        writeAll(logPath_, "before\n" + line + "\nafter\n");
        LogController logs(logPath_);
        logs.refresh();
        const QString expected = shown.isNull() ? QStringLiteral("before\nafter\n")
                                                : QStringLiteral("before\n") + shown + QStringLiteral("\nafter\n");
        QCOMPARE(logs.text(), expected);
    }

    void unchangedFileSignalsOnce()
    {
        writeAll(logPath_, coreWarnLine + '\n');
        LogController logs(logPath_);
        QSignalSpy changed(&logs, &LogController::textChanged);
        logs.refresh();
        logs.refresh();
        QCOMPARE(changed.count(), 1);
        logs.record(QStringLiteral("设备"), QStringLiteral("more"));
        logs.refresh();
        QCOMPARE(changed.count(), 2);
    }

    void readsTheLogTheCoreWrites()
    {
        const QString path = folder_.filePath(QStringLiteral("core.log"));
        platform::env::set("TAVRIN_LOG_FILE", path.toStdString());
        diagnostics::logWithLevel(diagnostics::Warn, "usb", "usb_backend_attempt backend=libusb result=-4");
        diagnostics::logWithLevel(diagnostics::Info, "devices", "event=refresh count=2 wireless=0");
        diagnostics::logWithLevel(diagnostics::Info, "devices", "event=refresh_failed code=-2");
        diagnostics::writeShutdownFooter();
        LogController logs(path);
        logs.refresh();
        static const QRegularExpression shortened(QStringLiteral(
            R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[WARN\]\[usb\] usb_backend_attempt backend=libusb result=-4$)"),
            QRegularExpression::MultilineOption);
        QVERIFY2(shortened.match(logs.text()).hasMatch(), qPrintable(logs.text()));
        QVERIFY(logs.text().contains(QStringLiteral("[INFO][devices] event=refresh_failed code=-2")));
        QVERIFY(!logs.text().contains(QStringLiteral("event=refresh count=2")));
        QVERIFY(!logs.text().contains(QStringLiteral("[tid=")));
    }

    void copyPathPutsThePathOnTheClipboard()
    {
        LogController logs(logPath_);
        logs.copyPath();
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), logs.filePath());
    }

private:
    QTemporaryDir folder_;
    QString logPath_;
};

QTEST_MAIN(LogControllerTest)
#include "LogControllerTest.moc"
