#include "ApiClient.h"

#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include "platform/paths.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace tavrin::test {

HttpAnswer parseAnswer(const QByteArray& raw)
{
    HttpAnswer answer;
    answer.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    answer.head = end < 0 ? raw : raw.first(end);
    answer.body = end < 0 ? QByteArray() : raw.sliced(end + 4);
    const QList<QByteArray> status = answer.head.split('\n').value(0).split(' ');
    answer.code = status.value(1).toInt();
    return answer;
}

HttpAnswer curl(const QStringList& arguments)
{
    TempDir folder;
    const std::filesystem::path out = folder / "answer";
    platform::process::LaunchOptions options;
    options.program = platform::paths::findExecutable("curl");
    options.arguments = {"-s", "-i", "--max-time", "8", "-o", out.string()};
    for (const QString& argument : arguments)
        options.arguments.push_back(argument.toStdString());
    options.output = platform::process::Stream::Null;
    options.error = platform::process::Stream::Null;
    auto child = platform::process::spawn(options);
    QElapsedTimer waited;
    waited.start();
    bool ended = false;
    while (!ended && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ended = child->wait(std::chrono::milliseconds(0)).outcome != platform::process::WaitResult::Outcome::TimedOut;
    }
    if (!ended)
        endChild(child.get());
    QFile file(QString::fromStdString(out.string()));
    HttpAnswer answer = parseAnswer(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    answer.finished = ended;
    return answer;
}

HttpAnswer rawExchange(quint16 port, const QByteArray& bytes, int limitMs)
{
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(bytes); });
    QElapsedTimer waited;
    waited.start();
    while (!closed && waited.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    received += socket.readAll();
    HttpAnswer answer = parseAnswer(received);
    answer.finished = closed;
    return answer;
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace tavrin::test
