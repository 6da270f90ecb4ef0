#pragma once
// The output settings of recordings and streams as the configuration file keeps them: the key,
// the default and the accepted values of each. Comparisons are exact and case-sensitive.
#include <QJsonValue>
#include <QString>

namespace media_output {

inline const QString sizeKey = QStringLiteral("output.size");
inline const QString fpsKey = QStringLiteral("output.fps");
inline const QString bitrateKey = QStringLiteral("output.bitrate");
inline const QString encoderKey = QStringLiteral("output.encoder");
inline const QString protocolKey = QStringLiteral("output.protocol");
inline const QString streamUrlKey = QStringLiteral("output.streamUrl");
inline const QString pendingKey = QStringLiteral("output.pending");

inline const QString defaultSize = QStringLiteral("source");
inline constexpr int defaultFps = 30;
inline constexpr int defaultBitrate = 8000;
inline const QString defaultEncoder = QStringLiteral("auto");
inline const QString defaultProtocol = QStringLiteral("rtmp");

bool isSize(const QString& value);
bool isFps(int value);
bool isBitrate(int value);
bool isEncoder(const QString& value);
bool isProtocol(const QString& value);

// A stored whole number: anything else (text, a fraction, a number beyond 32 bits) reads as 0.
int storedWholeNumber(const QJsonValue& value);
// A stored text: anything else reads as empty.
QString storedText(const QJsonValue& value);

} // namespace media_output
