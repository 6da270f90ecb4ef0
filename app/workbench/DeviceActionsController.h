#pragma once
// System actions for the target phones (the selection, or the active phone): hardware buttons
// as a press and a timed release of an HID consumer-page usage, system gestures as a timed
// touch swipe. Every phone of a run gets one result entry, in the order the phones finish.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class ActionTimers;
class DeviceModel;
class LogController;
class UsbControlController;

class DeviceActionsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList targetIds READ targetIds NOTIFY changed)
    Q_PROPERTY(QVariantList targets READ targets NOTIFY changed)
    Q_PROPERTY(QVariantList results READ results NOTIFY changed)
    Q_PROPERTY(int readyCount READ readyCount NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)

public:
    // `timers` paces the sequences; null: precise Qt timers.
    DeviceActionsController(DeviceModel* deviceModel, UsbControlController* control, LogController* log,
                            QObject* parent = nullptr, ActionTimers* timers = nullptr);
    ~DeviceActionsController() override;

    QStringList targetIds() const;
    QVariantList targets() const;
    QVariantList results() const { return results_; }
    int readyCount() const;
    bool busy() const { return busy_; }
    QString status() const { return status_; }

    Q_INVOKABLE bool supports(const QString& action) const;
    Q_INVOKABLE void execute(const QString& action);
    Q_INVOKABLE void executeFor(const QString& id, const QString& action);

    void executeTargets(const QStringList& ids, const QString& action);

signals:
    void changed();

private:
    void startButton(const QString& id, const QString& action, int usage);
    void releaseButton(const QString& id, const QString& action, int usage);
    void pressAgain(const QString& id, const QString& action, int usage);
    void retryRelease(const QString& id, int usage);
    bool press(const QString& id, int usage);
    void startGesture(const QString& id, const QString& action, QPointF from, QPointF to);
    void finishGesture(const QString& id, const QString& action, bool ok);
    void append(const QString& id, bool success, const QString& message);
    void setStatus(const QString& text);

    // Not owned; they outlive this object. The log may be null.
    DeviceModel* deviceModel_;
    UsbControlController* control_;
    LogController* log_;
    std::unique_ptr<ActionTimers> ownTimers_;
    ActionTimers* timers_;
    QVariantList results_;
    QString status_;
    // Per phone and usage, the turn of the latest release retry: a later retry, or a new press
    // written (whose own sequence releases it), ends the earlier one.
    QHash<QString, quint64> releaseTurns_;
    int pendingCount_ = 0;
    int sentCount_ = 0;
    bool busy_ = false;
};
