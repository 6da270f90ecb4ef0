#pragma once
// Small rules the control session applies to phone identities, device records and probe runs.
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace control {

// '-' removed, trimmed, upper-cased: two identities name one phone when these are equal.
QString normalizedSerial(const QString& text);
// The phone is mirrored and not controlled.
bool projecting(const QVariantMap& record);
QString developerModePrompt(bool wireless);
QStringList setupProbeArguments(const QVariantMap& record, const QString& udid);
// Every occurrence of udid, in any letter case, replaced by "<device>"; nothing while it is empty.
QString maskDevice(QString text, const QString& udid);

} // namespace control
