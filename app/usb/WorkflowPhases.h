#pragma once
// The phase words of the connection workflow, compared literally by the views.
#include <QString>

namespace usb::workflow::phases {

inline const QString checking = QStringLiteral("Checking");
inline const QString installing = QStringLiteral("Installing");
inline const QString queued = QStringLiteral("Queued");
inline const QString waitingDevice = QStringLiteral("WaitingDevice");
inline const QString reDetecting = QStringLiteral("ReDetecting");
inline const QString recovering = QStringLiteral("Recovering");
inline const QString restart = QStringLiteral("Restart");
inline const QString storeAction = QStringLiteral("StoreAction");
inline const QString userAction = QStringLiteral("UserAction");
inline const QString casting = QStringLiteral("Casting");
inline const QString controlling = QStringLiteral("Controlling");
inline const QString ready = QStringLiteral("Ready");
inline const QString projectionOnly = QStringLiteral("ProjectionOnly");
inline const QString failed = QStringLiteral("Failed");
inline const QString stopped = QStringLiteral("Stopped");

} // namespace usb::workflow::phases
