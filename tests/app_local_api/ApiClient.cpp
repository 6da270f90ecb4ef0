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

SpunRun runSpinning(const QString& program, const QStringList& arguments, int limitMs)
{
    platform::process::LaunchOptions options;
    options.program = platform::paths::findExecutable(program.toStdString());
    for (const QString& argument : arguments)
        options.arguments.push_back(argument.toStdString());
    options.output = platform::process::Stream::Pipe;
    options.error = platform::process::Stream::Null;
    options.nonBlockingPipes = true;
    auto child = platform::process::spawn(options);
    SpunRun run;
    const auto drain = [&] {
        char buffer[4096];
        long got = 0;
        while ((got = child->read(buffer, sizeof buffer)) > 0)
            run.output.append(buffer, got);
    };
    QElapsedTimer waited;
    waited.start();
    while (!run.ended && waited.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        drain();
        run.ended = child->wait(std::chrono::milliseconds(0)).outcome != platform::process::WaitResult::Outcome::TimedOut;
    }
    drain();
    if (!run.ended)
        endChild(child.get());
    return run;
}

HttpAnswer curl(const QStringList& arguments)
{
    TempDir folder;
    const QString out = QString::fromStdString((folder / "answer").string());
    const SpunRun run = runSpinning(QStringLiteral("curl"),
                                    QStringList{"-s", "-i", "--max-time", "8", "-o", out} + arguments, 10000);
    QFile file(out);
    HttpAnswer answer = parseAnswer(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    answer.finished = run.ended;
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
