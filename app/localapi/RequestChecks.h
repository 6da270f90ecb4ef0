#pragma once
// The checks every framed request passes before routing, beyond whether the service is on: a
// valid request line, no Origin (a browser page's request), the exact Bearer key, and for POST a
// JSON object body. A pure function of the head and the expected key.
#include "localapi/HttpRequestReader.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

namespace localapi {

struct CheckedRequest {
    int refusal = 0; // 0 when the request passed; else the status code of the answer
    QString error;   // the refusal's message
    QString path;    // the target's fully decoded path
    QJsonObject body;
};

CheckedRequest checkRequest(const RequestHead& head, QByteArrayView apiKey);

} // namespace localapi
