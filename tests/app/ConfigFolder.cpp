#include "ConfigFolder.h"

#include "support/ChildProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    const std::optional<std::filesystem::path> path = findProgram(program.toStdString());
    if (!path)
        return -1;
    std::vector<std::string> argv{path->string()};
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    const ChildResult result = runChildProgram(argv);
    if (output)
        *output = QByteArray::fromStdString(result.output);
    return result.exitCode;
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
