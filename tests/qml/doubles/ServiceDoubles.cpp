#include "ServiceDoubles.h"

#include "screenshot/ScreenshotController.h"

#include <QDir>
#include <QWindow>

namespace tavrin::test {

void UsbDriverManagerDouble::fakeStatus(const QString& status)
{
    status_ = status;
    emit statusChanged();
}

void UsbDriverManagerDouble::fakeReset()
{
    refreshes_ = 0;
    starts_.clear();
}

bool UsbDriverManagerDouble::start(const QString& udid)
{
    starts_.append(udid);
    if (managerPresent_)
        return true;
    fakeStatus(QStringLiteral("未找到 Tavrin.Driver。"));
    return false;
}

int UsbDriverInventoryDouble::installedCount() const
{
    int count = 0;
    for (const QVariant& entry : entries_)
        count += entry.toMap().value(QStringLiteral("installed")).toBool() ? 1 : 0;
    return count;
}

void UsbDriverInventoryDouble::fakeEntries(const QVariantList& entries)
{
    entries_ = entries;
    emit entriesChanged();
}

void UsbProjectionPreflightDouble::fakeResults(const QVariantMap& results)
{
    results_ = results;
    emit statusChanged();
}

void UsbWorkflowDouble::fakeStatuses(const QVariantMap& statuses)
{
    statuses_ = statuses;
    emit statusesChanged();
}

QString ScreenshotDouble::directory() const
{
    return QDir::toNativeSeparators(folder_);
}

void ScreenshotDouble::setDirectory(const QString& text)
{
    ++writes_;
    const QString folder = ScreenshotController::normalizedFolder(text);
    if (folder.isEmpty() || folder == folder_)
        return;
    folder_ = folder;
    emit directoryChanged();
}

void WindowManagementDouble::setFloatAboveWorkbench(bool on)
{
    if (on == floatAboveWorkbench_)
        return;
    floatAboveWorkbench_ = on;
    emit changed();
}

void WindowManagementDouble::setWorkbenchWindow(QWindow* window)
{
    ++workbenchSets_;
    workbench_ = window;
}

void WindowManagementDouble::openWindow(const QString& id)
{
    record(QStringLiteral("open:") + id);
    if (openDeviceIds_.contains(id))
        return;
    openDeviceIds_.append(id);
    emit changed();
}

void WindowManagementDouble::closeWindow(const QString& id)
{
    record(QStringLiteral("close:") + id);
    registered_.remove(id);
    if (openDeviceIds_.removeAll(id) > 0)
        emit changed();
}

void WindowManagementDouble::registerWindow(const QString& id, QWindow* window)
{
    registered_.insert(id, window);
}

QObject* WindowManagementDouble::fakeWorkbenchWindow() const
{
    return workbench_;
}

} // namespace tavrin::test
