#pragma once
// What the connection workflow needs of the USB port recovery. Called on the GUI thread.
#include <QString>

class WorkflowRecovery {
public:
    virtual ~WorkflowRecovery() = default;
    // False when nothing was started.
    virtual bool restart(const QString& serial, const QString& physicalInstanceId) = 0;
    // The switch tool of a run is still running.
    virtual bool running() const = 0;
};
