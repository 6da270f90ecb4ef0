#include "workbench/DeviceActionsController.h"

#include "control/UsbControlController.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceRecord.h"
#include "devices/DeviceStateWords.h"
#include "shell/LogController.h"
#include "workbench/ActionTimers.h"

#include <QVariantMap>

#include <algorithm>
#include <array>

namespace {

// HID consumer-page usages of the phone's buttons.
constexpr int MenuUsage = 0x40;
constexpr int VolumeIncrementUsage = 0xE9;
constexpr int VolumeDecrementUsage = 0xEA;
constexpr int PowerUsage = 0x30;

constexpr int HoldMs = 60;
constexpr int LockHoldMs = 500;
constexpr int SecondPressGapMs = 100;
// A release that the control refused is tried again at this pace while the phone stays ready:
// the press was written, so the button stays held on the phone until a release arrives.
constexpr int ReleaseRetryMs = 60;
constexpr int GestureStepMs = 16;
constexpr int GestureSteps = 18;

struct ButtonAction {
    const char* name;
    int usage;
};

constexpr std::array<ButtonAction, 5> Buttons{{
    {"home", MenuUsage},
    {"appSwitcher", MenuUsage},
    {"volumeUp", VolumeIncrementUsage},
    {"volumeDown", VolumeDecrementUsage},
    {"lock", PowerUsage},
}};

struct GestureAction {
    const char* name;
    QPointF from;
    QPointF to;
};

const std::array<GestureAction, 6> Gestures{{
    {"arrowUp", {0.5, 0.75}, {0.5, 0.25}},
    {"arrowDown", {0.5, 0.25}, {0.5, 0.75}},
    {"arrowLeft", {0.75, 0.5}, {0.25, 0.5}},
    {"arrowRight", {0.25, 0.5}, {0.75, 0.5}},
    {"controlCenter", {0.92, 0.005}, {0.92, 0.62}},
    {"notifications", {0.08, 0.005}, {0.08, 0.62}},
}};

const ButtonAction* buttonFor(const QString& action)
{
    const auto found = std::find_if(Buttons.begin(), Buttons.end(), [&](const ButtonAction& b) { return action == QLatin1String(b.name); });
    return found == Buttons.end() ? nullptr : &*found;
}

const GestureAction* gestureFor(const QString& action)
{
    const auto found = std::find_if(Gestures.begin(), Gestures.end(), [&](const GestureAction& g) { return action == QLatin1String(g.name); });
    return found == Gestures.end() ? nullptr : &*found;
}

QString releaseKey(const QString& id, int usage) { return id + QLatin1Char('/') + QString::number(usage); }

} // namespace

DeviceActionsController::DeviceActionsController(DeviceModel* deviceModel, UsbControlController* control, LogController* log,
                                                 QObject* parent, ActionTimers* timers)
    : QObject(parent), deviceModel_(deviceModel), control_(control), log_(log),
      ownTimers_(timers ? nullptr : std::make_unique<ActionTimers>()), timers_(timers ? timers : ownTimers_.get())
{
    connect(deviceModel, &DeviceModel::devicesChanged, this, &DeviceActionsController::changed);
    connect(deviceModel, &DeviceModel::selectedIdsChanged, this, &DeviceActionsController::changed);
    connect(deviceModel, &DeviceModel::activeIdChanged, this, &DeviceActionsController::changed);
    connect(control, &UsbControlController::changed, this, &DeviceActionsController::changed);
}

DeviceActionsController::~DeviceActionsController() = default;

QStringList DeviceActionsController::targetIds() const
{
    const QStringList selected = deviceModel_->selectedIds();
    if (!selected.isEmpty())
        return selected;
    const QString active = deviceModel_->activeId();
    return active.isEmpty() ? QStringList() : QStringList{active};
}

QVariantList DeviceActionsController::targets() const
{
    QVariantList entries;
    for (const QString& id : targetIds()) {
        const QVariantMap record = deviceModel_->deviceById(id);
        if (record.isEmpty())
            continue;
        entries.append(QVariantMap{{devices::keys::id, id},
                                   {devices::keys::name, record.value(devices::keys::name)},
                                   {devices::keys::state, record.value(devices::keys::state)},
                                   {QStringLiteral("ready"), control_->readyFor(id)}});
    }
    return entries;
}

int DeviceActionsController::readyCount() const
{
    const QStringList ids = targetIds();
    return static_cast<int>(std::count_if(ids.cbegin(), ids.cend(), [this](const QString& id) { return control_->readyFor(id); }));
}

bool DeviceActionsController::supports(const QString& action) const { return buttonFor(action) || gestureFor(action); }

void DeviceActionsController::execute(const QString& action) { executeTargets(targetIds(), action); }

void DeviceActionsController::executeFor(const QString& id, const QString& action)
{
    executeTargets(id.isEmpty() ? QStringList() : QStringList{id}, action);
}

void DeviceActionsController::setStatus(const QString& text)
{
    if (text == status_)
        return;
    status_ = text;
    emit changed();
}

void DeviceActionsController::append(const QString& id, bool success, const QString& message)
{
    results_.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("success"), success}, {QStringLiteral("message"), message}});
}

void DeviceActionsController::executeTargets(const QStringList& ids, const QString& action)
{
    if (busy_) {
        setStatus(QStringLiteral("上一组操作仍在执行"));
        return;
    }
    if (!supports(action)) {
        setStatus(QStringLiteral("当前 USB 控制桥未开放该系统按键"));
        return;
    }
    if (ids.isEmpty()) {
        setStatus(QStringLiteral("请先连接并选择目标设备"));
        return;
    }
    results_.clear();
    pendingCount_ = 0;
    sentCount_ = 0;
    for (const QString& id : ids) {
        if (!control_->readyFor(id)) {
            const bool interrupted = deviceModel_->deviceById(id).value(devices::keys::state).toString() == devices::states::interrupted;
            append(id, false, interrupted ? QStringLiteral("设备已断开") : QStringLiteral("请先完成 USB 控制准备"));
            continue;
        }
        ++pendingCount_;
        if (const ButtonAction* button = buttonFor(action))
            startButton(id, action, button->usage);
        else if (const GestureAction* gesture = gestureFor(action))
            startGesture(id, action, gesture->from, gesture->to);
    }
    busy_ = pendingCount_ > 0;
    const QString text = busy_ ? QStringLiteral("正在向 %1 台设备发送手势…").arg(pendingCount_)
                               : QStringLiteral("所选设备均不可控制；已逐台列出原因");
    status_ = text;
    emit changed();
}

bool DeviceActionsController::press(const QString& id, int usage)
{
    if (!control_->sendButton(id, usage, true))
        return false;
    ++releaseTurns_[releaseKey(id, usage)];
    return true;
}

void DeviceActionsController::startButton(const QString& id, const QString& action, int usage)
{
    if (!press(id, usage)) {
        --pendingCount_;
        append(id, false, QStringLiteral("系统按键发送失败，请检查控制连接"));
        return;
    }
    const int hold = action == QLatin1String("lock") ? LockHoldMs : HoldMs;
    timers_->singleShot(hold, this, [this, id, action, usage] { releaseButton(id, action, usage); });
}

void DeviceActionsController::releaseButton(const QString& id, const QString& action, int usage)
{
    const bool released = control_->sendButton(id, usage, false);
    if (!released)
        retryRelease(id, usage);
    if (released && action == QLatin1String("appSwitcher")) {
        timers_->singleShot(SecondPressGapMs, this, [this, id, action, usage] { pressAgain(id, action, usage); });
        return;
    }
    finishGesture(id, action, released);
}

void DeviceActionsController::pressAgain(const QString& id, const QString& action, int usage)
{
    if (!press(id, usage)) {
        finishGesture(id, action, false);
        return;
    }
    timers_->singleShot(HoldMs, this, [this, id, action, usage] {
        const bool released = control_->sendButton(id, usage, false);
        if (!released)
            retryRelease(id, usage);
        finishGesture(id, action, released);
    });
}

void DeviceActionsController::retryRelease(const QString& id, int usage)
{
    const QString key = releaseKey(id, usage);
    const quint64 turn = ++releaseTurns_[key];
    timers_->repeat(ReleaseRetryMs, this, [this, id, usage, key, turn] {
        if (releaseTurns_.value(key) != turn || !control_->readyFor(id))
            return false;
        return !control_->sendButton(id, usage, false);
    });
}

void DeviceActionsController::startGesture(const QString& id, const QString& action, QPointF from, QPointF to)
{
    control_->touch(id, QStringLiteral("down"), from.x(), from.y());
    timers_->repeat(GestureStepMs, this, [this, id, action, from, to, step = 0]() mutable {
        if (!control_->readyFor(id)) {
            finishGesture(id, action, false);
            return false;
        }
        ++step;
        if (step < GestureSteps) {
            const double t = static_cast<double>(step) / GestureSteps;
            control_->touch(id, QStringLiteral("move"), from.x() + (to.x() - from.x()) * t, from.y() + (to.y() - from.y()) * t);
            return true;
        }
        // The last step lands on the end point exactly, whatever the rounding of the steps.
        control_->touch(id, QStringLiteral("move"), to.x(), to.y());
        control_->touch(id, QStringLiteral("up"), to.x(), to.y());
        finishGesture(id, action, true);
        return false;
    });
}

void DeviceActionsController::finishGesture(const QString& id, const QString& action, bool ok)
{
    if (ok)
        ++sentCount_;
    append(id, ok, ok ? QStringLiteral("已发送") : QStringLiteral("操作发送失败或控制连接已断开"));
    if (log_)
        log_->record(QStringLiteral("设备操作 %1").arg(id), action + (ok ? QStringLiteral(" sent") : QStringLiteral(" failed")));
    if (--pendingCount_ == 0) {
        busy_ = false;
        const QString text = QStringLiteral("已发送到 %1 台设备；未就绪设备已跳过").arg(sentCount_);
        status_ = text;
    }
    emit changed();
}
