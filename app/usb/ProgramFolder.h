#pragma once
// What the USB workflow's objects share about where they run: the folder of the running program
// (where its sibling programs lie) and the one clock their spacing and windows are measured on.
#include "platform/clock.h"

#include <QString>

namespace usb {

// The given folder, or the running program's own folder when it is empty.
QString programFolderOr(const QString& folder);

// The clock's monotonic time in milliseconds.
qint64 monotonicMilliseconds(const platform::Clock& clock);

} // namespace usb
