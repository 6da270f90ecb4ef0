#pragma once
// What the connection workflow needs of phone control: the per-device control state, the
// handshake queue and its gate, and the requests that inspect, connect and stop a phone.
// Called on the GUI thread.
#include <QString>
#include <QVariantMap>

class WorkflowControl {
public:
    virtual ~WorkflowControl() = default;
    virtual QVariantMap stateFor(const QString& id) const = 0;
    virtual bool readyFor(const QString& id) const = 0;
    virtual bool handshakeBusy() const = 0;
    virtual bool handshakeQueueEmpty() const = 0;
    virtual void inspect(const QString& id) = 0;
    virtual void connectDevice(const QString& id) = 0;
    virtual void stopFor(const QString& id) = 0;
    virtual void setUsbTransitionBlocked(bool blocked) = 0;
};
