#include "workbench/WindowManagementController.h"

#include "workbench/FrameColours.h"
#include "workbench/WindowLayout.h"

#include "devices/DeviceModel.h"
#include "devices/DeviceRecord.h"
#include "devices/DeviceStateWords.h"
#include "shell/AppSettings.h"
#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"

#include <QGuiApplication>
#include <QJsonValue>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include <optional>

namespace {

const QString logCategory = QStringLiteral("窗口管理");
constexpr char alwaysOnTopKey[] = "window.alwaysOnTop";
constexpr char floatAboveWorkbenchKey[] = "window.floatAboveWorkbench";

// A stored value that is not a boolean reads as false; a missing one as the default.
bool readOption(const LocalConfigStore* store, const char* key, bool defaultValue)
{
    const QJsonValue value = store->value(QString::fromLatin1(key), defaultValue);
    return value.isBool() && value.toBool();
}

bool isMinimized(const QWindow* window)
{
    return window->windowStates().testFlag(Qt::WindowMinimized);
}

// The window as the platform layer names it: an X11 window id, which Qt's windows have only on
// its xcb platform (not offscreen, not on Wayland), and only once the native window exists.
std::optional<platform::WindowHandle> nativeHandle(const QWindow* window)
{
    if (window->handle() == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    return static_cast<platform::WindowHandle>(window->winId());
}

// Qt learns a window's frame margins once the desktop has framed it, a while after it is shown;
// a window placed before that is measured with the desktop's own estimate.
QMargins frameMarginsOf(const QWindow* window)
{
    const QMargins known = window->frameMargins();
    const std::optional<platform::WindowHandle> handle = nativeHandle(window);
    if (!known.isNull() || !handle || window->flags().testFlag(Qt::FramelessWindowHint))
        return known;
    const std::optional<platform::FrameExtents> estimate = platform::frameExtents(*handle);
    if (!estimate)
        return known;
    return QMargins(estimate->left, estimate->top, estimate->right, estimate->bottom);
}

// Qt sends the raise when its connection next wakes up; the desktop gets it at once as well.
void raiseNow(QWindow* window)
{
    window->raise();
    if (const std::optional<platform::WindowHandle> handle = nativeHandle(window))
        platform::raiseWindow(*handle);
}

// Paints the native frame of an independent window in the window's own background colour. Before
// the native window exists there is nothing to paint; the caller tries again once it is shown.
void matchIndependentWindowFrame(QQuickWindow* window)
{
    if (const std::optional<platform::WindowHandle> handle = nativeHandle(window))
        platform::setWindowFrameColours(*handle, workbench::frameColoursFor(window->color()));
}

} // namespace

WindowManagementController::WindowManagementController(AppSettings* settings, DeviceModel* devices,
                                                       LocalConfigStore* store, LogController* log, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , devices_(devices)
    , store_(store)
    , log_(log)
    , alwaysOnTop_(readOption(store, alwaysOnTopKey, false))
    , floatAboveWorkbench_(readOption(store, floatAboveWorkbenchKey, true))
{
    connect(settings_, &AppSettings::independentVisibleChanged, this, [this] {
        if (syncing_)
            return;
        if (settings_->independentVisible())
            openWindow(devices_->activeId());
        else
            closeAll();
    });
    connect(settings_, &AppSettings::framelessPreviewChanged, this, &WindowManagementController::changed);
    connect(settings_, &AppSettings::independentSizeChanged, this, &WindowManagementController::changed);
    connect(devices_, &DeviceModel::activeIdChanged, this, &WindowManagementController::changed);
    connect(devices_, &DeviceModel::devicesChanged, this, [this] {
        closeWindowsOfOfflinePhones();
        emit changed();
    });
}

int WindowManagementController::onlineCount() const
{
    return devices_->connectedCount();
}

QString WindowManagementController::targetLabel() const
{
    const QVariantMap record = devices_->deviceById(devices_->activeId());
    if (record.isEmpty())
        return QStringLiteral("未连接设备");
    return QStringLiteral("%1 · %2").arg(record.value(devices::keys::id).toString(),
                                         record.value(devices::keys::name).toString());
}

bool WindowManagementController::framelessPreview() const
{
    return settings_->framelessPreview();
}

void WindowManagementController::setFramelessPreview(bool on)
{
    if (settings_->framelessPreview() == on)
        return;
    settings_->setFramelessPreview(on);
    log(on ? QStringLiteral("已启用无边框预览") : QStringLiteral("已关闭无边框预览"));
}

void WindowManagementController::setAlwaysOnTop(bool on)
{
    if (alwaysOnTop_ == on)
        return;
    alwaysOnTop_ = on;
    store_->setValue(QString::fromLatin1(alwaysOnTopKey), on);
    const QString text = on ? QStringLiteral("独立窗口将在其他窗口上方显示") : QStringLiteral("已关闭独立窗口置顶");
    setStatus(text);
    log(text);
    emit changed();
}

void WindowManagementController::setFloatAboveWorkbench(bool on)
{
    if (floatAboveWorkbench_ == on)
        return;
    floatAboveWorkbench_ = on;
    store_->setValue(QString::fromLatin1(floatAboveWorkbenchKey), on);
    const QString text = on ? QStringLiteral("工作台激活时独立窗口将置于其上方") : QStringLiteral("已关闭工作台窗口联动");
    setStatus(text);
    log(text);
    emit changed();
}

void WindowManagementController::openWindow(const QString& id)
{
    if (!isOnline(id)) {
        setStatus(QStringLiteral("请先连接并选择一台在线 iPhone"));
        syncVisibility();
        return;
    }
    if (!openDeviceIds_.contains(id)) {
        openDeviceIds_.append(id);
        syncVisibility();
    }
    if (QWindow* window = liveWindow(id)) {
        if (isMinimized(window))
            window->showNormal();
        raiseNow(window);
        window->requestActivate();
    }
    setStatus(QStringLiteral("已打开设备 %1 的独立窗口").arg(id));
}

void WindowManagementController::closeWindow(const QString& id)
{
    if (!openDeviceIds_.contains(id))
        return;
    openDeviceIds_.removeAll(id);
    if (QWindow* window = windows_.take(id))
        window->hide();
    syncVisibility();
    setStatus(QStringLiteral("已关闭设备 %1 的独立窗口").arg(id));
}

void WindowManagementController::openSelected()
{
    int count = 0;
    for (const QString& id : devices_->selectedIds()) {
        if (!isOnline(id))
            continue;
        openWindow(id);
        ++count;
    }
    setStatus(count > 0 ? QStringLiteral("已打开所选 %1 台设备的独立窗口").arg(count)
                        : QStringLiteral("请先多选在线设备"));
}

void WindowManagementController::openAll()
{
    for (const QVariant& record : devices_->devices()) {
        const QString id = record.toMap().value(devices::keys::id).toString();
        if (isOnline(id) && !openDeviceIds_.contains(id))
            openDeviceIds_.append(id);
    }
    syncVisibility();
    for (const QString& id : openDeviceIds_) {
        QWindow* window = liveWindow(id);
        if (window == nullptr)
            continue;
        if (isMinimized(window))
            window->showNormal();
        raiseNow(window);
    }
    const QString text = openDeviceIds_.isEmpty()
                             ? QStringLiteral("没有可打开窗口的在线设备")
                             : QStringLiteral("已打开全部 %1 个独立窗口").arg(openDeviceIds_.size());
    setStatus(text);
    log(text);
}

void WindowManagementController::closeAll()
{
    for (const QPointer<QWindow>& window : std::as_const(windows_)) {
        if (window)
            window->hide();
    }
    windows_.clear();
    openDeviceIds_.clear();
    syncVisibility();
    const QString text = QStringLiteral("已关闭全部独立窗口");
    setStatus(text);
    log(text);
}

void WindowManagementController::rotateAll()
{
    if (openDeviceIds_.isEmpty()) {
        setStatus(QStringLiteral("请先打开独立窗口"));
        return;
    }
    for (const QString& id : std::as_const(openDeviceIds_))
        devices_->rotateIndependentFor(id);
    setStatus(QStringLiteral("已旋转 %1 个独立窗口").arg(openDeviceIds_.size()));
}

void WindowManagementController::rotatePreview()
{
    rotateAll();
}

void WindowManagementController::tileAll()
{
    QList<QWindow*> windows;
    for (const QString& id : std::as_const(openDeviceIds_)) {
        if (QWindow* window = liveWindow(id))
            windows.append(window);
    }
    if (windows.isEmpty()) {
        setStatus(QStringLiteral("请先打开独立窗口"));
        return;
    }
    QScreen* screen = referenceScreen(windows.first());
    if (screen == nullptr)
        return;
    QList<workbench::TiledWindow> measured;
    for (QWindow* window : windows) {
        window->showNormal();
        window->setScreen(screen);
        measured.append({window->geometry().size(), frameMarginsOf(window), window->minimumSize()});
    }
    const workbench::TileLayout layout = workbench::tileLayout(screen->availableGeometry(), measured);
    if (layout.placements.isEmpty()) {
        setStatus(QStringLiteral("窗口过多，当前屏幕无法完整平铺，请关闭部分窗口后重试"));
        return;
    }
    for (qsizetype i = 0; i < windows.size(); ++i) {
        windows[i]->resize(layout.placements[i].clientSize);
        windows[i]->setFramePosition(layout.placements[i].framePosition);
        raiseNow(windows[i]);
    }
    setStatus(QStringLiteral("已平铺 %1 个独立窗口").arg(windows.size()));
}

void WindowManagementController::raiseAll()
{
    if (!floatAboveWorkbench_)
        return;
    for (const QPointer<QWindow>& window : std::as_const(windows_)) {
        if (window && window->isVisible())
            raiseNow(window);
    }
}

void WindowManagementController::registerWindow(const QString& id, QWindow* window)
{
    if (window == nullptr || !openDeviceIds_.contains(id))
        return;
    windows_.insert(id, window);
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
        // A window registered again must not paint its frame once per registration.
        disconnect(quick, nullptr, this, nullptr);
        matchIndependentWindowFrame(quick);
        connect(quick, &QQuickWindow::colorChanged, this, [quick] { matchIndependentWindowFrame(quick); });
        // The native window is created while the window becomes visible: colour it one turn later.
        const QPointer<QQuickWindow> guarded(quick);
        connect(
            quick, &QWindow::visibleChanged, this,
            [guarded] {
                if (guarded)
                    matchIndependentWindowFrame(guarded);
            },
            Qt::QueuedConnection);
    }
    placeRegisteredWindow(id, window);
}

void WindowManagementController::setWorkbenchWindow(QWindow* window)
{
    workbenchWindow_ = window;
}

void WindowManagementController::openPreview()
{
    openWindow(devices_->activeId());
}

void WindowManagementController::closePreview()
{
    closeWindow(devices_->activeId());
}

void WindowManagementController::togglePreview()
{
    const QString active = devices_->activeId();
    if (openDeviceIds_.contains(active))
        closeWindow(active);
    else
        openWindow(active);
}

void WindowManagementController::centerPreview()
{
    const QString active = devices_->activeId();
    if (!openDeviceIds_.contains(active))
        openWindow(active);
    QWindow* window = liveWindow(active);
    if (window == nullptr || window->screen() == nullptr)
        return;
    window->showNormal();
    window->setPosition(
        workbench::centredClientPosition(window->screen()->availableGeometry(), window->geometry().size()));
    setStatus(QStringLiteral("独立窗口已居中"));
}

bool WindowManagementController::isOnline(const QString& id) const
{
    const QVariantMap record = devices_->deviceById(id);
    return !record.isEmpty() && devices::states::isOnline(record.value(devices::keys::state).toString());
}

QWindow* WindowManagementController::liveWindow(const QString& id) const
{
    return windows_.value(id).data();
}

QScreen* WindowManagementController::referenceScreen(QWindow* fallback) const
{
    if (workbenchWindow_)
        return workbenchWindow_->screen();
    return fallback != nullptr ? fallback->screen() : nullptr;
}

void WindowManagementController::placeRegisteredWindow(const QString& id, QWindow* window)
{
    QScreen* screen = referenceScreen(window);
    if (screen == nullptr)
        return;
    window->setScreen(screen);
    const workbench::WindowPlacement placement =
        workbench::registrationPlacement(screen->availableGeometry(), window->geometry().size(),
                                         frameMarginsOf(window), static_cast<int>(openDeviceIds_.indexOf(id)));
    window->resize(placement.clientSize);
    window->setFramePosition(placement.framePosition);
}

void WindowManagementController::setStatus(const QString& text)
{
    if (text == status_)
        return;
    status_ = text;
    emit changed();
}

void WindowManagementController::syncVisibility()
{
    syncing_ = true;
    settings_->setIndependentVisible(!openDeviceIds_.isEmpty());
    syncing_ = false;
    emit changed();
}

void WindowManagementController::log(const QString& text)
{
    if (log_ != nullptr)
        log_->record(logCategory, text);
}

void WindowManagementController::closeWindowsOfOfflinePhones()
{
    const QStringList open = openDeviceIds_;
    for (const QString& id : open) {
        if (!isOnline(id))
            closeWindow(id);
    }
}
