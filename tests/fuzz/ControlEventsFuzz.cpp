// The control session's reading of bridge output: event lines fed in pieces of every size must
// come out as the same lines as when the whole output arrives at once, every line parses or is
// dropped without harm, and a probe's printed result is always classified into a status text.
#include "control/BridgeEventLines.h"
#include "control/SetupClassification.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<QByteArray> readInPieces(const QByteArray& input, qsizetype piece)
{
    BridgeEventLines lines;
    std::vector<QByteArray> result;
    for (qsizetype offset = 0; offset < input.size(); offset += piece) {
        lines.append(input.mid(offset, piece));
        while (auto line = lines.next())
            result.push_back(*line);
    }
    return result;
}

QString field(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString() : QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<QByteArray> whole = readInPieces(input, input.size() + 1);
    const qsizetype piece = size == 0 ? 1 : 1 + data[0] % 64;
    if (readInPieces(input, piece) != whole)
        std::abort();
    QByteArray joined;
    for (const QByteArray& line : whole) {
        if (line.contains('\n'))
            std::abort();
        joined += line + '\n';
        (void)QJsonDocument::fromJson(line).object().value(QLatin1String("event"));
    }
    if (!input.startsWith(joined))
        std::abort();

    const QJsonObject result = QJsonDocument::fromJson(input).object();
    const QString status = control::setupStatusText(field(result, "state"), field(result, "code"), field(result, "detail"),
                                                    size % 2 == 0);
    if (status.isEmpty())
        std::abort();
    const QString id = field(result, "udid");
    if (control::isWirelessIdentity(id) && id.size() != 24 && id.size() != 25 && id.size() != 40)
        std::abort();
    return 0;
}
