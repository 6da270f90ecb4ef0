#pragma once
// The system's view of the Apple USB driver environment (on Linux: usbmuxd installed, running
// and answering), asked of the USB worker in the background and turned into one status text and
// one readiness flag; and the start of the operator's driver manager program.
#include "platform/clock.h"
#include "usb/WorkflowDrivers.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class UsbCoreWorker;

class UsbDriverManager : public QObject, public WorkflowDrivers {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool serviceReady READ serviceReady NOTIFY statusChanged)

public:
    // The program folder holds the driver manager program; empty: the running program's folder.
    explicit UsbDriverManager(UsbCoreWorker* worker, QObject* parent = nullptr,
                              platform::Clock& clock = platform::systemClock(), const QString& programFolder = QString());

    QString status() const { return status_; }
    bool serviceReady() const override { return serviceReady_; }
    // At least one environment check has been answered.
    bool environmentKnown() const override { return environmentKnown_; }

    Q_INVOKABLE void refresh() override;
    Q_INVOKABLE bool openManager();
    Q_INVOKABLE bool openManagerFor(const QString& udid);

    void environmentChecked(quint64 requestId, const QVariantMap& record);
    void update(const QString& status, bool serviceReady);

signals:
    void statusChanged();

private:
    UsbCoreWorker* worker_;
    QString status_;
    bool serviceReady_ = false;
    bool environmentKnown_ = false;
    bool checkInFlight_ = false;
    quint64 requestId_ = 0;
    std::optional<qint64> lastRequestAtMs_;
    platform::Clock& clock_;
    QString programFolder_;
};
