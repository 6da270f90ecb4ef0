#include "MediaProbe.h"

#include "ConfigFolder.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavrin::test {

QJsonObject probeStream(const QString& path, const QString& stream)
{
    QByteArray output;
    const int code = runProgram(QStringLiteral("ffprobe"),
                                {"-v", "quiet", "-count_frames", "-select_streams", stream, "-show_entries",
                                 "stream=codec_name,width,height,nb_read_frames:format=duration", "-of", "json", path},
                                &output);
    if (code != 0)
        return {};
    const QJsonObject document = QJsonDocument::fromJson(output).object();
    QJsonObject result = document.value("streams").toArray().first().toObject();
    result.insert("duration", document.value("format").toObject().value("duration"));
    return result;
}

} // namespace tavrin::test
