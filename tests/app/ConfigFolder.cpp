#include "ConfigFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tavrin::test {

void useWorkbenchApplicationNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrin_iPhone"));
}

QString configFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("config.json"));
}

void removeConfigFolder()
{
    QDir(QFileInfo(configFilePath()).absolutePath()).removeRecursively();
}

void writeConfigFile(const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(configFilePath()).absolutePath());
    QFile file(configFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray readConfigFile()
{
    QFile file(configFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool configFileExists()
{
    return QFileInfo::exists(configFilePath());
}

int runProgram(const QString& program, const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitCode();
}

QString jq(const QString& filter)
{
    QByteArray output;
    if (runProgram(QStringLiteral("jq"), {QStringLiteral("-c"), filter, configFilePath()}, &output) != 0)
        return QStringLiteral("<jq failed>");
    return QString::fromUtf8(output).trimmed();
}

bool sameBytes(const QString& first, const QString& second)
{
    return runProgram(QStringLiteral("cmp"), {QStringLiteral("-s"), first, second}) == 0;
}

} // namespace tavrin::test
