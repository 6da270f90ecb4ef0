// The routes behind the common checks, and the control lease that guards every input route.
#include "localapi/LocalApiController.h"

#include "localapi/LocalApiKey.h"

#include "control/UsbControlController.h"
#include "devices/DeviceModel.h"
#include "devices/UsbProjectionActivity.h"
#include "usb/UsbFrameProvider.h"

#include "platform/crypto.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int tapUpDelayMs = 50;
constexpr qsizetype maxTextLength = 16000;

} // namespace

bool LocalApiController::leaseActive(qint64 now) const
{
    return !lease_.token.isEmpty() && now < lease_.expiry;
}

void LocalApiController::reclaimControl()
{
    lease_ = ControlLease{};
    setStatus(QStringLiteral("已收回 API 控制租约"));
}

void LocalApiController::route(QTcpSocket* socket, const QByteArray& method, const QString& path,
                               const QHash<QByteArray, QByteArray>& headers, const QJsonObject& body)
{
    if (method == "GET" && path == QLatin1String("/v1/status")) {
        respondJson(socket, 200, QJsonObject{{QStringLiteral("running"), true},
                                             {QStringLiteral("leaseActive"), leaseActive(nowMs())}});
        return;
    }
    if (method == "GET" && path == QLatin1String("/v1/devices")) {
        if (!readAllowed_) {
            respondJson(socket, 403, error(QStringLiteral("read permission disabled")));
            return;
        }
        QJsonArray list;
        for (const QVariant& record : devices_->devices())
            list.append(QJsonObject::fromVariantMap(record.toMap()));
        respondJson(socket, 200, QJsonObject{{QStringLiteral("devices"), list}});
        return;
    }
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() != 4 || pieces.at(0) != QLatin1String("v1") || pieces.at(1) != QLatin1String("devices")) {
        respondJson(socket, 404, error(QStringLiteral("unknown endpoint")));
        return;
    }
    if (devices_->deviceById(pieces.at(2)).isEmpty()) {
        respondJson(socket, 404, error(QStringLiteral("device not found")));
        return;
    }
    routeDevice(socket, method, pieces.at(2), pieces.at(3), headers, body);
}

void LocalApiController::routeDevice(QTcpSocket* socket, const QByteArray& method, const QString& id,
                                     const QString& action, const QHash<QByteArray, QByteArray>& headers,
                                     const QJsonObject& body)
{
    if (method == "GET") {
        if (action == QLatin1String("screenshot"))
            screenshotRoute(socket, id);
        else
            respondJson(socket, 404, error(QStringLiteral("unknown endpoint")));
        return;
    }
    if (method != "POST") {
        respondJson(socket, 404, error(QStringLiteral("unknown endpoint")));
        return;
    }
    if (!controlAllowed_) {
        respondJson(socket, 403, error(QStringLiteral("control permission disabled")));
        return;
    }
    const qint64 now = nowMs();
    if (action == QLatin1String("lease")) {
        leaseRoute(socket, id, now);
        return;
    }
    const QByteArray token = lease_.token.toUtf8();
    if (!leaseActive(now) || lease_.deviceId != id || !headers.contains("x-control-lease")
        || !platform::crypto::equalInConstantTime(
            std::string_view(headers.value("x-control-lease").constData(), std::size_t(headers.value("x-control-lease").size())),
            std::string_view(token.constData(), std::size_t(token.size())))) {
        respondJson(socket, 409, error(QStringLiteral("valid X-Control-Lease required")));
        return;
    }
    if (action == QLatin1String("release")) {
        reclaimControl();
        respondJson(socket, 200, QJsonObject{{QStringLiteral("released"), true}});
        return;
    }
    if (control_ == nullptr || !control_->readyFor(id)) {
        respondJson(socket, 409, error(QStringLiteral("device control not ready")));
        return;
    }
    if (action == QLatin1String("text"))
        textRoute(socket, id, body);
    else if (action == QLatin1String("tap"))
        tapRoute(socket, id, body);
    else
        respondJson(socket, 404, error(QStringLiteral("unknown endpoint")));
}

void LocalApiController::screenshotRoute(QTcpSocket* socket, const QString& id)
{
    if (!readAllowed_) {
        respondJson(socket, 403, error(QStringLiteral("read permission disabled")));
        return;
    }
    const QImage picture = frames_ ? frames_->requestImage(id, nullptr, QSize(-1, -1)) : QImage();
    if (projection_ == nullptr || !projection_->active(id) || picture.isNull()) {
        respondJson(socket, 409, error(QStringLiteral("no live frame")));
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    respond(socket, 200, png, QByteArrayLiteral("image/png"));
}

void LocalApiController::leaseRoute(QTcpSocket* socket, const QString& id, qint64 now)
{
    if (control_ == nullptr || !control_->readyFor(id)) {
        respondJson(socket, 409, error(QStringLiteral("device control not ready")));
        return;
    }
    if (leaseActive(now)) {
        respondJson(socket, 409, error(QStringLiteral("control already leased")));
        return;
    }
    lease_ = ControlLease{localapi::randomHexId(), id, now + qint64(leaseSeconds_) * 1000};
    respondJson(socket, 200, QJsonObject{{QStringLiteral("token"), lease_.token},
                                         {QStringLiteral("expiresIn"), leaseSeconds_}});
}

void LocalApiController::textRoute(QTcpSocket* socket, const QString& id, const QJsonObject& body)
{
    const QString text = body.value(QStringLiteral("text")).toString();
    if (text.isEmpty() || text.size() > maxTextLength) {
        respondJson(socket, 400, error(QStringLiteral("text length must be 1..16000")));
        return;
    }
    const QString requestId = localapi::randomHexId();
    if (!control_->sendText(id, text, requestId)) {
        respondJson(socket, 409, error(QStringLiteral("text dispatch failed")));
        return;
    }
    respondJson(socket, 200, QJsonObject{{QStringLiteral("queued"), true}, {QStringLiteral("requestId"), requestId}});
}

void LocalApiController::tapRoute(QTcpSocket* socket, const QString& id, const QJsonObject& body)
{
    const QJsonValue xValue = body.value(QStringLiteral("x"));
    const QJsonValue yValue = body.value(QStringLiteral("y"));
    if (!xValue.isDouble() || !yValue.isDouble()) {
        respondJson(socket, 400, error(QStringLiteral("numeric x/y required")));
        return;
    }
    const double x = xValue.toDouble();
    const double y = yValue.toDouble();
    if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) {
        respondJson(socket, 400, error(QStringLiteral("x/y must be 0..1")));
        return;
    }
    control_->touch(id, QStringLiteral("down"), x, y);
    // Owned by the controller, not the connection: the finger lifts even when the client is gone.
    QTimer::singleShot(tapUpDelayMs, Qt::PreciseTimer, this, [this, id, x, y] {
        if (control_)
            control_->touch(id, QStringLiteral("up"), x, y);
    });
    respondJson(socket, 200, QJsonObject{{QStringLiteral("queued"), true}});
}
