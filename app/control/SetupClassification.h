#pragma once
// What the operator is told after a classified setup check of a USB phone.
#include <QString>

namespace control {

// setupState and setupCode after the identity and reclassification steps; detail as printed.
QString setupStatusText(const QString& setupState, const QString& setupCode, const QString& detail, bool projecting);
// A wireless identity as the peer resolution prints it: 40 hex digits, or 8 and 16 of them with
// an optional '-' between.
bool isWirelessIdentity(const QString& id);

} // namespace control
