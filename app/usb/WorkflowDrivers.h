#pragma once
// What the connection workflow needs of the Apple driver environment. Called on the GUI thread.
class WorkflowDrivers {
public:
    virtual ~WorkflowDrivers() = default;
    virtual void refresh() = 0;
    virtual bool serviceReady() const = 0;
    // At least one environment check has been answered.
    virtual bool environmentKnown() const = 0;
};
