// Saving a pending recording elsewhere (a copy through an atomic save file, then the staged file
// is removed) and discarding it.
#include "workbench/MediaOutputController.h"

#include "workbench/PortalSaveDialog.h"
#include "workbench/RecordingSaveDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace {

// True when writing `target` would reach the staged file itself: the same file by identity
// (device and inode, so a link, ".." or a second hard link count) when the target exists, else
// the same canonical folder and name.
bool reachesStagedFile(const QString& staged, const QString& target)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path stagedPath = staged.toStdString();
    const fs::path targetPath = target.toStdString();
    if (fs::exists(targetPath, error))
        return fs::equivalent(stagedPath, targetPath, error) && !error;
    const fs::path stagedCanonical = fs::weakly_canonical(stagedPath, error);
    if (error)
        return QFileInfo(staged).absoluteFilePath() == QFileInfo(target).absoluteFilePath();
    const fs::path targetCanonical = fs::weakly_canonical(targetPath, error);
    if (error)
        return QFileInfo(staged).absoluteFilePath() == QFileInfo(target).absoluteFilePath();
    return stagedCanonical == targetCanonical;
}

} // namespace

int MediaOutputController::pendingIndex(const QString& path) const
{
    for (int i = 0; i < pendingRecordings_.size(); ++i)
        if (pendingRecordings_.at(i).toMap().value(QStringLiteral("path")).toString() == path)
            return i;
    return -1;
}

void MediaOutputController::discardRecording(const QString& path)
{
    const int index = pendingIndex(path);
    if (index < 0)
        return;
    if (!QFile::remove(path) && QFileInfo::exists(path)) {
        setStatus(QStringLiteral("文件正在使用，无法删除暂存录制"));
        return;
    }
    pendingRecordings_.removeAt(index);
    persistPending();
    emit changed();
}

bool MediaOutputController::saveRecording(const QString& path, const QUrl& destination)
{
    if (!destination.isLocalFile() || destination.toLocalFile().isEmpty())
        return false;
    if (pendingIndex(path) < 0)
        return false;
    QString target = destination.toLocalFile();
    if (!target.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive))
        target += QStringLiteral(".mp4");
    if (reachesStagedFile(path, target)) {
        setStatus(QStringLiteral("请选择暂存目录以外的保存位置"));
        return false;
    }
    QFile source(path);
    QSaveFile copy(target);
    if (!source.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly)) {
        setStatus(QStringLiteral("无法打开录制或保存位置"));
        return false;
    }
    constexpr qint64 chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    while (!source.atEnd()) {
        const qint64 read = source.read(buffer.data(), chunk);
        if (read <= 0 || copy.write(buffer.constData(), read) != read) {
            copy.cancelWriting();
            setStatus(QStringLiteral("录制保存失败"));
            return false;
        }
    }
    if (!copy.commit()) {
        setStatus(QStringLiteral("录制保存失败，暂存文件已保留"));
        return false;
    }
    source.close();
    discardRecording(path);
    setStatus(QStringLiteral("录制已保存：%1").arg(target));
    return true;
}

void MediaOutputController::chooseSaveRecording(const QString& path)
{
    const int index = pendingIndex(path);
    if (index < 0) {
        setStatus(QStringLiteral("未找到待保存录制"));
        return;
    }
    PortalSaveDialog desktopDialog;
    RecordingSaveDialog* dialog = saveDialog_ != nullptr ? saveDialog_ : &desktopDialog;
    const QString name = pendingRecordings_.at(index).toMap().value(QStringLiteral("name")).toString();
    const RecordingSaveDialog::Answer answer = dialog->ask(QStringLiteral("保存录制"), name);
    switch (answer.outcome) {
    case RecordingSaveDialog::Outcome::Chosen:
        saveRecording(path, QUrl::fromLocalFile(answer.path));
        break;
    case RecordingSaveDialog::Outcome::Unavailable:
        setStatus(QStringLiteral("无法创建录制保存窗口"));
        break;
    case RecordingSaveDialog::Outcome::Failed:
        setStatus(QStringLiteral("无法打开录制保存窗口"));
        break;
    case RecordingSaveDialog::Outcome::Cancelled:
    case RecordingSaveDialog::Outcome::NotLocal:
        break;
    }
}
