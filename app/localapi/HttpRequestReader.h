#pragma once
// The local API's framing of one request, as a pure function of the bytes received so far: how
// much to wait for, what to refuse before a request is complete, and the head's parts. Only what
// the API accepts is understood: one request per connection, a body announced by at most one
// content length, no transfer codings.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

namespace localapi {

constexpr qsizetype maxBufferedBytes = 262144;
constexpr qsizetype maxBodyBytes = 250000;

struct ReadOutcome {
    enum class Kind {
        NeedMore,   // the request is not complete yet
        TooLarge,   // more than maxBufferedBytes were received
        BadFraming, // a transfer coding, or a content length that is bad or repeated
        Complete,   // the first `length` bytes are the whole request
    };
    Kind kind = Kind::NeedMore;
    qsizetype length = 0;
};

ReadOutcome readRequest(QByteArrayView received);

struct RequestHead {
    bool valid = false; // the request line has exactly three parts split at single spaces
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers; // lower-cased names; the last of a repeated name
    QByteArray body;
};

// Splits a complete request (as readRequest framed it) into its request line, headers and body.
RequestHead parseRequest(QByteArrayView request);

} // namespace localapi
