#include "portal/QuickFileDialog.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace {

// One showing of QuickFileDialog.qml, in an engine of its own so that the application's QML
// engine and its imports are not touched. Each wait ends with the operator's next answer, or when
// the window is closed.
class DialogSession : public QObject {
    Q_OBJECT

public:
    enum class Reply { Chosen, Replace, Keep, Cancelled };

    DialogSession(const QString& title, QVariantMap properties)
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
            return; // windows need a GUI application
        QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/tavrin/portal/QuickFileDialog.qml")));
        properties.insert(QStringLiteral("title"), title);
        window_.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(properties)));
        if (!window_) {
            qWarning("file dialog: %s", qPrintable(component.errorString()));
            return;
        }
        window_->setTransientParent(QGuiApplication::focusWindow());
        connect(window_.get(), SIGNAL(answered(QUrl)), this, SLOT(onAnswered(QUrl)));
        connect(window_.get(), SIGNAL(cancelled()), this, SLOT(onCancelled()));
        connect(window_.get(), SIGNAL(replaceAnswered(bool)), this, SLOT(onReplaceAnswered(bool)));
        connect(window_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                onCancelled();
        });
    }

    ~DialogSession() override
    {
        if (window_)
            window_->disconnect(this);
    }

    bool shown() const { return window_ != nullptr; }
    QUrl chosen() const { return chosen_; }

    Reply openDialog() { return wait("openDialog", {}); }
    // Opens the file dialog again on `path`, for another name.
    Reply openDialogAt(const QString& path)
    {
        window_->setProperty("folder", QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        window_->setProperty("file", QUrl::fromLocalFile(path));
        return openDialog();
    }
    Reply askReplace(const QString& name) { return wait("askReplace", name); }

private slots:
    void onAnswered(const QUrl& url) { finish(Reply::Chosen, url); }
    void onCancelled() { finish(Reply::Cancelled, {}); }
    void onReplaceAnswered(bool replace) { finish(replace ? Reply::Replace : Reply::Keep, {}); }
    void onNameEntered()
    {
        const QString accept = window_->property("acceptLabel").toString();
        for (QQuickItem* item : window_->findChildren<QQuickItem*>()) {
            if (item->inherits("QQuickAbstractButton") && item->isVisible() && item->property("text").toString() == accept) {
                // The button box answers the button's clicked signal.
                QMetaObject::invokeMethod(item, "clicked");
                return;
            }
        }
    }

private:
    Reply wait(const char* function, const QVariant& argument)
    {
        if (!window_->isVisible())
            window_->show();
        reply_.reset();
        if (argument.isValid())
            QMetaObject::invokeMethod(window_.get(), function, Q_ARG(QVariant, argument));
        else
            QMetaObject::invokeMethod(window_.get(), function);
        focusDialog();
        // The operator takes as long as they need; closing the window counts as a cancel.
        if (!reply_)
            loop_.exec();
        return *reply_;
    }

    // The operator types at once: the name field takes the keys, its name without the suffix
    // selected, and Return in it saves, as in desktop save dialogs; a folder dialog's list takes
    // them when there is no name to type.
    void focusDialog()
    {
        auto* field = window_->findChild<QQuickItem*>(QStringLiteral("fileNameTextField"));
        if (field == nullptr || !field->isVisible()) {
            if (auto* folders = window_->findChild<QQuickItem*>(QStringLiteral("folderDialogListView")))
                folders->forceActiveFocus();
            return;
        }
        if (!returnSaves_)
            returnSaves_ = connect(field, SIGNAL(accepted()), this, SLOT(onNameEntered()));
        field->forceActiveFocus();
        const QString name = field->property("text").toString();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, int(dot > 0 ? dot : name.size())));
    }

    void finish(Reply reply, const QUrl& url)
    {
        if (reply_)
            return; // a cancel that follows the answer (the window closing) changes nothing
        reply_ = reply;
        chosen_ = url;
        loop_.quit();
    }

    QQmlEngine engine_;
    QEventLoop loop_;
    std::optional<Reply> reply_;
    QUrl chosen_;
    QMetaObject::Connection returnSaves_;
    std::unique_ptr<QQuickWindow> window_;
};

// The chosen item's local path, empty for anything else. Qt 6.4's own save dialog hands a typed
// name back as a bare absolute path, without the file scheme.
QString localPath(const QUrl& chosen)
{
    if (chosen.isLocalFile())
        return chosen.toLocalFile();
    if (chosen.scheme().isEmpty() && QDir::isAbsolutePath(chosen.path()))
        return chosen.path();
    return {};
}

QUrl folderUrl(const QString& folder)
{
    return QUrl::fromLocalFile(QDir(folder).absolutePath());
}

QString firstExisting(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

// The type's suffix (".mp4" of "*.mp4"), given to a name that does not end with it in any case.
QString withSuffix(const QString& path, const portal::FileType& type)
{
    const QString suffix = type.glob.startsWith(QLatin1String("*.")) ? type.glob.mid(1) : QString();
    if (suffix.isEmpty() || path.endsWith(suffix, Qt::CaseInsensitive))
        return path;
    return path + suffix;
}

} // namespace

namespace portal {

Answer QuickFileDialog::saveFile(const QString& title, const QString& initialName, const FileType& type)
{
    const QString folder = firstExisting(QStandardPaths::MoviesLocation);
    DialogSession session(title, {{QStringLiteral("mode"), QStringLiteral("save")},
                                  {QStringLiteral("folder"), folderUrl(folder)},
                                  {QStringLiteral("file"), QUrl::fromLocalFile(QDir(folder).filePath(initialName))},
                                  {QStringLiteral("nameFilters"), QStringList{type.name}}});
    if (!session.shown())
        return {Outcome::Unavailable, {}};
    DialogSession::Reply reply = session.openDialog();
    while (true) {
        if (reply != DialogSession::Reply::Chosen)
            return {Outcome::Cancelled, {}};
        if (localPath(session.chosen()).isEmpty())
            return {Outcome::NotLocal, {}};
        const QString path = withSuffix(localPath(session.chosen()), type);
        if (!QFileInfo::exists(path))
            return {Outcome::Chosen, path};
        // "否" brings the file dialog back for another name; closing the window cancels.
        reply = session.askReplace(QFileInfo(path).fileName());
        if (reply == DialogSession::Reply::Replace)
            return {Outcome::Chosen, path};
        if (reply == DialogSession::Reply::Cancelled)
            return {Outcome::Cancelled, {}};
        reply = session.openDialogAt(path);
    }
}

Answer QuickFileDialog::chooseFolder(const QString& title, const QString& initialFolder)
{
    const QString folder = !initialFolder.isEmpty() && QFileInfo(initialFolder).isDir() ? initialFolder : QDir::homePath();
    DialogSession session(title, {{QStringLiteral("mode"), QStringLiteral("folder")}, {QStringLiteral("folder"), folderUrl(folder)}});
    if (!session.shown())
        return {Outcome::Unavailable, {}};
    if (session.openDialog() != DialogSession::Reply::Chosen)
        return {Outcome::Cancelled, {}};
    const QString chosen = localPath(session.chosen());
    if (chosen.isEmpty())
        return {Outcome::NotLocal, {}};
    return {Outcome::Chosen, QDir::cleanPath(chosen)};
}

} // namespace portal

#include "QuickFileDialog.moc"
