#pragma once
// The connection workflow with the workbench's real objects around it, made as the workbench
// makes them: the core binding (whichever core TAVRIN_RUNTIME_DIR names), the USB worker, the
// driver environment, the preflight, the mirroring sessions, phone control against the stand-in
// bridge, the installer client and the port recovery. It records the road of phase and message
// that one phone's status takes.
#include "ControllerBench.h"
#include "devtree/SysfsFixture.h"

#include "devices/MirrorCoreBridge.h"
#include "devices/UsbCoreWorker.h"
#include "usb/UsbConnectionCoordinator.h"
#include "usb/UsbDeviceRecovery.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbFirstRunInstallerClient.h"
#include "usb/UsbFrameProvider.h"
#include "usb/UsbProjectionController.h"
#include "usb/UsbProjectionPreflight.h"

#include <algorithm>
#include <memory>

namespace tavrin::test {

inline const QString phoneId = QStringLiteral("001");

// Every object of the workflow, made in the order the workbench makes them.
struct Workbench {
    // The folder holds the programs the workbench finds beside itself; empty: the running
    // program's folder.
    explicit Workbench(const QString& programFolder)
        : folder(programFolder)
        , worker(&core, tree.roots())
        , drivers(&worker, nullptr, platform::systemClock(), folder)
        , preflight(&worker, &control.model, &drivers, nullptr, platform::systemClock(), folder)
        , projection(&core, &control.model, &frames)
        , installer(nullptr, folder)
        , recovery(nullptr, folder)
    {
        coordinator = std::make_unique<UsbConnectionCoordinator>(&control.model, &drivers, &preflight, &projection,
                                                                 control.controller.get(), &installer, &recovery);
        QObject::connect(coordinator.get(), &UsbConnectionCoordinator::statusesChanged, coordinator.get(), [this] {
            const QVariantMap status = coordinator->statuses().value(phoneId).toMap();
            const QString seen = status.value(QStringLiteral("phase")).toString() + QLatin1Char(' ')
                                 + status.value(QStringLiteral("message")).toString();
            if (!status.isEmpty() && (road.isEmpty() || road.last() != seen))
                road << seen;
        });
    }
    ~Workbench()
    {
        coordinator.reset();
        worker.beginShutdown();
    }

    QString message() const
    {
        return coordinator->statuses().value(phoneId).toMap().value(QStringLiteral("message")).toString();
    }

    QString folder;
    MirrorCoreBridge core;
    SysfsFixture tree;
    UsbCoreWorker worker;
    ControllerBench control;
    UsbDriverManager drivers;
    UsbProjectionPreflight preflight;
    UsbFrameProvider frames;
    UsbProjectionController projection;
    UsbFirstRunInstallerClient installer;
    UsbDeviceRecovery recovery;
    std::unique_ptr<UsbConnectionCoordinator> coordinator;
    QStringList road;
};

// Whether the road went through these milestones in this order (each the start of an entry).
inline QString missingMilestone(const QStringList& road, const QStringList& milestones)
{
    qsizetype at = 0;
    for (const QString& milestone : milestones) {
        const auto found = std::find_if(road.cbegin() + at, road.cend(), [&](const QString& seen) { return seen.startsWith(milestone); });
        if (found == road.cend())
            return milestone;
        at = found - road.cbegin();
    }
    return {};
}

} // namespace tavrin::test
