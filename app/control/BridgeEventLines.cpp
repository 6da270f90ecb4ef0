#include "control/BridgeEventLines.h"

std::optional<QByteArray> BridgeEventLines::next()
{
    const qsizetype end = buffer_.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = buffer_.left(end);
    buffer_.remove(0, end + 1);
    return line;
}
