#pragma once
// The projection as the tool panels see it: the real controller, with the phones that stream
// named by the test instead of started sessions. Nothing of the core is ever started.
#include "usb/UsbProjectionController.h"

#include <QSet>

namespace tavrin::test {

class MirroredProjection : public UsbProjectionController {
public:
    using UsbProjectionController::UsbProjectionController;

    bool active(const QString& deviceId) const override { return streaming_.contains(deviceId); }
    // Marks the phone as streaming or not and announces it as a new frame does.
    void setStreaming(const QString& deviceId, bool streaming)
    {
        if (streaming)
            streaming_.insert(deviceId);
        else
            streaming_.remove(deviceId);
        emit frameVersionsChanged();
    }

private:
    QSet<QString> streaming_;
};

} // namespace tavrin::test
