#pragma once
// The per-user configuration folder of the tests (below the XDG folders that CTest gives each
// suite), and independent readers of the saved file.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tavrin::test {

// Sets the organisation and application names the workbench runs under.
void useWorkbenchApplicationNames();
QString configFilePath();
// Removes the configuration folder with everything in it.
void removeConfigFolder();
void writeConfigFile(const QByteArray& bytes);
QByteArray readConfigFile();
bool configFileExists();
// The answer of `jq -c <filter>` over the configuration file, trimmed.
QString jq(const QString& filter);
// True when `cmp` finds the two files byte-identical.
bool sameBytes(const QString& first, const QString& second);
// Runs a program (a path, or a name looked up on PATH) and returns its exit code (-1 when it could
// not run); `output` receives what it printed on standard output and standard error.
int runProgram(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

} // namespace tavrin::test
