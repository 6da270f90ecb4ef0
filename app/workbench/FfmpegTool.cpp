#include "workbench/FfmpegTool.h"

#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

namespace ffmpeg {

QString findTool(const QString& programFolder)
{
    const QString bundled = QDir(programFolder).filePath(QStringLiteral("tools/ffmpeg/ffmpeg"));
    if (!programFolder.isEmpty() && QFileInfo::exists(bundled))
        return bundled;
    return QString::fromStdString(platform::paths::findExecutable("ffmpeg").string());
}

platform::process::LaunchOptions launchOptions(const QString& program, const QStringList& arguments)
{
    platform::process::LaunchOptions options;
    options.program = program.toStdString();
    for (const QString& argument : arguments)
        options.arguments.push_back(argument.toStdString());
    options.input = platform::process::Stream::Pipe;
    options.output = platform::process::Stream::Null;
    options.error = platform::process::Stream::Pipe;
    options.inputPipeSize = InputPipeBytes;
    return options;
}

QString errorText(const QByteArray& errorTail, int characters)
{
    qsizetype first = 0;
    // UTF-8 continuation bytes (10xxxxxx) at the start belong to a character cut off before it.
    while (first < errorTail.size() && first < 3 && (static_cast<unsigned char>(errorTail[first]) & 0xC0) == 0x80)
        ++first;
    const QString text = QString::fromUtf8(errorTail.constData() + first, errorTail.size() - first);
    qsizetype start = text.size();
    for (int taken = 0; start > 0 && taken < characters; ++taken) {
        --start;
        if (start > 0 && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
            --start;
    }
    return text.mid(start);
}

} // namespace ffmpeg
