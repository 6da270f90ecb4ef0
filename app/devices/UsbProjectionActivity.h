#pragma once
// What device discovery needs of the USB projection side: whether a wired projection is in its
// USB transition, whether a phone's projection runs, and a way to stop it when the phone is gone.
// Called on the GUI thread.
#include <QString>

class UsbProjectionActivity {
public:
    virtual ~UsbProjectionActivity() = default;
    virtual bool starting() const = 0;
    virtual bool active(const QString& deviceId) const = 0;
    virtual void stop(const QString& deviceId) = 0;
};
