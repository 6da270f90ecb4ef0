// The request framing alone: when a request is complete, what is refused before it is, and how
// the head splits into request line, headers and body.
#include "localapi/HttpRequestReader.h"

#include <QTest>

using localapi::ReadOutcome;
Q_DECLARE_METATYPE(ReadOutcome::Kind)

class HttpRequestReaderTest : public QObject {
    Q_OBJECT

private slots:
    void framing_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<ReadOutcome::Kind>("kind");
        QTest::addColumn<int>("length");
        using K = ReadOutcome::Kind;
        const QByteArray get = "GET /v1/status HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("no blank line yet") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << K::NeedMore << 0;
        QTest::newRow("complete without body") << get << K::Complete << int(get.size());
        QTest::newRow("bytes after the request are cut off") << get + "GET / HTTP/1.1\r\n\r\n" << K::Complete << int(get.size());
        QTest::newRow("body still coming") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n{}") << K::NeedMore << 0;
        QTest::newRow("body complete") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}xx") << K::Complete << 40;
        QTest::newRow("header name in capitals") << QByteArray("POST / HTTP/1.1\r\nCONTENT-LENGTH:  2 \r\n\r\n{}") << K::Complete << 42;
        QTest::newRow("transfer coding") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << K::BadFraming << 0;
        QTest::newRow("length -1") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << K::BadFraming << 0;
        QTest::newRow("length above the limit") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 250001\r\n\r\n") << K::BadFraming << 0;
        QTest::newRow("letters after the digits") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 12a\r\n\r\n") << K::BadFraming << 0;
        QTest::newRow("empty length") << QByteArray("POST / HTTP/1.1\r\nContent-Length:\r\n\r\n") << K::BadFraming << 0;
        QTest::newRow("two lengths") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n") << K::BadFraming << 0;
        QTest::newRow("length at the limit waits for its body") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 250000\r\n\r\n") << K::NeedMore << 0;
        QTest::newRow("the request line is tested too") << QByteArray("transfer-encoding: x\r\n\r\n") << K::BadFraming << 0;
        QTest::newRow("one byte over the buffer") << QByteArray(localapi::maxBufferedBytes + 1, 'a') << K::TooLarge << 0;
    }

    void framing()
    {
        QFETCH(QByteArray, received);
        QFETCH(ReadOutcome::Kind, kind);
        QFETCH(int, length);
        const ReadOutcome outcome = localapi::readRequest(received);
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.length, qsizetype(length));
    }

    void requestLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::newRow("three parts") << QByteArray("GET /v1/status HTTP/1.1") << true;
        QTest::newRow("surrounding white space") << QByteArray("  GET /v1/status HTTP/1.1 \r") << true;
        QTest::newRow("no version") << QByteArray("GET /v1/status") << false;
        QTest::newRow("two spaces after the method") << QByteArray("GET  /v1/status HTTP/1.1") << false;
        QTest::newRow("two spaces and no version") << QByteArray("GET  /v1/status") << false;
        QTest::newRow("four parts") << QByteArray("GET /a b HTTP/1.1") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void requestLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QCOMPARE(localapi::parseRequest(line + "\r\n\r\n").valid, valid);
    }

    void headersAndBody()
    {
        const localapi::RequestHead head = localapi::parseRequest(
            "POST /v1/devices/001/tap HTTP/1.1\r\nAuthorization: first\r\nAUTHORIZATION:  Bearer k \r\n"
            ":no name\r\nno colon\r\nX-Control-Lease:abc\r\n\r\n{\"x\":1}");
        QVERIFY(head.valid);
        QCOMPARE(head.method, QByteArray("POST"));
        QCOMPARE(head.target, QByteArray("/v1/devices/001/tap"));
        QCOMPARE(head.headers.value("authorization"), QByteArray("Bearer k"));
        QCOMPARE(head.headers.value("x-control-lease"), QByteArray("abc"));
        QCOMPARE(head.headers.size(), 2);
        QCOMPARE(head.body, QByteArray("{\"x\":1}"));
    }
};

QTEST_GUILESS_MAIN(HttpRequestReaderTest)
#include "HttpRequestReaderTest.moc"
