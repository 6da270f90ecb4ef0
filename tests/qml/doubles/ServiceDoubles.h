#pragma once
// Stand-ins for the back ends the workbench window and its service dialogs read: the driver
// environment and inventory, the projection preflight, the connection workflow, the screenshot
// folder and window management. Same member names as the real classes (BackendDoublesTest
// compares them); "fake..." members are the tests' own and count or set what a view did.
#include "RecordingDouble.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QWindow;

namespace tavrin::test {

// usbDriversBackend: the environment status and the outside driver manager's start, which fails
// with the real not-found text while the manager program is "missing"; each openManagerFor is
// recorded as "openManagerFor:udid".
class UsbDriverManagerDouble : public RecordingDouble {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    using RecordingDouble::RecordingDouble;
    QString status() const { return status_; }
    Q_INVOKABLE void refresh() { ++refreshes_; }
    Q_INVOKABLE bool openManager() { return start(QString()); }
    Q_INVOKABLE bool openManagerFor(const QString& udid)
    {
        record(QStringLiteral("openManagerFor:") + udid);
        return start(udid);
    }

    Q_INVOKABLE void fakeStatus(const QString& status);
    Q_INVOKABLE void fakeManagerPresent(bool present) { managerPresent_ = present; }
    Q_INVOKABLE int fakeRefreshes() const { return refreshes_; }
    // The udid of every manager start, "" for a start with no phone preselected.
    Q_INVOKABLE QStringList fakeStarts() const { return starts_; }
    Q_INVOKABLE void fakeReset();

signals:
    void statusChanged();

private:
    bool start(const QString& udid);

    QString status_;
    bool managerPresent_ = true;
    int refreshes_ = 0;
    QStringList starts_;
};

// usbDriverInventoryBackend: the component list; the installed count follows it as on the real one.
class UsbDriverInventoryDouble : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(int installedCount READ installedCount NOTIFY entriesChanged)

public:
    using QObject::QObject;
    QVariantList entries() const { return entries_; }
    int installedCount() const;
    Q_INVOKABLE void refresh() { ++refreshes_; }

    Q_INVOKABLE void fakeEntries(const QVariantList& entries);
    Q_INVOKABLE int fakeRefreshes() const { return refreshes_; }
    Q_INVOKABLE void fakeReset() { refreshes_ = 0; }

signals:
    void entriesChanged();

private:
    QVariantList entries_;
    int refreshes_ = 0;
};

// usbPreflightBackend: the per-device readiness results; a check is only recorded.
class UsbProjectionPreflightDouble : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap results READ results NOTIFY statusChanged)

public:
    using QObject::QObject;
    QVariantMap results() const { return results_; }
    Q_INVOKABLE void check(const QString& deviceId) { checked_.append(deviceId); }

    Q_INVOKABLE void fakeResults(const QVariantMap& results);
    Q_INVOKABLE QStringList fakeChecked() const { return checked_; }
    Q_INVOKABLE void fakeReset() { checked_.clear(); }

signals:
    void statusChanged();

private:
    QVariantMap results_;
    QStringList checked_;
};

// usbWorkflowBackend: the per-device workflow records; retry and stop are recorded.
class UsbWorkflowDouble : public RecordingDouble {
    Q_OBJECT
    Q_PROPERTY(QVariantMap statuses READ statuses NOTIFY statusesChanged)

public:
    using RecordingDouble::RecordingDouble;
    QVariantMap statuses() const { return statuses_; }
    Q_INVOKABLE void retry(const QString& id) { record(QStringLiteral("retry:") + id); }
    Q_INVOKABLE void stop(const QString& id) { record(QStringLiteral("stop:") + id); }

    Q_INVOKABLE void fakeStatuses(const QVariantMap& statuses);

signals:
    void statusesChanged();

private:
    QVariantMap statuses_;
};

// screenshotBackend: the folder, normalised as the real controller does; the picker and the
// file browser are only counted.
class ScreenshotDouble : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString directory READ directory WRITE setDirectory NOTIFY directoryChanged)

public:
    using QObject::QObject;
    QString directory() const;
    void setDirectory(const QString& text);
    Q_INVOKABLE void chooseDirectory() { ++chooses_; }
    Q_INVOKABLE void openDirectory() { ++opens_; }
    Q_INVOKABLE void resetResults() {}

    Q_INVOKABLE int fakeChooses() const { return chooses_; }
    Q_INVOKABLE int fakeOpens() const { return opens_; }
    Q_INVOKABLE int fakeWrites() const { return writes_; }

signals:
    void directoryChanged();

private:
    QString folder_ = QStringLiteral("/tmp/TavrinMirror");
    int chooses_ = 0;
    int opens_ = 0;
    int writes_ = 0;
};

// windowManagementBackend: the open windows and the float flag; raising and the workbench
// window are recorded; the calls are recorded as "open:<id>", "close:<id>" and "openSelected".
class WindowManagementDouble : public RecordingDouble {
    Q_OBJECT
    Q_PROPERTY(QStringList openDeviceIds READ openDeviceIds NOTIFY changed)
    Q_PROPERTY(bool floatAboveWorkbench READ floatAboveWorkbench WRITE setFloatAboveWorkbench NOTIFY changed)

public:
    using RecordingDouble::RecordingDouble;
    QStringList openDeviceIds() const { return openDeviceIds_; }
    bool floatAboveWorkbench() const { return floatAboveWorkbench_; }
    void setFloatAboveWorkbench(bool on);
    Q_INVOKABLE void raiseAll() { ++raises_; }
    Q_INVOKABLE void setWorkbenchWindow(QWindow* window);
    // Opening and closing edit the open list as the controller does; a registered window is
    // only remembered.
    Q_INVOKABLE void openWindow(const QString& id);
    Q_INVOKABLE void closeWindow(const QString& id);
    Q_INVOKABLE void registerWindow(const QString& id, QWindow* window);
    Q_INVOKABLE void openSelected() { record(QStringLiteral("openSelected")); }

    Q_INVOKABLE int fakeRaises() const { return raises_; }
    Q_INVOKABLE int fakeWorkbenchWindowSets() const { return workbenchSets_; }
    Q_INVOKABLE QObject* fakeWorkbenchWindow() const;
    Q_INVOKABLE QObject* fakeRegisteredWindow(const QString& id) const { return registered_.value(id); }

signals:
    void changed();

private:
    QStringList openDeviceIds_;
    bool floatAboveWorkbench_ = true;
    int raises_ = 0;
    int workbenchSets_ = 0;
    QObject* workbench_ = nullptr;
    QHash<QString, QObject*> registered_;
};

} // namespace tavrin::test
