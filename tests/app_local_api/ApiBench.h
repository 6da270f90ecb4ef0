#pragma once
// The local API as the shell binds it, over stand-ins: four phones 001..004 in a device model,
// the recording control double (001 and 002 ready), a projection that reports the phones the
// test mirrors, the real frame provider, a real configuration store in the suite's own folder,
// and the lease on a clock the test moves. The server listens on a free loopback port.
#include "ApiClient.h"
#include "ControlDoublesFixture.h"

#include "devices/MirrorCoreBridge.h"
#include "localapi/LocalApiController.h"
#include "shell/LocalConfigStore.h"
#include "support/ManualClock.h"
#include "usb/UsbFrameProvider.h"
#include "usb/UsbProjectionController.h"

#include <QSet>

#include <memory>

namespace tavrin::test {

// Reports the phones the test says are mirrored; starts nothing.
class MirroredPhones : public UsbProjectionController {
public:
    using UsbProjectionController::UsbProjectionController;
    bool active(const QString& deviceId) const override { return mirrored.contains(deviceId); }
    QSet<QString> mirrored;
};

struct ApiBench {
    explicit ApiBench(int connectionLimitMs = 5000)
        : doubles(QStringList{QStringLiteral("001"), QStringLiteral("002")})
    {
        start(connectionLimitMs);
    }

    void start(int connectionLimitMs = 5000)
    {
        api = std::make_unique<LocalApiController>(&store, &doubles.log, clock,
                                                   LocalApiController::Options{{}, connectionLimitMs});
        port = freeLoopbackPort();
        api->setPort(port);
        api->setEnabled(true);
        api->bind(&doubles.model, &doubles.control, &frames, &projection);
    }

    QStringList authorized(const QStringList& more = {}) const
    {
        QStringList arguments{QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + api->apiKeyHint()};
        return arguments + more;
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
    HttpAnswer get(const QString& path, const QStringList& more = {}) const
    {
        return curl(authorized(more) << url(path));
    }
    HttpAnswer post(const QString& path, const QByteArray& body, const QStringList& more = {}) const
    {
        return curl(authorized(more) << QStringLiteral("--data-binary") << QString::fromUtf8(body) << url(path));
    }
    HttpAnswer postLeased(const QString& path, const QByteArray& body, const QString& token) const
    {
        return post(path, body, {QStringLiteral("-H"), QStringLiteral("X-Control-Lease: ") + token});
    }

    ControlDoubles doubles;
    ManualClock clock;
    MirrorCoreBridge core;
    UsbFrameProvider frames;
    MirroredPhones projection{&core, &doubles.model, &frames};
    LocalConfigStore store;
    std::unique_ptr<LocalApiController> api;
    quint16 port = 0;
};

} // namespace tavrin::test
