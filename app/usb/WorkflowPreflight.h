#pragma once
// What the connection workflow needs of the projection preflight: a cheap check per pass, its
// verdict and status text per phone, and forgetting a verdict. Called on the GUI thread.
#include <QString>

class WorkflowPreflight {
public:
    virtual ~WorkflowPreflight() = default;
    virtual void check(const QString& deviceId) = 0;
    virtual bool readyFor(const QString& deviceId) const = 0;
    virtual bool driverSetupRequiredFor(const QString& deviceId) const = 0;
    virtual QString statusFor(const QString& deviceId) const = 0;
    virtual void invalidate(const QString& deviceId) = 0;
};
