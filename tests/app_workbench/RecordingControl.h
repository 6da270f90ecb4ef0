#pragma once
// A phone-control controller that records the input the workbench tools give it instead of
// writing it to bridges: readiness per device id set by the test, refusals of button writes on
// demand, and every call stamped with the test's clock. Identities come from the device model,
// as in the real controller.
#include "control/UsbControlController.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace tavrin::test {

struct ControlCall {
    qint64 at = 0;
    QString kind; // "touch", "button", "keyboard" or "text"
    QString id;
    QString action; // touch action; "down"/"up" of a button
    double x = 0;
    double y = 0;
    int usage = 0;
    bool accepted = true;
};

class RecordingControl : public UsbControlController {
public:
    explicit RecordingControl(DeviceModel* model, std::function<qint64()> clock = [] { return qint64(0); });

    bool readyFor(const QString& id) const override;
    void touch(const QString& id, const QString& action, double x, double y) override;
    bool sendButton(const QString& id, int usage, bool down) override;
    bool sendKeyboard(const QString& id, const QList<int>& usages) override;
    bool sendText(const QString& id, const QString& text, const QString& requestId) override;

    // Sets readiness and announces the change as the real controller does.
    void setReady(const QString& id, bool ready);
    void setReadyQuietly(const QString& id, bool ready);
    // Button writes to `id` are refused while the predicate says so (press: down true).
    void refuseButtons(const QString& id, std::function<bool(bool down)> refuse) { refusals_.insert(id, std::move(refuse)); }
    // Runs after every recorded touch: lets a test re-enter the tools from inside a send.
    void setAfterTouch(std::function<void(const ControlCall&)> hook) { afterTouch_ = std::move(hook); }

    QList<ControlCall> calls;
    QList<ControlCall> callsFor(const QString& id, const QString& kind) const;

private:
    std::function<qint64()> clock_;
    QSet<QString> ready_;
    QHash<QString, std::function<bool(bool)>> refusals_;
    std::function<void(const ControlCall&)> afterTouch_;
};

} // namespace tavrin::test
