#pragma once
// A phone-control double for the key mapping tests: it answers readiness per phone, accepts or
// refuses keyboard reports as the test says, and records every touch and keyboard report with
// the monotonic time it was made, so timings are read from its stamps.
#include "control/UsbControlController.h"
#include "devices/DeviceModel.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>

namespace tavrin::test {

struct RecordedCall {
    QString kind; // "touch" or "keyboard"
    QString id;
    QString action;
    double x = 0;
    double y = 0;
    QList<int> usages;
    qint64 atNs = 0;
};

class KeyboardRecordingControl : public UsbControlController {
public:
    explicit KeyboardRecordingControl(DeviceModel* model) : UsbControlController(model, nullptr, nullptr) { clock_.start(); }

    bool readyFor(const QString& id) const override { return readyIds.contains(id); }
    void touch(const QString& id, const QString& action, double x, double y) override
    {
        calls.append({QStringLiteral("touch"), id, action, x, y, {}, clock_.nsecsElapsed()});
    }
    bool sendKeyboard(const QString& id, const QList<int>& usages) override
    {
        calls.append({QStringLiteral("keyboard"), id, QString(), 0, 0, usages, clock_.nsecsElapsed()});
        return acceptKeyboard;
    }
    bool sendButton(const QString&, int, bool) override { return false; }
    bool sendText(const QString&, const QString&, const QString&) override { return false; }

    QList<RecordedCall> ofKind(const QString& kind) const
    {
        QList<RecordedCall> found;
        for (const RecordedCall& call : calls)
            if (call.kind == kind)
                found.append(call);
        return found;
    }
    QList<RecordedCall> touches() const { return ofKind(QStringLiteral("touch")); }
    QList<RecordedCall> keyboards() const { return ofKind(QStringLiteral("keyboard")); }
    qint64 nowNs() const { return clock_.nsecsElapsed(); }

    QSet<QString> readyIds;
    bool acceptKeyboard = true;
    QList<RecordedCall> calls;

private:
    QElapsedTimer clock_;
};

} // namespace tavrin::test
