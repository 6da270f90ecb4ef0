#pragma once
// The independent phone windows taken together: which phones have one open (in opening order),
// the QML window object of each, the window options, and the bulk operations of the window panel.
// The QML creates, shows and destroys the windows after `openDeviceIds`; this object only adds
// and removes ids and restores, raises, activates, hides, places and tiles the windows it was
// handed. Each operation leaves its outcome in `status`.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class AppSettings;
class DeviceModel;
class LocalConfigStore;
class LogController;
class QScreen;
class QWindow;

class WindowManagementController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList openDeviceIds READ openDeviceIds NOTIFY changed)
    Q_PROPERTY(int onlineCount READ onlineCount NOTIFY changed)
    Q_PROPERTY(bool previewOpen READ previewOpen NOTIFY changed)
    Q_PROPERTY(int windowCount READ windowCount NOTIFY changed)
    Q_PROPERTY(QString targetLabel READ targetLabel NOTIFY changed)
    Q_PROPERTY(bool framelessPreview READ framelessPreview WRITE setFramelessPreview NOTIFY changed)
    Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop WRITE setAlwaysOnTop NOTIFY changed)
    Q_PROPERTY(bool floatAboveWorkbench READ floatAboveWorkbench WRITE setFloatAboveWorkbench NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)

public:
    WindowManagementController(AppSettings* settings, DeviceModel* devices, LocalConfigStore* store,
                               LogController* log, QObject* parent = nullptr);

    QStringList openDeviceIds() const { return openDeviceIds_; }
    int onlineCount() const;
    bool previewOpen() const { return !openDeviceIds_.isEmpty(); }
    int windowCount() const { return static_cast<int>(openDeviceIds_.size()); }
    QString targetLabel() const;
    bool framelessPreview() const;
    bool alwaysOnTop() const { return alwaysOnTop_; }
    bool floatAboveWorkbench() const { return floatAboveWorkbench_; }
    QString status() const { return status_; }

    void setFramelessPreview(bool on);
    void setAlwaysOnTop(bool on);
    void setFloatAboveWorkbench(bool on);

    Q_INVOKABLE void openWindow(const QString& id);
    Q_INVOKABLE void closeWindow(const QString& id);
    Q_INVOKABLE void openSelected();
    Q_INVOKABLE void openAll();
    Q_INVOKABLE void closeAll();
    Q_INVOKABLE void rotateAll();
    Q_INVOKABLE void tileAll();
    Q_INVOKABLE void raiseAll();
    Q_INVOKABLE void registerWindow(const QString& id, QWindow* window);
    Q_INVOKABLE void setWorkbenchWindow(QWindow* window);
    Q_INVOKABLE void openPreview();
    Q_INVOKABLE void closePreview();
    Q_INVOKABLE void togglePreview();
    Q_INVOKABLE void rotatePreview();
    Q_INVOKABLE void centerPreview();

signals:
    void changed();
    // For a view that centres the preview itself; centerPreview() centres the window directly.
    void centerPreviewRequested();

private:
    bool isOnline(const QString& id) const;
    QWindow* liveWindow(const QString& id) const;
    // The screen all independent windows gather on: the workbench's while it lives, else `fallback`'s.
    QScreen* referenceScreen(QWindow* fallback) const;
    void placeRegisteredWindow(const QString& id, QWindow* window);
    void setStatus(const QString& text);
    void syncVisibility();
    void log(const QString& text);
    void closeWindowsOfOfflinePhones();

    AppSettings* settings_;
    DeviceModel* devices_;
    LocalConfigStore* store_;
    LogController* log_;
    QStringList openDeviceIds_;
    QHash<QString, QPointer<QWindow>> windows_;
    QPointer<QWindow> workbenchWindow_;
    bool syncing_ = false;
    bool alwaysOnTop_ = false;
    bool floatAboveWorkbench_ = true;
    QString status_;
};
