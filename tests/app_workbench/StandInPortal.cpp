// A stand-in for the XDG desktop portal's FileChooser, on the session bus the test gives it: it
// answers SaveFile at once with the file of the offered name in the folder it was started with,
// or with a cancel, and writes what it was asked (title and options) to a file for the test.
//
//   stand_in_portal FOLDER ASKED-FILE [--cancel]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

class FileChooser : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    FileChooser(QString folder, QString asked, bool cancel) : folder_(std::move(folder)), asked_(std::move(asked)), cancel_(cancel) {}

public slots:
    QDBusObjectPath SaveFile(const QString& parent, const QString& title, const QVariantMap& options, const QDBusMessage& message)
    {
        Q_UNUSED(parent);
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        const QString name = options.value(QStringLiteral("current_name")).toString();
        QFile record(asked_);
        if (record.open(QIODevice::WriteOnly | QIODevice::Truncate))
            record.write((title + QLatin1Char('\n') + name + QLatin1Char('\n') +
                          options.value(QStringLiteral("filters")).typeName() + QLatin1Char('\n'))
                             .toUtf8());
        const bool cancel = cancel_;
        const QString chosen = QUrl::fromLocalFile(folder_ + QLatin1Char('/') + name).toString();
        const QString destination = message.service();
        QTimer::singleShot(50, this, [path, cancel, chosen, destination] {
            QDBusMessage response =
                QDBusMessage::createTargetedSignal(destination, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            QVariantMap results;
            if (!cancel)
                results.insert(QStringLiteral("uris"), QStringList{chosen});
            response << uint(cancel ? 1 : 0) << results;
            QDBusConnection::sessionBus().send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    QString folder_;
    QString asked_;
    bool cancel_;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 64;
    FileChooser chooser(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), argc > 3 && QByteArray(argv[3]) == "--cancel");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &chooser, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        return 69;
    return app.exec();
}

#include "StandInPortal.moc"
