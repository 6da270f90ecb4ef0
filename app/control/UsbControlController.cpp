#include "control/UsbControlController.h"

#include "control/IosControlSupport.h"
#include "control/UsbControlSession.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceRecord.h"
#include "usb/ProgramFolder.h"

#include <algorithm>
#include <map>

namespace {

// A state record from entries given in key order, each placed at the end of the map without a
// search: a record is built for every phone on every read of the states.
QVariantMap sortedRecord(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    std::map<QString, QVariant> record;
    for (const auto& [key, value] : entries)
        record.emplace_hint(record.end(), key, value);
    return QVariantMap(std::move(record));
}

QString text(const QVariantMap& record, const char* key) { return record.value(QLatin1String(key)).toString(); }
QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
QString operation(bool connect) { return connect ? QStringLiteral("connect") : QStringLiteral("inspect"); }

} // namespace

UsbControlController::UsbControlController(DeviceModel* deviceModel, UsbProjectionPreflight* preflight, LocalConfigStore* configStore,
                                           QObject* parent, platform::Clock& clock)
    : QObject(parent), deviceModel(deviceModel), identities_(deviceModel), preflight(preflight), configStore(configStore), clock_(clock), passTimer_(this)
{
    if (configStore)
        loadVerifiedIdentities();
    connect(deviceModel, &DeviceModel::activeIdChanged, this, &UsbControlController::changed);
    connect(deviceModel, &DeviceModel::devicesChanged, this, &UsbControlController::changed);
    passTimer_.setInterval(500);
    connect(&passTimer_, &QTimer::timeout, this, &UsbControlController::reapDisconnected);
    passTimer_.start();
}

UsbControlController::~UsbControlController()
{
    // The sessions end their children on destruction; nothing they emit then may reach a
    // controller that is half gone.
    for (UsbControlSession* session : std::as_const(sessions)) {
        if (!session)
            continue;
        session->disconnect(this);
        delete session;
    }
    sessions.clear();
}

qint64 UsbControlController::now() const { return usb::monotonicMilliseconds(clock_); }

bool UsbControlController::handshakeRunning(const UsbControlSession* session)
{
    // The session's busy covers its probes and the start-up and stop of its bridge.
    return session->busy();
}

bool UsbControlController::runningAnything(const UsbControlSession* session) { return session->active() || session->busy(); }

void UsbControlController::scheduleDispatch() { QTimer::singleShot(0, this, &UsbControlController::dispatchHandshake); }

QString UsbControlController::identityOf(const QVariantMap& record) { return devices::trimmedUpperSerial(text(record, "udid")); }

QString UsbControlController::identityFor(const QString& id) const { return identities_.identityFor(id); }

UsbControlSession* UsbControlController::sessionFor(const QString& id) const
{
    const QString identity = identityFor(id);
    return identity.isEmpty() ? nullptr : sessions.value(identity);
}

UsbControlSession* UsbControlController::selected() const { return sessionFor(deviceModel->activeId()); }

UsbControlSession* UsbControlController::ensure(const QString& id)
{
    const QString identity = identityFor(id);
    if (identity.isEmpty())
        return nullptr;
    if (UsbControlSession* existing = sessions.value(identity))
        return existing;
    auto* session = new UsbControlSession(deviceModel, preflight, this);
    if (sessionPreparer_)
        sessionPreparer_(session);
    if (runtimeVerified)
        session->setRuntimeReady();
    sessions.insert(identity, session);
    connect(session, &UsbControlSession::runtimeProbeFinished, this, [this](bool passed) {
        runtimeVerified = passed;
        if (!passed)
            return;
        for (UsbControlSession* each : std::as_const(sessions))
            if (each)
                each->setRuntimeReady();
    });
    connect(session, &UsbControlSession::changed, this, [this] {
        emit changed();
        scheduleDispatch();
    });
    connect(session, &UsbControlSession::diagnostic, this, &UsbControlController::diagnostic);
    connect(session, &UsbControlSession::wirelessIdentityVerified, this,
            [this, identity](const QString& deviceId, const QString& udid, const QString& peer) { recordVerifiedBinding(identity, deviceId, udid, peer); });
    connect(session, &UsbControlSession::wirelessTransportLost, this,
            [this, identity](const QString& deviceId) { recordTransportLost(identity, deviceId); });
    connect(session, &UsbControlSession::textResult, this,
            [this, id](const QString& requestId, bool success, const QString& code) { emit textResult(id, requestId, success, code); });
    return session;
}

void UsbControlController::enqueue(const QString& id, bool connect)
{
    UsbControlSession* session = ensure(id);
    if (!session)
        return;
    if (connect) {
        if (session->iosUnsupported() && session->deviceId() == id) {
            emit diagnostic(id, QStringLiteral("event=handshake_skipped reason=ios_version_unsupported version=%1").arg(session->iosVersion()));
            return;
        }
        if (session->readyFor(id))
            return;
    }
    const QString identity = identityFor(id);
    // The running handshake of this phone covers the request, even when it only inspects: the
    // callers ask again once it is over.
    if (identity == handshakeOwner && handshakeRunning(session))
        return;
    for (Request& request : queue) {
        if (request.identity == identity) {
            request.connect = request.connect || connect;
            return;
        }
    }
    ++requestCounter;
    queue.append({id, identity, connect, now(), requestCounter});
    emit diagnostic(id, QStringLiteral("event=handshake_queued operation=%1 depth=%2 request=%3 usb_blocked=%4")
                            .arg(operation(connect))
                            .arg(queue.size())
                            .arg(requestCounter)
                            .arg(flag(usbTransitionBlocked)));
    emit changed();
    dispatchHandshake();
}

bool UsbControlController::handshakeBusy() const
{
    const UsbControlSession* owner = handshakeOwner.isEmpty() ? nullptr : sessions.value(handshakeOwner);
    return owner && handshakeRunning(owner);
}

void UsbControlController::dispatchHandshake()
{
    if (handshakeBusy())
        return;
    if (const UsbControlSession* owner = handshakeOwner.isEmpty() ? nullptr : sessions.value(handshakeOwner)) {
        emit diagnostic(owner->deviceId(), QStringLiteral("event=handshake_finished elapsed_ms=%1 ready=%2 setup_code=%3")
                                               .arg(now() - handshakeStartedMs)
                                               .arg(flag(owner->ready()), owner->setupCode()));
    }
    handshakeOwner.clear();
    if (usbTransitionBlocked)
        return;
    while (!queue.isEmpty()) {
        const Request request = queue.takeFirst();
        if (identityFor(request.deviceId) != request.identity) {
            emit diagnostic(request.deviceId, QStringLiteral("event=handshake_dropped request=%1 reason=identity_changed").arg(request.sequence));
            continue;
        }
        UsbControlSession* session = sessions.value(request.identity);
        if (!session)
            continue;
        handshakeOwner = request.identity;
        handshakeStartedMs = now();
        emit diagnostic(request.deviceId, QStringLiteral("event=handshake_dispatched operation=%1 request=%2 wait_ms=%3 depth=%4")
                                              .arg(operation(request.connect))
                                              .arg(request.sequence)
                                              .arg(handshakeStartedMs - request.enqueuedMs)
                                              .arg(queue.size()));
        if (request.connect)
            session->connectDevice(request.deviceId);
        else
            session->inspect(request.deviceId);
        emit changed();
        if (handshakeRunning(session))
            return;
        // Ended at once (refused, or nothing to do): no finished line, the next one goes now.
        handshakeOwner.clear();
    }
}

void UsbControlController::setUsbTransitionBlocked(bool blocked)
{
    if (blocked == usbTransitionBlocked) {
        if (!blocked)
            scheduleDispatch();
        return;
    }
    const UsbControlSession* owner = handshakeOwner.isEmpty() ? nullptr : sessions.value(handshakeOwner);
    emit diagnostic(QString(), QStringLiteral("event=handshake_gate blocked=%1 queue_depth=%2 owner=%3")
                                   .arg(flag(blocked))
                                   .arg(queue.size())
                                   .arg(owner ? owner->deviceId() : QStringLiteral("none")));
    usbTransitionBlocked = blocked;
    if (!blocked)
        scheduleDispatch();
}

void UsbControlController::stopFor(const QString& id)
{
    wirelessReconnects.remove(identityFor(id));
    for (qsizetype i = queue.size() - 1; i >= 0; --i) {
        if (queue[i].deviceId != id)
            continue;
        emit diagnostic(id, QStringLiteral("event=handshake_cancelled request=%1").arg(queue[i].sequence));
        queue.removeAt(i);
    }
    if (UsbControlSession* session = sessionFor(id))
        session->stop();
    emit changed();
    scheduleDispatch();
}

void UsbControlController::stop() { stopFor(deviceModel->activeId()); }

QString UsbControlController::unsupportedAirPlayVersion(const QVariantMap& record)
{
    if (text(record, "source") != QLatin1String("AirPlay"))
        return {};
    const QString version = text(record, "osVersion");
    const int major = IosControlSupport::majorVersion(version);
    return major >= 1 && major <= 16 ? version : QString();
}

QVariantMap UsbControlController::stateFor(const QString& id) const
{
    return stateOf(deviceModel->deviceById(id), id, queuedIdentities());
}

QSet<QString> UsbControlController::queuedIdentities() const
{
    QSet<QString> identities;
    identities.reserve(queue.size());
    for (const Request& request : queue)
        identities.insert(request.identity);
    return identities;
}

QVariantMap UsbControlController::stateOf(const QVariantMap& record, const QString& id, const QSet<QString>& queuedIdentities) const
{
    const QString identity = identityOf(record);
    const UsbControlSession* session = identity.isEmpty() ? nullptr : sessions.value(identity);
    const QString version = unsupportedAirPlayVersion(record);
    if (!version.isEmpty() && (!session || !session->readyFor(id))) {
        return sortedRecord({{QStringLiteral("iosUnsupported"), true},
                             {QStringLiteral("iosVersion"), version},
                             {QStringLiteral("setupCode"), QStringLiteral("ios_version_unsupported")},
                             {QStringLiteral("status"), IosControlSupport::unsupportedMessage(version)}});
    }
    if (!session)
        return {};
    const bool queued = queuedIdentities.contains(identity);
    return sortedRecord({{QStringLiteral("active"), session->active()},
                         {QStringLiteral("busy"), queued || session->busy()},
                         {QStringLiteral("developerModeState"), session->developerModeState()},
                         {QStringLiteral("iosUnsupported"), session->iosUnsupported()},
                         {QStringLiteral("iosVersion"), session->iosVersion()},
                         {QStringLiteral("queued"), queued},
                         {QStringLiteral("ready"), session->readyFor(id)},
                         {QStringLiteral("runtimeReady"), session->runtimeReady()},
                         {QStringLiteral("setupCode"), session->setupCode()},
                         {QStringLiteral("setupObservedDuringProjection"), session->setupObservedDuringProjection()},
                         {QStringLiteral("setupState"), session->setupState()},
                         {QStringLiteral("startupStage"), static_cast<int>(session->startupStage())},
                         {QStringLiteral("status"), queued ? QStringLiteral("正在排队等待控制连接…") : session->status()},
                         {QStringLiteral("textSupported"), session->textSupported()}});
}

QVariantMap UsbControlController::states() const
{
    // `states` is read on every change, for every phone: each entry of the list is its record
    // (no second look-up by id), and the queue is read once.
    const QSet<QString> queued = queuedIdentities();
    QVariantMap result;
    for (const QVariant& entry : deviceModel->devices()) {
        const QVariantMap record = entry.toMap();
        const QString id = record.value(QStringLiteral("id")).toString();
        QVariantMap state = stateOf(record, id, queued);
        if (!state.isEmpty())
            result.insert(id, std::move(state));
    }
    return result;
}

bool UsbControlController::readyFor(const QString& id) const
{
    const UsbControlSession* session = sessionFor(id);
    return session && session->readyFor(id);
}

void UsbControlController::inspect(const QString& id)
{
    if (text(deviceModel->deviceById(id), "source") == QLatin1String("USB"))
        enqueue(id, false);
}

void UsbControlController::connectDevice(const QString& id) { enqueue(id, true); }

QString UsbControlController::status() const { return stateFor(deviceModel->activeId()).value(QStringLiteral("status")).toString(); }
QString UsbControlController::deviceId() const { return deviceModel->activeId(); }
QString UsbControlController::setupState() const { return selected() ? selected()->setupState() : QString(); }
QString UsbControlController::setupCode() const { return selected() ? selected()->setupCode() : QString(); }
QString UsbControlController::developerModeState() const { return selected() ? selected()->developerModeState() : QStringLiteral("unknown"); }
bool UsbControlController::busy() const { return stateFor(deviceModel->activeId()).value(QStringLiteral("busy")).toBool(); }
bool UsbControlController::ready() const { return selected() && selected()->ready(); }
bool UsbControlController::active() const { return selected() && selected()->active(); }
bool UsbControlController::runtimeReady() const { return selected() && selected()->runtimeReady(); }

bool UsbControlController::iosUnsupported() const
{
    if (selected() && selected()->iosUnsupported())
        return true;
    const int major = IosControlSupport::majorVersion(text(deviceModel->deviceById(deviceModel->activeId()), "osVersion").trimmed());
    return major >= 1 && major <= 16;
}

QString UsbControlController::iosVersion() const
{
    if (selected() && !selected()->iosVersion().isEmpty())
        return selected()->iosVersion();
    return text(deviceModel->deviceById(deviceModel->activeId()), "osVersion").trimmed();
}

void UsbControlController::touch(const QString& id, const QString& action, double x, double y)
{
    if (UsbControlSession* session = sessionFor(id))
        session->touch(id, action, x, y);
}

bool UsbControlController::sendText(const QString& id, const QString& text, const QString& requestId)
{
    UsbControlSession* session = sessionFor(id);
    return session && session->sendText(id, text, requestId);
}

bool UsbControlController::sendKeyboard(const QString& id, const QList<int>& usages)
{
    UsbControlSession* session = sessionFor(id);
    return session && session->sendKeyboard(id, usages);
}

bool UsbControlController::sendButton(const QString& id, int usage, bool down)
{
    UsbControlSession* session = sessionFor(id);
    return session && session->sendButton(id, usage, down);
}
