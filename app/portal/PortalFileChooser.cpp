#include "portal/PortalFileChooser.h"

#include "portal/QuickFileDialog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>
#include <QWindow>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// One file type of the portal's "filters" option: a(sa(us)), pattern kind 0 a glob.
struct FilterPattern {
    uint kind = 0;
    QString pattern;
};
struct FileFilter {
    QString name;
    QList<FilterPattern> patterns;
};

QDBusArgument& operator<<(QDBusArgument& argument, const FilterPattern& pattern)
{
    argument.beginStructure();
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FilterPattern& pattern)
{
    argument.beginStructure();
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const FileFilter& filter)
{
    argument.beginStructure();
    argument << filter.name << filter.patterns;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FileFilter& filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.patterns;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(FilterPattern)
Q_DECLARE_METATYPE(FileFilter)

namespace {

// Receives the request's Response signal and ends the wait.
class ResponseCatcher : public QObject {
    Q_OBJECT

public:
    explicit ResponseCatcher(QEventLoop* loop) : loop_(loop) {}
    bool answered = false;
    uint response = 2;
    QVariantMap results;

public slots:
    void onResponse(uint code, const QVariantMap& values)
    {
        answered = true;
        response = code;
        results = values;
        loop_->quit();
    }

private:
    QEventLoop* loop_;
};

using portal::Answer;
using portal::Outcome;

// The portal may not be running yet: the bus starts it on the first call when it can.
bool portalOnBus(QDBusConnection& bus)
{
    QDBusConnectionInterface* names = bus.interface();
    return names->isServiceRegistered(portalService).value() || names->activatableServiceNames().value().contains(portalService);
}

// The errors of a call that no FileChooser answered: no portal could be started, or it has no
// file chooser behind it, or it never replied.
bool noFileChooser(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownObject:
        return true;
    default:
        return error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
    }
}

// The window the dialog belongs to, in the portal's form ("x11:<id>"); empty when there is none
// the portal could find.
QString parentWindow()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return {};
    QWindow* focus = QGuiApplication::focusWindow();
    if (focus == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:%1").arg(focus->winId(), 0, 16);
}

// One question to the FileChooser: `method` with the caller's `options`; the request's handle
// token is added here. The call, too, is awaited in the local loop: starting the portal can take
// a while.
Answer ask(const QString& method, const QString& title, QVariantMap options)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr || !portalOnBus(bus))
        return {Outcome::Unavailable, {}};

    // The request object's path is known before the call, so its answer cannot be missed.
    const QString token = QStringLiteral("tavrin_") + QUuid::createUuid().toString(QUuid::Id128);
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    QString requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

    QEventLoop loop;
    ResponseCatcher catcher(&loop);
    const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
    const QString response = QStringLiteral("Response");
    bus.connect(portalService, requestPath, requestInterface, response, &catcher, SLOT(onResponse(uint, QVariantMap)));

    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                       method);
    call << parentWindow() << title << options;
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    QDBusError callError;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
        const QDBusPendingReply<QDBusObjectPath> reply = watcher;
        if (reply.isError()) {
            callError = reply.error();
            loop.quit();
            return;
        }
        // An older portal may choose its own request path.
        if (reply.value().path() != requestPath) {
            bus.disconnect(portalService, requestPath, requestInterface, response, &catcher, SLOT(onResponse(uint, QVariantMap)));
            requestPath = reply.value().path();
            bus.connect(portalService, requestPath, requestInterface, response, &catcher, SLOT(onResponse(uint, QVariantMap)));
        }
    });
    // The operator takes as long as they need: the wait ends with the answer, or when the portal
    // leaves the bus.
    QObject::connect(bus.interface(), &QDBusConnectionInterface::serviceUnregistered, &loop, [&loop](const QString& name) {
        if (name == portalService)
            loop.quit();
    });
    if (!catcher.answered)
        loop.exec();
    bus.disconnect(portalService, requestPath, requestInterface, response, &catcher, SLOT(onResponse(uint, QVariantMap)));

    if (callError.isValid())
        return {noFileChooser(callError) ? Outcome::Unavailable : Outcome::Failed, {}};
    if (!catcher.answered)
        return {Outcome::Failed, {}};
    // 1 is a cancel; 2, "ended in some other way", is what the GTK back end answers when the
    // operator presses Escape or closes the dialog's window: a cancel, too, not a failure.
    if (catcher.response == 1 || catcher.response == 2)
        return {Outcome::Cancelled, {}};
    if (catcher.response != 0)
        return {Outcome::Failed, {}};
    const QStringList uris = catcher.results.value(QStringLiteral("uris")).toStringList();
    const QUrl chosen = uris.isEmpty() ? QUrl() : QUrl(uris.first());
    if (!chosen.isLocalFile() || chosen.toLocalFile().isEmpty())
        return {Outcome::NotLocal, {}};
    return {Outcome::Chosen, chosen.toLocalFile()};
}

} // namespace

namespace portal {

Answer saveFile(const QString& title, const QString& initialName, const FileType& type)
{
    qDBusRegisterMetaType<FilterPattern>();
    qDBusRegisterMetaType<QList<FilterPattern>>();
    qDBusRegisterMetaType<FileFilter>();
    qDBusRegisterMetaType<QList<FileFilter>>();
    const FileFilter filter{type.name, {FilterPattern{0, type.glob}}};
    QVariantMap options;
    options.insert(QStringLiteral("current_name"), initialName);
    options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<FileFilter>{filter}));
    options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filter));
    const Answer answer = ask(QStringLiteral("SaveFile"), title, options);
    return answer.outcome == Outcome::Unavailable ? QuickFileDialog::saveFile(title, initialName, type) : answer;
}

Answer chooseFolder(const QString& title, const QString& initialFolder)
{
    QVariantMap options;
    options.insert(QStringLiteral("directory"), true);
    if (!initialFolder.isEmpty()) {
        // The portal takes a file name as bytes with their terminating NUL.
        QByteArray folder = QFile::encodeName(initialFolder);
        folder.append('\0');
        options.insert(QStringLiteral("current_folder"), folder);
    }
    const Answer answer = ask(QStringLiteral("OpenFile"), title, options);
    return answer.outcome == Outcome::Unavailable ? QuickFileDialog::chooseFolder(title, initialFolder) : answer;
}

} // namespace portal

#include "PortalFileChooser.moc"
