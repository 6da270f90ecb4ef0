#include "localapi/HttpRequestReader.h"

#include <QList>

namespace localapi {
namespace {

const QByteArray blankLine = QByteArrayLiteral("\r\n\r\n");

// A decimal number from 0 to maxBodyBytes and nothing else; -1 otherwise.
qsizetype contentLength(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 6)
        return -1;
    qsizetype value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value <= maxBodyBytes ? value : -1;
}

} // namespace

ReadOutcome readRequest(QByteArrayView received)
{
    if (received.size() > maxBufferedBytes)
        return {ReadOutcome::Kind::TooLarge, 0};
    const qsizetype headEnd = received.indexOf(blankLine);
    if (headEnd < 0)
        return {};
    qsizetype announced = 0;
    bool seenLength = false;
    for (const QByteArrayView raw : received.first(headEnd).toByteArray().split('\n')) {
        const QByteArray line = raw.trimmed().toByteArray().toLower();
        if (line.startsWith("transfer-encoding:"))
            return {ReadOutcome::Kind::BadFraming, 0};
        if (line.startsWith("content-length:")) {
            announced = contentLength(QByteArrayView(line).sliced(15).trimmed());
            if (seenLength || announced < 0)
                return {ReadOutcome::Kind::BadFraming, 0};
            seenLength = true;
        }
    }
    const qsizetype total = headEnd + blankLine.size() + announced;
    if (received.size() < total)
        return {};
    return {ReadOutcome::Kind::Complete, total};
}

RequestHead parseRequest(QByteArrayView request)
{
    RequestHead head;
    const qsizetype headEnd = request.indexOf(blankLine);
    const QByteArrayView headBytes = headEnd < 0 ? request : request.first(headEnd);
    if (headEnd >= 0)
        head.body = request.sliced(headEnd + blankLine.size()).toByteArray();
    const QList<QByteArray> lines = headBytes.toByteArray().split('\n');
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    if (parts.size() != 3 || parts.contains(QByteArray()))
        return head;
    head.valid = true;
    head.method = parts.at(0);
    head.target = parts.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        head.headers.insert(line.first(colon).trimmed().toLower(), line.sliced(colon + 1).trimmed());
    }
    return head;
}

} // namespace localapi
