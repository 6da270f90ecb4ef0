#include "usb/ProgramFolder.h"

#include <QCoreApplication>

#include <chrono>

namespace usb {

QString programFolderOr(const QString& folder)
{
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

qint64 monotonicMilliseconds(const platform::Clock& clock)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow().time_since_epoch()).count();
}

} // namespace usb
