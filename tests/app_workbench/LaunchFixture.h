#pragma once
// A media output controller bound to what a launch reads: a device model with an active phone, a
// frame provider holding that phone's newest picture, a projection that says which phones still
// mirror, and a tool in the controller's program folder ("tools/ffmpeg/ffmpeg", a script that
// runs the chosen program with the launch's own command line after its own options).
#include "DeviceFixtures.h"
#include "MediaFixture.h"

#include "devices/DeviceModel.h"
#include "devices/UsbProjectionActivity.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "usb/UsbFrameProvider.h"
#include "workbench/MediaOutputController.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <memory>

namespace tavrin::test {

class ListedProjection : public UsbProjectionActivity {
public:
    QSet<QString> mirroring;
    bool starting() const override { return false; }
    bool active(const QString& deviceId) const override { return mirroring.contains(deviceId); }
    void stop(const QString& deviceId) override { mirroring.remove(deviceId); }
};

struct LaunchBench {
    LoggedSettings settings;
    TempDir programFolder;
    DeviceModel devices;
    UsbFrameProvider frames;
    ListedProjection projection;
    ManualClock clock;
    std::unique_ptr<MediaOutputController> media;

    LaunchBench()
    {
        devices.setDevices({usbPhone(QStringLiteral("001"), QStringLiteral("00008110-0001")),
                            usbPhone(QStringLiteral("002"), QStringLiteral("00008110-0002"))});
        devices.setActiveId(QStringLiteral("001"));
        projection.mirroring.insert(QStringLiteral("001"));
        media = std::make_unique<MediaOutputController>(&settings.store, &settings.log);
        MediaOutputController::Limits limits;
        limits.stopGuard = std::chrono::milliseconds(500);
        limits.destructionGrace = std::chrono::milliseconds(2000);
        media->setLimits(limits);
        media->setClock(&clock);
        media->setProgramFolder(QString::fromStdString(programFolder.path().string()));
        media->bind(&devices, &frames, &projection, nullptr);
    }

    // The bundled tool: `program` with `options`, then the launch's arguments.
    void useTool(const QString& program, const QStringList& options = {})
    {
        const QString folder = QString::fromStdString((programFolder / "tools/ffmpeg").string());
        QDir().mkpath(folder);
        QFile script(folder + QStringLiteral("/ffmpeg"));
        script.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QString line = QStringLiteral("#!/bin/sh\nexec '") + program + QLatin1Char('\'');
        for (const QString& option : options)
            line += QStringLiteral(" '") + option + QLatin1Char('\'');
        script.write((line + QStringLiteral(" \"$@\"\n")).toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

} // namespace tavrin::test
