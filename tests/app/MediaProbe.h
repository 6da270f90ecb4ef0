#pragma once
// A media file as ffprobe, an independent reader, sees it: one stream's codec, size and counted
// frames, with the file's duration.
#include <QJsonObject>
#include <QString>

namespace tavrin::test {

// `stream` in ffprobe's words ("v:0", "a:0"); keys codec_name, width, height, nb_read_frames and
// duration. Empty when ffprobe cannot read the file.
QJsonObject probeStream(const QString& path, const QString& stream = QStringLiteral("v:0"));

} // namespace tavrin::test
