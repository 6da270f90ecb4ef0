#pragma once
// What the connection workflow needs of the mirroring sessions: beyond what discovery reads,
// whether a phone's session streams, its start, the status texts and how its last session ended.
// Called on the GUI thread.
#include "devices/UsbProjectionActivity.h"
#include "usb/ProjectionOutcome.h"

#include <QString>
#include <QVariantMap>

class WorkflowProjection : public UsbProjectionActivity {
public:
    using Failure = ProjectionOutcome::Failure;

    virtual bool streaming(const QString& deviceId) const = 0;
    virtual void start(const QString& deviceId) = 0;
    // Display id -> the status text of the phone's latest session.
    virtual QVariantMap statuses() const = 0;
    virtual Failure lastFailure(const QString& id) const = 0;
};
