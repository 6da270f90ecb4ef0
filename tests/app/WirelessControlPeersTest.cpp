// The peers of the wireless host as the binding finds them, compared with what `ss` (iproute2)
// reports for the same process. Runs in a private network namespace so the AirPlay ports are free.
#include "devices/MirrorCoreBridge.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "support/ChildProgram.h"
#include "support/LineReader.h"
#include "support/LoopbackTcpClient.h"
#include "support/PrivateLoopbackNetwork.h"
#include "support/ProcessReaper.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTest>


#include <memory>
#include <vector>

using namespace tavrin::test;

namespace {

// The rule of the binding applied to what `ss -tnpH` lists for the process.
QSet<QString> peersFromSs(qint64 pid)
{
    const auto ss = findProgram("ss");
    if (!ss)
        return {QStringLiteral("<no ss>")};
    const ChildResult result = runChildProgram({ss->string(), "-tnpH", "state", "established"});
    QSet<QString> all;
    QSet<QString> airPlay;
    const QString owner = QStringLiteral("pid=%1,").arg(pid);
    for (const QString& line : QString::fromStdString(result.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.contains(owner))
            continue;
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        // Recv-Q Send-Q Local Peer Process (the state column is left out when filtering by state)
        if (fields.size() < 5)
            continue;
        const QString local = fields[2];
        QString peer = fields[3].left(fields[3].lastIndexOf(QLatin1Char(':')));
        peer.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        if (peer.startsWith(QStringLiteral("::ffff:")))
            peer = peer.mid(7);
        all.insert(peer);
        if (local.endsWith(QStringLiteral(":5001")) || local.endsWith(QStringLiteral(":7001")))
            airPlay.insert(peer);
    }
    return all == airPlay ? all : QSet<QString>();
}

} // namespace

class WirelessControlPeersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!hasPrivateLoopbackNetwork())
            QSKIP("needs a private network namespace (root) for the fixed AirPlay ports");
        platform::env::unset("TAVRIN_RUNTIME_DIR");
        bridge = std::make_unique<MirrorCoreBridge>();
    }

    void cleanup() { stopHost(); }

    void withoutAHostThereAreNoPeers() { QVERIFY(bridge->wirelessControlPeers().isEmpty()); }

    void phonesOnTheAirPlayPortsAreThePeersOverIpv4AndMappedIpv6()
    {
        startHost({"v4:5001", "v6:7001", "v4:8080"});
        std::vector<std::unique_ptr<LoopbackTcpClient>> clients;
        clients.push_back(std::make_unique<LoopbackTcpClient>("127.0.0.2", 5001));
        clients.push_back(std::make_unique<LoopbackTcpClient>("127.0.0.3", 7001)); // reaches the host as ::ffff:127.0.0.3
        clients.push_back(std::make_unique<LoopbackTcpClient>("127.0.0.2", 8080)); // the same phone on another port
        clients.push_back(std::make_unique<LoopbackTcpClient>(nullptr, 7001, true));
        for (const auto& client : clients)
            QVERIFY(client->connected());
        QVERIFY(waitForAccepted(4));
        const QSet<QString> expected{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("::1")};
        QCOMPARE(bridge->wirelessControlPeers(), expected);
        QCOMPARE(peersFromSs(host->pid()), expected);
    }

    void aControllerOnlyOnAnotherPortEmptiesTheSet()
    {
        startHost({"v4:5001", "v6:7001", "v4:8080"});
        LoopbackTcpClient phone("127.0.0.2", 5001);
        LoopbackTcpClient controller("127.0.0.4", 8080);
        QVERIFY(phone.connected() && controller.connected());
        QVERIFY(waitForAccepted(2));
        QVERIFY(bridge->wirelessControlPeers().isEmpty());
        QVERIFY(peersFromSs(host->pid()).isEmpty());
    }

private:
    void startHost(const QStringList& ports)
    {
        platform::process::LaunchOptions options;
        options.program = TAVRIN_WIRELESS_HOST_DOUBLE;
        for (const QString& port : ports)
            options.arguments.push_back(port.toStdString());
        options.input = platform::process::Stream::Pipe;
        options.output = platform::process::Stream::Pipe;
        host = platform::process::spawn(options);
        lines = std::make_unique<LineReader>(host->outputHandle());
        const auto first = lines->next(std::chrono::seconds(5));
        QVERIFY2(first.has_value(), "the host double's \"listening\" line within 5 s");
        QCOMPARE(QByteArray::fromStdString(*first).trimmed(), QByteArray("listening"));
        accepted = 0;
    }

    bool waitForAccepted(int count)
    {
        while (accepted < count) {
            const auto line = lines->next(std::chrono::seconds(5));
            if (!line) {
                qWarning("the host double announced %d of %d accepted connections within 5 s", accepted, count);
                return false;
            }
            if (QByteArray::fromStdString(*line).trimmed() == "accepted")
                ++accepted;
        }
        return true;
    }

    void stopHost()
    {
        // The double ends when its input does.
        endChild(host.get(), Ask::CloseInput);
        lines.reset();
        host.reset();
    }

    std::unique_ptr<MirrorCoreBridge> bridge;
    std::unique_ptr<platform::process::Process> host;
    std::unique_ptr<LineReader> lines;
    int accepted = 0;
};

int main(int argc, char** argv)
{
    // Before any thread exists: the namespace is per thread at creation.
    tavrin::test::enterPrivateLoopbackNetwork();
    QCoreApplication app(argc, argv);
    WirelessControlPeersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WirelessControlPeersTest.moc"
