#include "localapi/LocalApiController.h"

#include "localapi/HttpRequestReader.h"
#include "localapi/LocalApiKey.h"
#include "localapi/RequestChecks.h"
#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"

#include "platform/clock.h"
#include "platform/data_protection.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QString logCategory = QStringLiteral("本地 API");
constexpr int defaultPort = 17890;
constexpr int defaultLeaseSeconds = 30;

bool portInRange(int value) { return value >= 1024 && value <= 65535; }
bool leaseInRange(int value) { return value >= 5 && value <= 300; }

QByteArray reasonPhrase(int code)
{
    switch (code) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    default: return "Service Unavailable";
    }
}

// What one connection keeps between its reads; released with the last handler holding it.
struct Connection {
    QByteArray buffer;
    bool handled = false;
};

} // namespace

LocalApiController::LocalApiController(LocalConfigStore* store, LogController* log, QObject* parent)
    : LocalApiController(store, log, platform::systemClock(), Options{}, parent)
{
}

LocalApiController::LocalApiController(LocalConfigStore* store, LogController* log, platform::Clock& clock,
                                       Options options, QObject* parent)
    : QObject(parent), server_(std::make_unique<QTcpServer>()), store_(store), log_(log), clock_(clock),
      options_(std::move(options))
{
    if (options_.keyFile.empty())
        options_.keyFile = platform::data_protection::defaultKeyFile();
    port_ = store_->value(QStringLiteral("localApi.port"), defaultPort).toInt();
    leaseSeconds_ = store_->value(QStringLiteral("localApi.leaseSeconds"), defaultLeaseSeconds).toInt();
    enabled_ = store_->value(QStringLiteral("localApi.enabled"), false).toBool();
    readAllowed_ = store_->value(QStringLiteral("localApi.readAllowed"), true).toBool();
    controlAllowed_ = store_->value(QStringLiteral("localApi.controlAllowed"), false).toBool();
    apiKey_ = localapi::loadOrMakeKey(*store_, options_.keyFile);
    connect(server_.get(), &QTcpServer::newConnection, this, &LocalApiController::acceptConnections);
    if (!portInRange(port_))
        port_ = defaultPort;
    if (!leaseInRange(leaseSeconds_))
        leaseSeconds_ = defaultLeaseSeconds;
}

LocalApiController::~LocalApiController() = default;

void LocalApiController::setPort(int value)
{
    if (!portInRange(value) || value == port_)
        return;
    port_ = value;
    emit changed();
}

void LocalApiController::setLeaseSeconds(int value)
{
    if (!leaseInRange(value) || value == leaseSeconds_)
        return;
    leaseSeconds_ = value;
    emit changed();
}

void LocalApiController::setEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    emit changed();
}

void LocalApiController::setReadAllowed(bool value)
{
    if (value == readAllowed_)
        return;
    readAllowed_ = value;
    emit changed();
}

void LocalApiController::setControlAllowed(bool value)
{
    if (value == controlAllowed_)
        return;
    controlAllowed_ = value;
    if (!value)
        reclaimControl();
    emit changed();
}

void LocalApiController::setStatus(const QString& text)
{
    if (text == status_)
        return;
    status_ = text;
    emit changed();
}

void LocalApiController::bind(DeviceModel* devices, UsbControlController* control, UsbFrameProvider* frames,
                              const UsbProjectionActivity* projection)
{
    devices_ = devices;
    control_ = control;
    frames_ = frames;
    projection_ = projection;
    if (enabled_)
        saveConfiguration();
}

bool LocalApiController::saveConfiguration()
{
    // The port and lease length are kept in range by their setters; a value from elsewhere is
    // refused here before anything is stored.
    if (!portInRange(port_)) {
        setStatus(QStringLiteral("端口范围为 1024–65535"));
        return false;
    }
    if (!leaseInRange(leaseSeconds_)) {
        setStatus(QStringLiteral("控制租约范围为 5–300 秒"));
        return false;
    }
    store_->setValue(QStringLiteral("localApi.port"), port_);
    store_->setValue(QStringLiteral("localApi.leaseSeconds"), leaseSeconds_);
    store_->setValue(QStringLiteral("localApi.enabled"), enabled_);
    store_->setValue(QStringLiteral("localApi.readAllowed"), readAllowed_);
    store_->setValue(QStringLiteral("localApi.controlAllowed"), controlAllowed_);
    if (!enabled_ || (server_->isListening() && server_->serverPort() != port_)) {
        server_->close();
        reclaimControl();
    }
    if (enabled_ && !server_->isListening()
        && !server_->listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port_))) {
        setStatus(QStringLiteral("监听失败：%1").arg(server_->errorString()));
        emit changed();
        return false;
    }
    setStatus(server_->isListening()
                  ? QStringLiteral("已监听 http://127.0.0.1:%1 · 请求需携带 Bearer Key").arg(port_)
                  : QStringLiteral("本地 API 已关闭"));
    if (log_)
        log_->record(logCategory, status_);
    emit changed(); // `running` may have changed with an unchanged status
    return true;
}

void LocalApiController::beginShutdown()
{
    server_->close();
    lease_ = ControlLease{};
    for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>())
        socket->abort();
    emit changed();
}

void LocalApiController::acceptConnections()
{
    while (server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        auto connection = std::make_shared<Connection>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(options_.connectionLimitMs, Qt::CoarseTimer, socket, [socket] { socket->disconnectFromHost(); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] {
            if (connection->handled) {
                socket->readAll();
                return;
            }
            connection->buffer.append(socket->readAll());
            const localapi::ReadOutcome outcome = localapi::readRequest(connection->buffer);
            switch (outcome.kind) {
            case localapi::ReadOutcome::Kind::NeedMore:
                return;
            case localapi::ReadOutcome::Kind::TooLarge:
                connection->handled = true;
                respondJson(socket, 400, error(QStringLiteral("request too large")));
                return;
            case localapi::ReadOutcome::Kind::BadFraming:
                connection->handled = true;
                respond(socket, 400, QByteArrayLiteral("{}"), QByteArrayLiteral("application/json"));
                return;
            case localapi::ReadOutcome::Kind::Complete:
                connection->handled = true;
                handleRequest(socket, connection->buffer.first(outcome.length));
                return;
            }
        });
    }
}

void LocalApiController::respond(QTcpSocket* socket, int code, const QByteArray& body, const QByteArray& contentType)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reasonPhrase(code);
    bytes += "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size());
    bytes += "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n\r\n";
    bytes += body;
    socket->write(bytes);
    // Hands the answer to the kernel now rather than on the loop's next turn; the close still
    // waits for whatever did not fit.
    socket->flush();
    socket->disconnectFromHost();
}

void LocalApiController::respondJson(QTcpSocket* socket, int code, const QJsonObject& body)
{
    respond(socket, code, QJsonDocument(body).toJson(QJsonDocument::Compact), QByteArrayLiteral("application/json"));
}

QJsonObject LocalApiController::error(const QString& message)
{
    return QJsonObject{{QStringLiteral("error"), message}};
}

void LocalApiController::handleRequest(QTcpSocket* socket, const QByteArray& request)
{
    if (!enabled_ || !server_->isListening() || devices_ == nullptr) {
        respondJson(socket, 503, error(QStringLiteral("service disabled")));
        return;
    }
    const localapi::RequestHead head = localapi::parseRequest(request);
    const localapi::CheckedRequest checked = localapi::checkRequest(head, apiKey_.toUtf8());
    if (checked.refusal != 0) {
        respondJson(socket, checked.refusal, error(checked.error));
        return;
    }
    route(socket, head.method, checked.path, head.headers, checked.body);
}

qint64 LocalApiController::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow().time_since_epoch()).count();
}
