// The server as scripts meet it: curl against the common checks and the exact answer head, raw
// bytes for what curl never sends, the connection limit, the settings and their statuses, and
// the key (made once, protected, migrated, never logged, a new one when nothing could be saved).
#include "ApiBench.h"
#include "ConfigFolder.h"

#include "platform/data_protection.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <sys/stat.h>

using namespace tavrin::test;

class LocalApiServerTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        useWorkbenchApplicationNames();
        removeConfigFolder();
        QFile::remove(QString::fromStdString(platform::data_protection::defaultKeyFile().string()));
    }

    void answerHeadIsExact()
    {
        ApiBench bench;
        QVERIFY(bench.api->running());
        const HttpAnswer answer = bench.get(QStringLiteral("/v1/status"));
        QVERIFY2(answer.finished, "curl did not end within its limit");
        QCOMPARE(answer.head, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 36\r\n"
                                         "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"));
        QCOMPARE(answer.body, QByteArray("{\"leaseActive\":false,\"running\":true}"));
    }

    void commonChecks_data()
    {
        QTest::addColumn<QStringList>("arguments"); // curl arguments before the URL
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        const QByteArray keyRequired = "{\"error\":\"Bearer API key required\"}";
        QTest::newRow("no key") << QStringList() << "/v1/status" << false << 401 << keyRequired;
        QTest::newRow("scheme in lower case") << QStringList{"-H", "Authorization: bearer KEY"} << "/v1/status" << false << 401 << keyRequired;
        QTest::newRow("wrong key") << QStringList{"-H", "Authorization: Bearer 00"} << "/v1/status" << false << 401 << keyRequired;
        QTest::newRow("header name in capitals") << QStringList{"-H", "AUTHORIZATION: Bearer KEY"} << "/v1/status" << false << 200
                                                 << QByteArray("{\"leaseActive\":false,\"running\":true}");
        QTest::newRow("origin null with the key") << QStringList{"-H", "Origin: null"} << "/v1/status" << true << 401 << keyRequired;
        QTest::newRow("path fully decoded") << QStringList() << "/v1/%73tatus?x=1#f" << true << 200
                                            << QByteArray("{\"leaseActive\":false,\"running\":true}");
        QTest::newRow("POST empty body") << QStringList{"-X", "POST"} << "/v1/devices/001/lease" << true << 400
                                         << QByteArray("{\"error\":\"JSON object required\"}");
        QTest::newRow("POST array") << QStringList{"--data-binary", "[]"} << "/v1/devices/001/lease" << true << 400
                                    << QByteArray("{\"error\":\"JSON object required\"}");
        QTest::newRow("POST {} passes to routing") << QStringList{"--data-binary", "{}"} << "/v1/devices/001/lease" << true << 403
                                                   << QByteArray("{\"error\":\"control permission disabled\"}");
        QTest::newRow("content length -1") << QStringList{"-H", "Content-Length: -1"} << "/v1/status" << true << 400 << QByteArray("{}");
        QTest::newRow("content length above the limit") << QStringList{"-H", "Content-Length: 250001"} << "/v1/status" << true << 400 << QByteArray("{}");
        QTest::newRow("content length with letters") << QStringList{"-H", "Content-Length: 2x"} << "/v1/status" << true << 400 << QByteArray("{}");
        QTest::newRow("chunked body") << QStringList{"-H", "Transfer-Encoding: chunked", "--data-binary", "{}"} << "/v1/devices/001/lease"
                                      << true << 400 << QByteArray("{}");
    }

    void commonChecks()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        QFETCH(bool, withKey);
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        ApiBench bench;
        for (QString& argument : arguments)
            argument.replace(QStringLiteral("KEY"), bench.api->apiKeyHint());
        const HttpAnswer answer = withKey ? curl(bench.authorized(arguments) << bench.url(path))
                                          : curl(arguments << bench.url(path));
        QVERIFY2(answer.finished, "curl did not end within its limit");
        QCOMPARE(answer.code, code);
        QCOMPARE(answer.body, body);
        QVERIFY(answer.head.contains("\r\nConnection: close\r\n"));
    }

    void rawRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        const QByteArray invalid = "{\"error\":\"invalid request\"}";
        QTest::newRow("two spaces, no key") << QByteArray("GET  /v1/status HTTP/1.1\r\n\r\n") << 400 << invalid;
        QTest::newRow("no version, no key") << QByteArray("GET /v1/status\r\n\r\n") << 400 << invalid;
        QTest::newRow("two content lengths") << QByteArray("POST /v1/status HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}")
                                             << 400 << QByteArray("{}");
        QTest::newRow("content length 250000 is read")
            << (QByteArray("POST /v1/devices/001/lease HTTP/1.1\r\nContent-Length: 250000\r\n\r\n") + QByteArray(250000, ' '))
            << 401 << QByteArray("{\"error\":\"Bearer API key required\"}");
        QTest::newRow("head over 12144 bytes with a full body")
            << (QByteArray("POST / HTTP/1.1\r\nX-Pad: ") + QByteArray(12200, 'p') + "\r\nContent-Length: 250000\r\n\r\n"
                + QByteArray(250000, ' '))
            << 400 << QByteArray("{\"error\":\"request too large\"}");
    }

    void rawRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        ApiBench bench;
        const HttpAnswer answer = rawExchange(bench.port, request);
        QVERIFY2(answer.finished, "the server did not close the connection within 10 s");
        QCOMPARE(answer.code, code);
        QCOMPARE(answer.body, body);
    }

    void secondRequestOnOneConnectionIsNeverAnswered()
    {
        ApiBench bench;
        const QByteArray one = "GET /v1/status HTTP/1.1\r\nAuthorization: Bearer " + bench.api->apiKeyHint().toUtf8() + "\r\n\r\n";
        const HttpAnswer answer = rawExchange(bench.port, one + one);
        QVERIFY2(answer.finished, "the server did not close the connection within 10 s");
        QCOMPARE(answer.code, 200);
        QCOMPARE(answer.raw.count("HTTP/1.1"), 1);
    }

    void incompleteHeadIsClosedWithoutAnswer()
    {
        ApiBench bench(300);
        const HttpAnswer answer = rawExchange(bench.port, "GET /v1/status HTTP/1.1\r\nHost: x\r\n", 5000);
        QVERIFY2(answer.finished, "the connection limit did not close the connection");
        QVERIFY(answer.raw.isEmpty());
    }

    void switchedOffWithoutSavingAnswers503()
    {
        ApiBench bench;
        bench.api->setEnabled(false);
        QVERIFY(bench.api->running());
        const HttpAnswer answer = bench.get(QStringLiteral("/v1/status"));
        QCOMPARE(answer.code, 503);
        QCOMPARE(answer.body, QByteArray("{\"error\":\"service disabled\"}"));
        QVERIFY(answer.head.startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    }

    void storedValuesOutOfRangeComeUpAsDefaults()
    {
        writeConfigFile(R"({"version":1,"localApi":{"port":80,"leaseSeconds":0,"enabled":"yes"}})");
        LocalConfigStore store;
        LogController log(QDir::temp().filePath(QStringLiteral("unused.log")));
        LocalApiController api(&store, &log);
        QCOMPARE(api.port(), 17890);
        QCOMPARE(api.leaseSeconds(), 30);
        QCOMPARE(api.enabled(), false);
        QCOMPARE(api.readAllowed(), true);
        QCOMPARE(api.controlAllowed(), false);
        QVERIFY(!api.running());
    }

    void newPortMovesTheListenerAndDropsTheLease()
    {
        ApiBench bench;
        const quint16 first = bench.port;
        QStringList statuses;
        connect(bench.api.get(), &LocalApiController::changed, [&] {
            if (statuses.value(statuses.size() - 1) != bench.api->status())
                statuses << bench.api->status();
        });
        const quint16 second = freeLoopbackPort();
        bench.api->setPort(second);
        QVERIFY(bench.api->saveConfiguration());
        QCOMPARE(bench.api->listeningPort(), second);
        QVERIFY(statuses.contains(QStringLiteral("已收回 API 控制租约")));
        QCOMPARE(bench.api->status(), QStringLiteral("已监听 http://127.0.0.1:%1 · 请求需携带 Bearer Key").arg(second));
        QCOMPARE(rawExchange(first, "GET /v1/status HTTP/1.1\r\n\r\n", 3000).code, 0);
        bench.port = second;
        QCOMPARE(bench.get(QStringLiteral("/v1/status")).code, 200);
        QVERIFY(bench.doubles.logged(QStringLiteral("本地 API")).contains(bench.api->status()));
    }

    void listenFailureIsReported()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        ApiBench bench;
        bench.api->setPort(holder.serverPort());
        QVERIFY(!bench.api->saveConfiguration());
        QVERIFY(!bench.api->running());
        QVERIFY2(bench.api->status().startsWith(QStringLiteral("监听失败：")), qPrintable(bench.api->status()));
        bench.store.flush();
        QCOMPARE(jq(QStringLiteral(".localApi.port")), QString::number(holder.serverPort()));
    }

    void keyIsMadeOnceAndStoredProtected()
    {
        QString key;
        {
            ApiBench bench;
            key = bench.api->apiKeyHint();
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(key).hasMatch());
            bench.api->saveConfiguration();
            QVERIFY(bench.store.flush());
            QVERIFY(!readConfigFile().contains(key.toUtf8()));
            QVERIFY(!jq(QStringLiteral(".localApi.key")).isEmpty());
            QFile log(bench.doubles.log.filePath());
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(!log.readAll().contains(key.toUtf8()));
        }
        struct stat info {};
        QCOMPARE(::stat(platform::data_protection::defaultKeyFile().c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        LocalConfigStore store;
        LogController log(QDir::temp().filePath(QStringLiteral("unused.log")));
        LocalApiController again(&store, &log);
        QCOMPARE(again.apiKeyHint(), key);
    }

    void plainKeyIsProtectedAtOnce()
    {
        const QByteArray plain(64, 'c');
        writeConfigFile(R"({"version":1,"localApi":{"key":")" + plain + R"("}})");
        LocalConfigStore store;
        LogController log(QDir::temp().filePath(QStringLiteral("unused.log")));
        LocalApiController api(&store, &log);
        QCOMPARE(api.apiKeyHint(), QString::fromLatin1(plain));
        QVERIFY(store.flush());
        QVERIFY(!readConfigFile().contains(plain));
        LocalConfigStore reread;
        LocalApiController again(&reread, &log);
        QCOMPARE(again.apiKeyHint(), QString::fromLatin1(plain));
    }

    void keyFileOpenToOthersIsRefused()
    {
        QString first;
        {
            LocalConfigStore store;
            LogController log(QDir::temp().filePath(QStringLiteral("unused.log")));
            first = LocalApiController(&store, &log).apiKeyHint();
            QVERIFY(store.flush());
        }
        QCOMPARE(::chmod(platform::data_protection::defaultKeyFile().c_str(), 0644), 0);
        LocalConfigStore store;
        LogController log(QDir::temp().filePath(QStringLiteral("unused.log")));
        LocalApiController api(&store, &log);
        QVERIFY(api.apiKeyHint() != first);
    }

    void blockedStoreMakesANewKeyNextStart()
    {
        writeConfigFile("{ not json");
        QString first;
        {
            LocalConfigStore store;
            QVERIFY(store.isWriteBlocked());
            LogController log(QDir::temp().filePath(QStringLiteral("unused.log")));
            first = LocalApiController(&store, &log).apiKeyHint();
            store.flush();
        }
        QCOMPARE(readConfigFile(), QByteArray("{ not json"));
        LocalConfigStore store;
        LogController log(QDir::temp().filePath(QStringLiteral("unused.log")));
        LocalApiController api(&store, &log);
        QCOMPARE(api.apiKeyHint().size(), 64);
        QVERIFY(api.apiKeyHint() != first);
    }
};

QTEST_GUILESS_MAIN(LocalApiServerTest)
#include "LocalApiServerTest.moc"
