// A web page cannot use the API, even one whose script knows the key and a valid lease: headless
// Chromium loads a page from python's http.server on another loopback port whose script taps
// through fetch (with the headers, which makes a preflight; and as a simple no-cors request) and
// through a form POST. The browser's own network log shows every answer from the API as 401, and
// the control double sees no touch.
#include "ApiBench.h"
#include "ConfigFolder.h"

#include "platform/paths.h"
#include "platform/process.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <QFile>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <fstream>

using namespace tavrin::test;

class BrowserOriginTest : public QObject {
    Q_OBJECT

private slots:
    void pageRequestsAreRefused()
    {
        if (platform::paths::findExecutable("chromium").empty())
            QSKIP("chromium is not installed (scripts/packages.txt)");
        useWorkbenchApplicationNames();
        removeConfigFolder();
        ApiBench bench;
        bench.api->setControlAllowed(true);
        const QString token = QJsonDocument::fromJson(bench.post(QStringLiteral("/v1/devices/001/lease"), "{}").body)
                                  .object().value(QStringLiteral("token")).toString();
        QVERIFY(!token.isEmpty());

        TempDir site;
        const QString api = bench.url(QStringLiteral("/v1/devices/001/tap"));
        std::ofstream(site / "index.html")
            << "<!doctype html><html><body><p id=r>running</p>"
            << "<iframe name=sink></iframe>"
            << "<form id=f method=POST enctype=text/plain target=sink action='" << api.toStdString() << "'>"
            << "<input name='{\"x\":0.5,\"y\":0.5,\"p\":\"' value='\"}'></form><script>\n"
            << "const headers = {'Authorization': 'Bearer " << bench.api->apiKeyHint().toStdString()
            << "', 'X-Control-Lease': '" << token.toStdString() << "', 'Content-Type': 'application/json'};\n"
            << "const body = JSON.stringify({x: 0.5, y: 0.5});\n"
            << "const outcome = [];\n"
            << "fetch('" << api.toStdString() << "', {method: 'POST', headers, body})"
            << ".then(r => outcome.push('fetch ' + r.status), e => outcome.push('fetch refused'))\n"
            << ".then(() => fetch('" << api.toStdString() << "', {method: 'POST', mode: 'no-cors', body}))"
            << ".then(r => outcome.push('no-cors ' + r.type), e => outcome.push('no-cors refused'))\n"
            << ".then(() => { document.getElementById('f').submit(); "
            << "setTimeout(() => { document.getElementById('r').textContent = 'done ' + outcome.join(','); }, 1500); });\n"
            << "</script></body></html>\n";
        const quint16 pagePort = freeLoopbackPort();
        platform::process::LaunchOptions server;
        server.program = "/usr/bin/python3";
        server.arguments = {"-m", "http.server", std::to_string(pagePort), "--bind", "127.0.0.1", "--directory",
                            site.path().string()};
        server.output = platform::process::Stream::Null;
        server.error = platform::process::Stream::Null;
        auto pages = platform::process::spawn(server);
        QElapsedTimer waited;
        waited.start();
        while (rawExchange(pagePort, "GET / HTTP/1.0\r\n\r\n", 1000).code != 200 && waited.elapsed() < 10000)
            QTest::qWait(100);

        TempDir profile;
        const QString netLog = QString::fromStdString((profile / "net.json").string());
        const SpunRun browser = runSpinning(
            QStringLiteral("chromium"),
            {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--user-data-dir=" + QString::fromStdString((profile / "data").string()), "--log-net-log=" + netLog,
             "--net-log-capture-mode=IncludeSensitive", "--virtual-time-budget=8000", "--dump-dom",
             QStringLiteral("http://127.0.0.1:%1/index.html").arg(pagePort)},
            60000);
        endChild(pages.get());
        QVERIFY2(browser.ended, "chromium did not end within 60 s");
        QVERIFY2(browser.output.contains("done "), browser.output.constData());
        QVERIFY2(browser.output.contains("fetch refused"), browser.output.constData());

        QFile log(netLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray events = log.readAll();
        const QRegularExpression answers(QStringLiteral("HTTP/1\\.1 (\\d{3}) [A-Za-z ]+\",\"Content-Type: application/json\""));
        QStringList codes;
        for (auto match = answers.globalMatch(QString::fromUtf8(events)); match.hasNext();)
            codes << match.next().captured(1);
        qInfo("page: %s; API answers seen by the browser: %s",
              qPrintable(QRegularExpression(QStringLiteral("done [^<]*")).match(QString::fromUtf8(browser.output)).captured(0)),
              qPrintable(codes.join(QLatin1Char(' '))));
        QVERIFY2(codes.size() >= 3, qPrintable(codes.join(QLatin1Char(' '))));
        QCOMPARE(codes.filter(QStringLiteral("401")).size(), codes.size());
        QVERIFY(bench.doubles.touches().isEmpty());
    }
};

QTEST_GUILESS_MAIN(BrowserOriginTest)
#include "BrowserOriginTest.moc"
