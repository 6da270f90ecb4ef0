// The routes as scripts meet them through curl: permissions, unknown paths and devices, the
// screenshot's PNG against the frame (and read by ffprobe), and the control lease on the test's
// clock: granted once, refused while active, judged per request, ended by expiry, release,
// control permission off and a new port; taps lift after 50 ms, texts are bounded.
#include "ApiBench.h"
#include "ConfigFolder.h"

#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace tavrin::test;

namespace {

QJsonObject json(const HttpAnswer& answer)
{
    return QJsonDocument::fromJson(answer.body).object();
}

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    return image;
}

} // namespace

class LocalApiRoutesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        useWorkbenchApplicationNames();
        removeConfigFolder();
    }

    void routesWithoutLease_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("readAllowed");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        const QByteArray unknown = "{\"error\":\"unknown endpoint\"}";
        const QByteArray missing = "{\"error\":\"device not found\"}";
        QTest::newRow("devices, trailing slash") << "GET" << "/v1/devices/" << true << 404 << unknown;
        QTest::newRow("one device") << "GET" << "/v1/devices/001" << true << 404 << unknown;
        QTest::newRow("screenshot of no device") << "GET" << "/v1/devices/999/screenshot" << true << 404 << missing;
        QTest::newRow("DELETE on a device") << "DELETE" << "/v1/devices/001/lease" << true << 404 << unknown;
        QTest::newRow("DELETE on no device") << "DELETE" << "/v1/devices/999/lease" << true << 404 << missing;
        QTest::newRow("other action") << "GET" << "/v1/devices/001/frames" << true << 404 << unknown;
        QTest::newRow("V1 in capitals") << "GET" << "/V1/devices/001/screenshot" << true << 404 << unknown;
        QTest::newRow("not mirrored") << "GET" << "/v1/devices/001/screenshot" << true << 409
                                      << QByteArray("{\"error\":\"no live frame\"}");
        QTest::newRow("devices, read off") << "GET" << "/v1/devices" << false << 403
                                           << QByteArray("{\"error\":\"read permission disabled\"}");
        QTest::newRow("screenshot, read off") << "GET" << "/v1/devices/001/screenshot" << false << 403
                                              << QByteArray("{\"error\":\"read permission disabled\"}");
        QTest::newRow("status, read off") << "GET" << "/v1/status" << false << 200
                                          << QByteArray("{\"leaseActive\":false,\"running\":true}");
    }

    void routesWithoutLease()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(bool, readAllowed);
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        ApiBench bench;
        bench.api->setReadAllowed(readAllowed);
        const HttpAnswer answer = bench.get(path, {QStringLiteral("-X"), method});
        QCOMPARE(answer.code, code);
        QCOMPARE(answer.body, body);
    }

    void devicesListsEveryRecord()
    {
        ApiBench bench;
        const HttpAnswer answer = bench.get(QStringLiteral("/v1/devices"));
        QCOMPARE(answer.code, 200);
        const QJsonArray devices = json(answer).value(QStringLiteral("devices")).toArray();
        QCOMPARE(devices.size(), 4);
        QCOMPARE(devices.at(0).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("001"));
        QCOMPARE(devices.at(3).toObject().value(QStringLiteral("udid")).toString(), phoneUdid(4));
        QCOMPARE(devices.at(0).toObject().value(QStringLiteral("lockdownAccessible")), QJsonValue(true));
    }

    void screenshotIsThePngOfTheFrame()
    {
        ApiBench bench;
        const QImage frame = gradient(390, 844);
        bench.frames.setFrame(QStringLiteral("002"), frame);
        bench.projection.mirrored.insert(QStringLiteral("002"));
        const HttpAnswer answer = bench.get(QStringLiteral("/v1/devices/002/screenshot"));
        QCOMPARE(answer.code, 200);
        QVERIFY(answer.head.contains("\r\nContent-Type: image/png\r\n"));
        QImage decoded;
        QVERIFY(decoded.loadFromData(answer.body, "PNG"));
        QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), frame);
        // An independent reader of the file.
        TempDir folder;
        const QString path = QString::fromStdString((folder / "shot.png").string());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(answer.body);
        file.close();
        QByteArray probed;
        QCOMPARE(runProgram(QStringLiteral("ffprobe"),
                            {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", path}, &probed),
                 0);
        QCOMPARE(probed.trimmed(), QByteArray("png,390,844"));
        // A frame held for a phone that is no longer mirrored is not served.
        bench.projection.mirrored.clear();
        QCOMPARE(bench.get(QStringLiteral("/v1/devices/002/screenshot")).code, 409);
    }

    void controlPermissionOffRefusesEveryPost()
    {
        ApiBench bench;
        for (const QString action : {"lease", "tap", "text", "release", "nosuch"}) {
            const HttpAnswer answer = bench.postLeased(QStringLiteral("/v1/devices/001/") + action, "{}", QStringLiteral("abc"));
            QCOMPARE(answer.code, 403);
            QCOMPARE(answer.body, QByteArray("{\"error\":\"control permission disabled\"}"));
        }
        QVERIFY(bench.doubles.control.calls.isEmpty());
    }

    void leaseLifecycle()
    {
        ApiBench bench;
        bench.api->setControlAllowed(true);
        QCOMPARE(bench.post(QStringLiteral("/v1/devices/003/lease"), "{}").body,
                 QByteArray("{\"error\":\"device control not ready\"}"));
        const HttpAnswer granted = bench.post(QStringLiteral("/v1/devices/001/lease"), "{}");
        QCOMPARE(granted.code, 200);
        const QString token = json(granted).value(QStringLiteral("token")).toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch());
        QCOMPARE(json(granted).value(QStringLiteral("expiresIn")), QJsonValue(30));
        QCOMPARE(bench.get(QStringLiteral("/v1/status")).body, QByteArray("{\"leaseActive\":true,\"running\":true}"));
        const QByteArray leased = "{\"error\":\"control already leased\"}";
        QCOMPARE(bench.postLeased(QStringLiteral("/v1/devices/001/lease"), "{}", token).body, leased);
        QCOMPARE(bench.post(QStringLiteral("/v1/devices/002/lease"), "{}").body, leased);
        const QByteArray leaseRequired = "{\"error\":\"valid X-Control-Lease required\"}";
        QCOMPARE(bench.postLeased(QStringLiteral("/v1/devices/002/tap"), R"({"x":0.5,"y":0.5})", token).body, leaseRequired);
        QCOMPARE(bench.post(QStringLiteral("/v1/devices/001/tap"), R"({"x":0.5,"y":0.5})").body, leaseRequired);
        QCOMPARE(bench.postLeased(QStringLiteral("/v1/devices/001/tap"), R"({"x":0.5,"y":0.5})", token.toUpper()).body, leaseRequired);
        QCOMPARE(bench.post(QStringLiteral("/v1/devices/001/nosuch"), "{}").body, leaseRequired);
        QCOMPARE(bench.postLeased(QStringLiteral("/v1/devices/001/nosuch"), "{}", token).body,
                 QByteArray("{\"error\":\"unknown endpoint\"}"));
        QVERIFY(bench.doubles.control.calls.isEmpty());

        // Judged by time on each request: the last millisecond still counts, the next does not.
        bench.clock.advance(std::chrono::milliseconds(29999));
        QCOMPARE(bench.get(QStringLiteral("/v1/status")).body, QByteArray("{\"leaseActive\":true,\"running\":true}"));
        bench.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(bench.get(QStringLiteral("/v1/status")).body, QByteArray("{\"leaseActive\":false,\"running\":true}"));
        QCOMPARE(bench.postLeased(QStringLiteral("/v1/devices/001/tap"), R"({"x":0.5,"y":0.5})", token).body, leaseRequired);
        const QString renewed = json(bench.post(QStringLiteral("/v1/devices/002/lease"), "{}")).value(QStringLiteral("token")).toString();
        QVERIFY(!renewed.isEmpty() && renewed != token);

        const HttpAnswer released = bench.postLeased(QStringLiteral("/v1/devices/002/release"), "{}", renewed);
        QCOMPARE(released.body, QByteArray("{\"released\":true}"));
        QCOMPARE(bench.api->status(), QStringLiteral("已收回 API 控制租约"));
        QCOMPARE(bench.get(QStringLiteral("/v1/status")).body, QByteArray("{\"leaseActive\":false,\"running\":true}"));

        // Control permission off ends the lease.
        const QString third = json(bench.post(QStringLiteral("/v1/devices/001/lease"), "{}")).value(QStringLiteral("token")).toString();
        bench.api->setControlAllowed(false);
        bench.api->setControlAllowed(true);
        QCOMPARE(bench.postLeased(QStringLiteral("/v1/devices/001/tap"), R"({"x":0.5,"y":0.5})", third).body, leaseRequired);
        // So does the panel's reclaim.
        const QString fourth = json(bench.post(QStringLiteral("/v1/devices/001/lease"), "{}")).value(QStringLiteral("token")).toString();
        bench.api->reclaimControl();
        QCOMPARE(bench.postLeased(QStringLiteral("/v1/devices/001/tap"), R"({"x":0.5,"y":0.5})", fourth).body, leaseRequired);
    }

    void tapsAndTexts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray numeric = "{\"error\":\"numeric x/y required\"}";
        const QByteArray range = "{\"error\":\"x/y must be 0..1\"}";
        const QByteArray length = "{\"error\":\"text length must be 1..16000\"}";
        QTest::newRow("tap at the edge") << "tap" << QByteArray(R"({"x":1,"y":0})") << 200 << QByteArray("{\"queued\":true}");
        QTest::newRow("x as a string") << "tap" << QByteArray(R"({"x":"0.5","y":0})") << 400 << numeric;
        QTest::newRow("y missing") << "tap" << QByteArray(R"({"x":0.5})") << 400 << numeric;
        QTest::newRow("x above 1") << "tap" << QByteArray(R"({"x":1.01,"y":0})") << 400 << range;
        QTest::newRow("y below 0") << "tap" << QByteArray(R"({"x":0,"y":-0.01})") << 400 << range;
        QTest::newRow("text of 16000") << "text" << (R"({"text":")" + QByteArray(16000, 'a') + R"("})") << 200 << QByteArray();
        QTest::newRow("text of 16001") << "text" << (R"({"text":")" + QByteArray(16001, 'a') + R"("})") << 400 << length;
        QTest::newRow("empty text") << "text" << QByteArray(R"({"text":""})") << 400 << length;
        QTest::newRow("text not a string") << "text" << QByteArray(R"({"text":5})") << 400 << length;
    }

    void tapsAndTexts()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QByteArray, answer);
        ApiBench bench;
        bench.api->setControlAllowed(true);
        const QString token = json(bench.post(QStringLiteral("/v1/devices/001/lease"), "{}")).value(QStringLiteral("token")).toString();
        const HttpAnswer reply = bench.postLeased(QStringLiteral("/v1/devices/001/") + action, body, token);
        QCOMPARE(reply.code, code);
        if (!answer.isEmpty())
            QCOMPARE(reply.body, answer);
        if (code != 200) {
            QVERIFY(bench.doubles.control.calls.isEmpty());
            return;
        }
        if (action == QLatin1String("text")) {
            const QString requestId = json(reply).value(QStringLiteral("requestId")).toString();
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(requestId).hasMatch());
            QCOMPARE(json(reply).value(QStringLiteral("queued")), QJsonValue(true));
            QCOMPARE(bench.doubles.control.callsFor(QStringLiteral("001"), QStringLiteral("text")).size(), 1);
            return;
        }
        // The finger lifts 50 ms later at the same point, whether or not the client is still there.
        QElapsedTimer waited;
        waited.start();
        while (bench.doubles.touches().size() < 2 && waited.elapsed() < 5000)
            QTest::qWait(10);
        QCOMPARE(bench.doubles.touches(), (QStringList{"001 down 1 0", "001 up 1 0"}));
    }

    void newPortEndsTheLease()
    {
        ApiBench bench;
        bench.api->setControlAllowed(true);
        const QString token = json(bench.post(QStringLiteral("/v1/devices/001/lease"), "{}")).value(QStringLiteral("token")).toString();
        QVERIFY(!token.isEmpty());
        bench.port = freeLoopbackPort();
        bench.api->setPort(bench.port);
        QVERIFY(bench.api->saveConfiguration());
        QCOMPARE(bench.get(QStringLiteral("/v1/status")).body, QByteArray("{\"leaseActive\":false,\"running\":true}"));
    }
};

QTEST_GUILESS_MAIN(LocalApiRoutesTest)
#include "LocalApiRoutesTest.moc"
