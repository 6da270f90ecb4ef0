#pragma once
// What the connection workflow needs of the unattended driver installer: one run at a time,
// each ending in one result the workflow is told of. Called on the GUI thread.
#include <QString>

class WorkflowInstaller {
public:
    virtual ~WorkflowInstaller() = default;
    virtual bool start(const QString& serial) = 0;
    virtual void cancel() = 0;
    // No run is under way and no installer program of an earlier run is still running.
    virtual bool idle() const = 0;
};
