#include "workbench/MediaOutputSettings.h"

#include <cmath>
#include <limits>

namespace media_output {

bool isSize(const QString& value)
{
    return value == QLatin1String("source") || value == QLatin1String("720") || value == QLatin1String("1080");
}

bool isFps(int value)
{
    return value == 30 || value == 60;
}

bool isBitrate(int value)
{
    return value >= 500 && value <= 50000;
}

bool isEncoder(const QString& value)
{
    return value == QLatin1String("auto") || value == QLatin1String("hardware") || value == QLatin1String("software");
}

bool isProtocol(const QString& value)
{
    return value == QLatin1String("rtmp") || value == QLatin1String("srt") || value == QLatin1String("whip");
}

int storedWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

QString storedText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace media_output
