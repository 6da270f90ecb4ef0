#include "shell/LogController.h"

#include "shell/CoreLogSink.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Only the end of the log is shown, however large the file grows.
constexpr qint64 tailBytes = 98304;

const QRegularExpression& coreLinePattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}) \[tid=[^]]*\] \[seq=[^]]*\] )"
        R"(\[level=([^]]*)\] \[category=([^]]*)\] \[session=[^]]*\])"));
    return pattern;
}

QString recordLine(const QString& category, const QString& message)
{
    QString line = category + QStringLiteral(": ") + message;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QByteArray readTail(QFile& file)
{
    const qint64 size = file.size();
    const bool cut = size > tailBytes;
    if (cut)
        file.seek(size - tailBytes);
    QByteArray bytes = file.readAll();
    if (cut && !bytes.isEmpty()) {
        // The seek landed inside a line; it is not shown.
        const qsizetype lineEnd = bytes.indexOf('\n');
        if (lineEnd >= 0)
            bytes.remove(0, lineEnd + 1);
    }
    return bytes;
}

// The core's refresh of the device list writes these after every pass; they would drown the rest.
bool isDeviceRefreshRecord(const QString& level, const QString& category, QStringView rest)
{
    return level == QLatin1String("INFO") && category == QLatin1String("devices")
        && rest.startsWith(QLatin1String(" event=refresh "));
}

QString prepareForView(const QString& text)
{
    const QRegularExpression& pattern = coreLinePattern();
    QStringList kept;
    for (const QString& piece : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = pattern.match(piece);
        if (!match.hasMatch()) {
            kept.append(piece);
            continue;
        }
        const QString level = match.captured(2);
        const QString category = match.captured(3);
        const QStringView rest = QStringView(piece).mid(match.capturedEnd(0));
        if (isDeviceRefreshRecord(level, category, rest))
            continue;
        kept.append(match.captured(1) + QStringLiteral(" [") + level + QStringLiteral("][") + category
                    + QStringLiteral("]") + rest.toString());
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace

LogController::LogController(const QString& logPath, QObject* parent)
    : QObject(parent)
    , filePath_(QDir::toNativeSeparators(logPath))
{
    QDir().mkpath(QFileInfo(logPath).absolutePath());
}

void LogController::setCore(CoreLogSink* core)
{
    core_ = core;
}

void LogController::record(const QString& category, const QString& message)
{
    if (message.trimmed().isEmpty())
        return;
    const QString line = recordLine(category, message);
    lastTakenByCore_ = core_ && core_->logMessage(line);
    if (!lastTakenByCore_)
        appendLine(line);
}

void LogController::recordToFile(const QString& category, const QString& message)
{
    if (message.trimmed().isEmpty())
        return;
    appendLine(recordLine(category, message));
}

void LogController::appendLine(const QString& line)
{
    QFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString stamped = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        + QStringLiteral(" [app] ") + line + QLatin1Char('\n');
    file.write(stamped.toUtf8());
}

void LogController::refresh()
{
    QString prepared;
    QFile file(filePath_);
    if (file.open(QIODevice::ReadOnly))
        prepared = prepareForView(QString::fromUtf8(readTail(file)));
    else
        prepared = QStringLiteral("日志文件尚未生成。");
    if (prepared == text_)
        return;
    text_ = prepared;
    emit textChanged();
}

void LogController::copyPath() const
{
    // Without a GUI application (a console run) there is no clipboard to put it on.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::clipboard()->setText(filePath_, QClipboard::Clipboard);
}
