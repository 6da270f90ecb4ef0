#pragma once
// The save dialog a pending recording is saved through: it asks the operator for a file and
// returns once the dialog has closed, while the caller's event loop keeps running (the frame pump
// of a running job must not stall behind an open dialog).
#include "portal/PortalFileChooser.h"

#include <QString>

class RecordingSaveDialog {
public:
    // Chosen (with the file's path), cancelled, not a local file, no dialog, or a dialog not shown.
    using Outcome = portal::Outcome;
    using Answer = portal::Answer;

    virtual ~RecordingSaveDialog() = default;
    // One question: the title, the file name first offered, one file type "MP4 视频 (*.mp4)".
    virtual Answer ask(const QString& title, const QString& initialName) = 0;
};
