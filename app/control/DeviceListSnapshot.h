#pragma once
// Whether the device model's list is still the one a value was worked out from. The snapshot
// holds that list: while it is held, the model cannot change the list in place (its own copy
// detaches first) and a new list is another allocation, so "the same list" means "the same
// records" without comparing a single record. Values kept beside a snapshot are therefore never
// used after the list they came from has changed, whatever order the model's signals come in.
#include <QVariantList>

class DeviceListSnapshot {
public:
    bool holds(const QVariantList& current) const
    {
        return taken_ && current.isSharedWith(list_) && current.constData() == list_.constData() && current.size() == list_.size();
    }
    void take(const QVariantList& current)
    {
        list_ = current;
        taken_ = true;
    }

private:
    QVariantList list_;
    bool taken_ = false;
};
