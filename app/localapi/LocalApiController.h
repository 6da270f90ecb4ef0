#pragma once
// The local HTTP API on 127.0.0.1: lets scripts on this PC read the device list, fetch a phone's
// newest picture and send taps and text under a control lease. Every byte is read, framed and
// answered on the GUI thread; one request per connection, closed after its one answer.
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <filesystem>
#include <memory>

namespace platform {
class Clock;
}

class DeviceModel;
class LocalConfigStore;
class LogController;
class QTcpSocket;
class UsbControlController;
class UsbFrameProvider;
class UsbProjectionActivity;

// The API's single control lease; an expired one counts as absent.
struct ControlLease {
    QString token;
    QString deviceId;
    qint64 expiry = 0; // monotonic milliseconds; 0 when there is none
};

class LocalApiController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString host READ host CONSTANT)
    Q_PROPERTY(int port READ port WRITE setPort NOTIFY changed)
    Q_PROPERTY(int leaseSeconds READ leaseSeconds WRITE setLeaseSeconds NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool readAllowed READ readAllowed WRITE setReadAllowed NOTIFY changed)
    Q_PROPERTY(bool controlAllowed READ controlAllowed WRITE setControlAllowed NOTIFY changed)
    Q_PROPERTY(bool serviceAvailable READ serviceAvailable CONSTANT)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QString apiKeyHint READ apiKeyHint NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)

public:
    struct Options {
        std::filesystem::path keyFile; // empty: the platform's default key file
        int connectionLimitMs = 5000;
    };

    LocalApiController(LocalConfigStore* store, LogController* log, QObject* parent = nullptr);
    LocalApiController(LocalConfigStore* store, LogController* log, platform::Clock& clock, Options options,
                       QObject* parent = nullptr);
    ~LocalApiController() override;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return port_; }
    int leaseSeconds() const { return leaseSeconds_; }
    bool enabled() const { return enabled_; }
    bool readAllowed() const { return readAllowed_; }
    bool controlAllowed() const { return controlAllowed_; }
    bool serviceAvailable() const { return true; }
    bool running() const { return server_->isListening(); }
    QString apiKeyHint() const { return apiKey_; }
    QString status() const { return status_; }
    // The port the server listens on; 0 while stopped.
    quint16 listeningPort() const { return server_->isListening() ? server_->serverPort() : 0; }

    void setPort(int value);
    void setLeaseSeconds(int value);
    void setEnabled(bool value);
    void setReadAllowed(bool value);
    void setControlAllowed(bool value);
    void setStatus(const QString& text);

    void bind(DeviceModel* devices, UsbControlController* control, UsbFrameProvider* frames,
              const UsbProjectionActivity* projection);
    Q_INVOKABLE bool saveConfiguration();
    Q_INVOKABLE void reclaimControl();
    void beginShutdown();

    void respond(QTcpSocket* socket, int code, const QByteArray& body, const QByteArray& contentType);
    static QJsonObject error(const QString& message);
    void handleRequest(QTcpSocket* socket, const QByteArray& request);

signals:
    void changed();

private:
    void acceptConnections();
    void respondJson(QTcpSocket* socket, int code, const QJsonObject& body);
    void route(QTcpSocket* socket, const QByteArray& method, const QString& path,
               const QHash<QByteArray, QByteArray>& headers, const QJsonObject& body);
    void routeDevice(QTcpSocket* socket, const QByteArray& method, const QString& id, const QString& action,
                     const QHash<QByteArray, QByteArray>& headers, const QJsonObject& body);
    void screenshotRoute(QTcpSocket* socket, const QString& id);
    void leaseRoute(QTcpSocket* socket, const QString& id, qint64 now);
    void textRoute(QTcpSocket* socket, const QString& id, const QJsonObject& body);
    void tapRoute(QTcpSocket* socket, const QString& id, const QJsonObject& body);
    bool leaseActive(qint64 now) const;
    qint64 nowMs() const;

    std::unique_ptr<QTcpServer> server_;
    DeviceModel* devices_ = nullptr;
    UsbControlController* control_ = nullptr;
    UsbFrameProvider* frames_ = nullptr;
    const UsbProjectionActivity* projection_ = nullptr;
    QString apiKey_;
    ControlLease lease_;
    LocalConfigStore* store_ = nullptr;
    LogController* log_ = nullptr;
    platform::Clock& clock_;
    Options options_;
    int port_ = 17890;
    int leaseSeconds_ = 30;
    bool enabled_ = false;
    bool readAllowed_ = true;
    bool controlAllowed_ = false;
    QString status_;
};
