#pragma once
// The six driver and service components that wired mirroring depends on, each with its installed
// and running state, read from the system on demand for the driver panel and the diagnostics.
// On Linux: usbmuxd's udev rules, usbmuxd, the Apple-device access rule with the usbfs nodes and
// the libusb-0.1 runtime, two filter drivers that Linux does not need, and the ipheth module.
#include "platform/driver_components.h"

#include <QObject>
#include <QVariantList>

class UsbDriverInventory : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(int installedCount READ installedCount NOTIFY entriesChanged)

public:
    // The system is read below the roots' folder (a fixture tree in tests).
    explicit UsbDriverInventory(QObject* parent = nullptr, platform::drivers::SystemRoots roots = {});

    QVariantList entries() const { return entries_; }
    int installedCount() const { return installedCount_; }

    Q_INVOKABLE void refresh();

signals:
    void entriesChanged();

private:
    QVariantList entries_;
    qint32 installedCount_ = 0;
    platform::drivers::SystemRoots roots_;
};
