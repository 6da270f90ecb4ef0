// The finished recordings that wait in the staging folder: added when a recording's tool has
// ended with data in its file, stored at once as "output.pending", and taken over at start-up
// only where their file still exists.
#include "workbench/MediaOutputController.h"

#include "shell/LocalConfigStore.h"
#include "workbench/MediaOutputSettings.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

void MediaOutputController::loadPending()
{
    // Dropped entries leave the file only when the list is next written.
    const QJsonArray stored = store_->value(media_output::pendingKey, QJsonArray()).toArray();
    for (const QJsonValue& element : stored) {
        const QVariantMap entry = element.toObject().toVariantMap();
        const QString path = entry.value(QStringLiteral("path")).toString();
        if (!path.isEmpty() && QFileInfo::exists(path))
            pendingRecordings_.append(entry);
    }
}

void MediaOutputController::addPending(const Job& job, bool recovered)
{
    QVariantMap entry;
    entry.insert(QStringLiteral("path"), job.outputPath);
    entry.insert(QStringLiteral("device"), job.deviceId);
    entry.insert(QStringLiteral("name"), QFileInfo(job.outputPath).fileName());
    entry.insert(QStringLiteral("recovered"), recovered);
    pendingRecordings_.append(entry);
    persistPending();
}

void MediaOutputController::persistPending()
{
    QJsonArray list;
    for (const QVariant& entry : pendingRecordings_)
        list.append(QJsonObject::fromVariantMap(entry.toMap()));
    store_->setValue(media_output::pendingKey, list);
    // Written at once: a recording must not be forgotten because the GUI was forced to quit
    // within the store's usual delay. A failed write is not reported here.
    store_->flush();
}
