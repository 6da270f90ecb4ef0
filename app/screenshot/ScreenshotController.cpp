#include "screenshot/ScreenshotController.h"

#include "devices/DeviceModel.h"
#include "portal/PortalFileChooser.h"
#include "shell/LocalConfigStore.h"
#include "usb/UsbFrameProvider.h"
#include "usb/UsbProjectionController.h"

#include "platform/paths.h"
#include "platform/process.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QString folderSetting = QStringLiteral("capture.directory");
const QString mirroringOnly = QStringLiteral("仅投屏");
const QString controllable = QStringLiteral("可控制");

QString defaultFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("TavrinMirror"));
}

QVariantMap result(const QString& id, bool success, const QString& message)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("success"), success}, {QStringLiteral("message"), message}};
}

bool showsPicture(const QString& state)
{
    return state == mirroringOnly || state == controllable;
}

} // namespace

ScreenshotController::ScreenshotController(DeviceModel* devices, UsbFrameProvider* frames,
                                           UsbProjectionController* projection, LocalConfigStore* store,
                                           QObject* parent)
    : QObject(parent), devices_(devices), frames_(frames), projection_(projection), store_(store)
{
    const QString stored = store_->value(folderSetting).toString().trimmed();
    folder_ = normalizedFolder(stored.isEmpty() ? defaultFolder() : stored);
    if (stored.isEmpty() || stored != folder_)
        store_->setValue(folderSetting, folder_);
    connect(devices_, &DeviceModel::selectedIdsChanged, this, &ScreenshotController::targetIdsChanged);
    connect(devices_, &DeviceModel::activeIdChanged, this, &ScreenshotController::targetIdsChanged);
    connect(devices_, &DeviceModel::devicesChanged, this, &ScreenshotController::targetIdsChanged);
    connect(projection_, &UsbProjectionController::frameVersionsChanged, this, &ScreenshotController::targetIdsChanged);
}

QString ScreenshotController::normalizedFolder(const QString& text)
{
    const QString trimmed = QDir::fromNativeSeparators(text.trimmed());
    if (trimmed.isEmpty())
        return {};
    return QDir::cleanPath(QDir::current().absoluteFilePath(trimmed));
}

QString ScreenshotController::fileStem(const QString& id)
{
    QString stem = id;
    for (QChar& c : stem)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-'))
            c = u'_';
    return stem;
}

QStringList ScreenshotController::targetIds() const
{
    const QStringList selected = devices_->selectedIds();
    if (!selected.isEmpty())
        return selected;
    const QString active = devices_->activeId();
    return active.isEmpty() ? QStringList() : QStringList{active};
}

QVariantList ScreenshotController::targetDevices() const
{
    QVariantList targets;
    for (const QString& id : targetIds()) {
        const QString state = devices_->deviceById(id).value(QStringLiteral("state")).toString();
        // The provider hands out a shared copy: asking for it copies no pixels.
        const bool available = showsPicture(state) && projection_->active(id)
            && !frames_->requestImage(id, nullptr, QSize(-1, -1)).isNull();
        targets.append(QVariantMap{{QStringLiteral("id"), id},
                                   {QStringLiteral("state"), state},
                                   {QStringLiteral("available"), available}});
    }
    return targets;
}

QString ScreenshotController::directory() const
{
    return QDir::toNativeSeparators(folder_);
}

void ScreenshotController::setDirectory(const QString& text)
{
    const QString folder = normalizedFolder(text);
    if (folder.isEmpty() || folder == folder_)
        return;
    folder_ = folder;
    store_->setValue(folderSetting, folder_);
    emit directoryChanged();
}

void ScreenshotController::resetResults()
{
    if (results_.isEmpty())
        return;
    results_.clear();
    emit resultsChanged();
}

void ScreenshotController::captureSelected()
{
    captureTargets(targetIds());
}

void ScreenshotController::captureFor(const QString& id)
{
    captureTargets(id.isEmpty() ? QStringList() : QStringList{id});
}

void ScreenshotController::captureTargets(const QStringList& ids)
{
    results_.clear();
    if (ids.isEmpty()) {
        results_.append(result(QString(), false, QStringLiteral("没有可截图的设备")));
        emit resultsChanged();
        return;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    bool folderTried = false;
    bool folderReady = false;
    for (const QString& id : ids)
        results_.append(captureOne(id, stamp, folderTried, folderReady));
    emit resultsChanged();
}

QVariantMap ScreenshotController::captureOne(const QString& id, const QString& stamp, bool& folderTried,
                                             bool& folderReady)
{
    const QString state = devices_->deviceById(id).value(QStringLiteral("state")).toString();
    if (!showsPicture(state) || !projection_->active(id))
        return result(id, false,
                      state == QStringLiteral("连接中断") ? QStringLiteral("设备连接中断，请恢复投屏后重试")
                                                          : QStringLiteral("设备未在投屏，无法截图"));
    const QImage picture = frames_->requestImage(id, nullptr, QSize(-1, -1));
    if (picture.isNull())
        return result(id, false, QStringLiteral("暂无可用投屏画面"));
    if (!folderTried) {
        folderTried = true;
        folderReady = QDir().mkpath(folder_);
    }
    if (!folderReady)
        return result(id, false, QStringLiteral("无法创建保存目录"));
    const QString base = QDir(folder_).filePath(fileStem(id) + QLatin1Char('_') + stamp);
    QString path = base + QStringLiteral(".png");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QStringLiteral("_%1.png").arg(n);
    QImageWriter writer(path, "png");
    if (!writer.write(picture))
        return result(id, false, writer.errorString());
    return result(id, true, QDir::toNativeSeparators(path));
}

void ScreenshotController::chooseDirectory()
{
    const portal::Answer chosen = portal::chooseFolder(QStringLiteral("选择截图保存位置"), folder_);
    if (chosen.outcome == portal::Outcome::Chosen)
        setDirectory(chosen.path);
}

void ScreenshotController::openDirectory()
{
    if (folder_.isEmpty() || !QDir().mkpath(folder_))
        return;
    const std::filesystem::path opener = platform::paths::findExecutable("xdg-open");
    if (opener.empty())
        return;
    platform::process::LaunchOptions options;
    options.program = opener;
    options.arguments = {QUrl::fromLocalFile(QFileInfo(folder_).absoluteFilePath()).toString().toStdString()};
    // The file browser is the operator's: it outlives the GUI and nothing of it is read.
    options.output = platform::process::Stream::Null;
    options.error = platform::process::Stream::Null;
    try {
        platform::process::spawnDetached(options);
    } catch (const std::exception&) {
        // No file browser could be started: nothing to report, as when the folder cannot be made.
    }
}
