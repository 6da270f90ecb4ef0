#include "RecordingControl.h"

namespace tavrin::test {

RecordingControl::RecordingControl(DeviceModel* model, std::function<qint64()> clock)
    : UsbControlController(model, nullptr, nullptr), clock_(std::move(clock))
{
}

bool RecordingControl::readyFor(const QString& id) const { return ready_.contains(id); }

void RecordingControl::setReadyQuietly(const QString& id, bool ready)
{
    if (ready)
        ready_.insert(id);
    else
        ready_.remove(id);
}

void RecordingControl::setReady(const QString& id, bool ready)
{
    setReadyQuietly(id, ready);
    emit changed();
}

void RecordingControl::touch(const QString& id, const QString& action, double x, double y)
{
    ControlCall call{clock_(), QStringLiteral("touch"), id, action, x, y, 0, readyFor(id)};
    calls.append(call);
    if (afterTouch_)
        afterTouch_(call);
}

bool RecordingControl::sendButton(const QString& id, int usage, bool down)
{
    const auto refuse = refusals_.value(id);
    const bool accepted = readyFor(id) && !(refuse && refuse(down));
    calls.append({clock_(), QStringLiteral("button"), id, down ? QStringLiteral("down") : QStringLiteral("up"), 0, 0, usage, accepted});
    return accepted;
}

bool RecordingControl::sendKeyboard(const QString& id, const QList<int>& usages)
{
    calls.append({clock_(), QStringLiteral("keyboard"), id, QString(), 0, 0, static_cast<int>(usages.size()), readyFor(id)});
    return readyFor(id);
}

bool RecordingControl::sendText(const QString& id, const QString& text, const QString& requestId)
{
    Q_UNUSED(requestId);
    calls.append({clock_(), QStringLiteral("text"), id, text, 0, 0, 0, readyFor(id)});
    return readyFor(id);
}

QList<ControlCall> RecordingControl::callsFor(const QString& id, const QString& kind) const
{
    QList<ControlCall> found;
    for (const ControlCall& call : calls)
        if (call.id == id && call.kind == kind)
            found.append(call);
    return found;
}

} // namespace tavrin::test
