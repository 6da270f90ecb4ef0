#pragma once
// Synchronized ("group") control for the QML, and the one entry point of every touch on a phone
// picture: each touch goes through the router to the phone under the finger and, while the
// switch is on, to the other selected phones that can take input. Around the router: the switch
// and its conditions, counts, a status text, where the last "down" went, and a diagnostic line
// for every switch, selection change and gesture start.
#include <QObject>
#include <QString>
#include <QStringList>

#include "workbench/SynchronizedTouchRouter.h"

class DeviceModel;
class UsbControlController;

class SynchronizedControlController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool canEnable READ canEnable NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(int readyCount READ readyCount NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString lastSourceId READ lastSourceId NOTIFY changed)
    Q_PROPERTY(QStringList lastTargetIds READ lastTargetIds NOTIFY changed)
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY changed)

public:
    SynchronizedControlController(DeviceModel* deviceModel, UsbControlController* control, QObject* parent = nullptr);
    ~SynchronizedControlController() override;

    bool enabled() const { return router_.enabled; }
    void setEnabled(bool on);
    bool canEnable() const;
    int selectedCount() const;
    int readyCount() const;
    QString status() const;
    QString lastSourceId() const { return lastSourceId_; }
    QStringList lastTargetIds() const { return lastTargetIds_; }
    QString lastMessage() const { return lastMessage_; }
    // The phone behind a device id: its record's serial, trimmed, upper-cased, without "-".
    QString identityFor(const QString& id) const;

    Q_INVOKABLE void touch(const QString& source, const QString& action, double x, double y);
    Q_INVOKABLE void cancel();

    const SynchronizedTouchRouter& router() const { return router_; }

signals:
    void changed();
    void diagnostic(const QString& message);

private:
    void selectionChanged();
    void reportDown(const QString& source, bool accepted);
    void clearReport();

    // Not owned; both outlive this object (the router's last "up" goes through the control).
    DeviceModel* deviceModel_;
    UsbControlController* control_;
    // After everything its callbacks use: its destruction sends the last "up"s through them.
    SynchronizedTouchRouter router_;
    QString lastSourceId_;
    QStringList lastTargetIds_;
    QString lastMessage_;
};
