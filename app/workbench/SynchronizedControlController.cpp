#include "workbench/SynchronizedControlController.h"

#include "control/UsbControlController.h"
#include "devices/DeviceModel.h"

#include <algorithm>

namespace {

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

SynchronizedControlController::SynchronizedControlController(DeviceModel* deviceModel, UsbControlController* control,
                                                             QObject* parent)
    : QObject(parent), deviceModel_(deviceModel), control_(control),
      router_([this](const QString& id) { return control_->readyFor(id); },
              [this](const QString& id) { return identityFor(id); },
              [this](const QString& id, const QString& action, double x, double y) {
                  control_->touch(id, action, x, y);
              })
{
    connect(deviceModel, &DeviceModel::selectedIdsChanged, this, &SynchronizedControlController::selectionChanged);
    const auto reconcile = [this] {
        router_.reconcile();
        emit changed();
    };
    connect(deviceModel, &DeviceModel::devicesChanged, this, reconcile);
    connect(control, &UsbControlController::changed, this, reconcile);
    router_.selectedIds = deviceModel->selectedIds();
}

// The router's destruction ends an open gesture through the control.
SynchronizedControlController::~SynchronizedControlController() = default;

// The control's own table: the same phone behind an id for the router as for the control.
QString SynchronizedControlController::identityFor(const QString& id) const { return control_->identityFor(id); }

int SynchronizedControlController::selectedCount() const
{
    return static_cast<int>(deviceModel_->selectedIds().size());
}

int SynchronizedControlController::readyCount() const
{
    const QStringList ids = deviceModel_->selectedIds();
    return static_cast<int>(std::count_if(ids.cbegin(), ids.cend(), [this](const QString& id) { return control_->readyFor(id); }));
}

bool SynchronizedControlController::canEnable() const { return selectedCount() > 1 && readyCount() > 1; }

QString SynchronizedControlController::status() const
{
    if (!router_.enabled)
        return QStringLiteral("群控已关闭；选中至少两台可控制手机后，点击全选左侧的群控开关开启");
    QString text = QStringLiteral("已选目标 %1 台，可控 %2 台。当前操作窗口会同步到其他选中的可控设备；操作窗口无需加入多选。请保持各手机处于相同页面。")
                       .arg(selectedCount())
                       .arg(readyCount());
    if (!lastMessage_.isEmpty())
        text += QLatin1Char('\n') + lastMessage_;
    return text;
}

void SynchronizedControlController::clearReport()
{
    lastSourceId_.clear();
    lastTargetIds_.clear();
    lastMessage_.clear();
}

void SynchronizedControlController::setEnabled(bool on)
{
    if (on == router_.enabled)
        return;
    const int ready = readyCount();
    if (on && (selectedCount() <= 1 || ready <= 1)) {
        lastMessage_ = QStringLiteral("请先选中至少两台可控制的手机，再开启群控");
        emit changed();
        return;
    }
    router_.cancel();
    router_.enabled = on;
    clearReport();
    emit diagnostic(QStringLiteral("event=sync_toggle enabled=%1 selected=%2 ready=%3")
                        .arg(flag(on), deviceModel_->selectedIds().join(QLatin1Char(',')),
                             QString::number(ready)));
    emit changed();
}

void SynchronizedControlController::selectionChanged()
{
    const QStringList ids = deviceModel_->selectedIds();
    if (ids != router_.selectedIds) {
        router_.cancel();
        router_.selectedIds = ids;
    }
    if (ids.size() <= 1 && router_.enabled) {
        router_.cancel();
        router_.enabled = false;
    }
    clearReport();
    emit diagnostic(QStringLiteral("event=sync_selection selected=%1 enabled=%2").arg(ids.join(QLatin1Char(',')), flag(router_.enabled)));
    emit changed();
}

void SynchronizedControlController::touch(const QString& source, const QString& action, double x, double y)
{
    const std::uint64_t opened = router_.gesturesOpened();
    router_.touch(source, action, x, y);
    if (action != QLatin1String("down"))
        return;
    reportDown(source, router_.sourceId == source && router_.gesturesOpened() != opened);
}

void SynchronizedControlController::reportDown(const QString& source, bool accepted)
{
    lastSourceId_ = source;
    lastTargetIds_.clear();
    if (accepted)
        for (const SynchronizedTouchRouter::Target& target : router_.targets)
            if (target.pressed && router_.ready(target.id) && router_.identity(target.id) == target.identity)
                lastTargetIds_.append(target.id);

    const QStringList selected = deviceModel_->selectedIds();
    QStringList skipped;
    for (const QString& id : selected)
        if (!lastTargetIds_.contains(id))
            skipped.append(id + (router_.ready(id) ? QStringLiteral("（未接收）") : QStringLiteral("（控制未就绪）")));

    if (lastTargetIds_.isEmpty())
        lastMessage_ = QStringLiteral("未发送触控：当前设备控制未就绪，或另一窗口的触控尚未结束");
    else if (!router_.enabled)
        lastMessage_ = QStringLiteral("仅发送到 %1；同步开关未开启").arg(source);
    else if (lastTargetIds_.size() == 1)
        lastMessage_ = QStringLiteral("仅发送到 %1；没有其他已选且可控的目标").arg(source);
    else
        lastMessage_ = QStringLiteral("本次触控已分发到 %1 台：%2").arg(lastTargetIds_.size()).arg(lastTargetIds_.join(QStringLiteral("、")));
    if (router_.enabled && !skipped.isEmpty())
        lastMessage_ += QStringLiteral("；跳过 %1").arg(skipped.join(QStringLiteral("、")));

    const QString comma(QLatin1Char(','));
    emit diagnostic(QStringLiteral("event=sync_touch enabled=%1 source=%2 selected=%3 targets=%4 skipped=%5")
                        .arg(flag(router_.enabled), source, selected.join(comma), lastTargetIds_.join(comma), skipped.join(comma)));
    emit changed();
}

void SynchronizedControlController::cancel() { router_.cancel(); }
