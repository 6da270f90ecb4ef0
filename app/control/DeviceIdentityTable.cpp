#include "control/DeviceIdentityTable.h"

#include "devices/DeviceModel.h"
#include "devices/DeviceRecord.h"

QString DeviceIdentityTable::identityFor(const QString& id) const
{
    const QVariantList devices = model_->devices();
    if (!from_.holds(devices)) {
        identities_.clear();
        for (const QVariant& entry : devices) {
            const QVariantMap record = entry.toMap();
            const QString recordId = record.value(devices::keys::id).toString();
            if (!identities_.contains(recordId))
                identities_.insert(recordId, devices::trimmedUpperSerial(record.value(devices::keys::udid).toString()));
        }
        from_.take(devices);
    }
    return identities_.value(id);
}
