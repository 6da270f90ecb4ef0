#include "workbench/PortalSaveDialog.h"

RecordingSaveDialog::Answer PortalSaveDialog::ask(const QString& title, const QString& initialName)
{
    return portal::saveFile(title, initialName, {QStringLiteral("MP4 视频 (*.mp4)"), QStringLiteral("*.mp4")});
}
