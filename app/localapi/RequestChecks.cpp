#include "localapi/RequestChecks.h"

#include "platform/crypto.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

namespace localapi {
namespace {

CheckedRequest refused(int code, const char* message)
{
    CheckedRequest checked;
    checked.refusal = code;
    checked.error = QString::fromLatin1(message);
    return checked;
}

std::string_view bytesOf(QByteArrayView bytes) { return {bytes.data(), std::size_t(bytes.size())}; }

} // namespace

CheckedRequest checkRequest(const RequestHead& head, QByteArrayView apiKey)
{
    if (!head.valid)
        return refused(400, "invalid request");
    // A browser page always sends an Origin: no page may drive the phones, whatever it knows.
    const QByteArray expected = "Bearer " + apiKey.toByteArray();
    const auto authorization = head.headers.constFind("authorization");
    if (head.headers.contains("origin") || authorization == head.headers.cend()
        || !platform::crypto::equalInConstantTime(bytesOf(*authorization), bytesOf(expected)))
        return refused(401, "Bearer API key required");
    CheckedRequest checked;
    checked.path = QUrl(QString::fromUtf8(head.target), QUrl::TolerantMode).path(QUrl::FullyDecoded);
    if (head.method == "POST") {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(head.body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return refused(400, "JSON object required");
        checked.body = document.object();
    }
    return checked;
}

} // namespace localapi
