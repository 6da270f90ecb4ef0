#pragma once
// The save dialog a pending recording is saved through: it asks the operator for a file and
// returns once the dialog has closed, while the caller's event loop keeps running (the frame pump
// of a running job must not stall behind an open dialog).
#include <QString>

class RecordingSaveDialog {
public:
    enum class Outcome {
        Chosen,      // `path` holds the chosen file
        Cancelled,   // the operator closed the dialog
        NotLocal,    // a choice without a local file path
        Unavailable, // no dialog could be created on this desktop
        Failed,      // a dialog existed but could not be shown
    };
    struct Answer {
        Outcome outcome = Outcome::Failed;
        QString path;
    };

    virtual ~RecordingSaveDialog() = default;
    // One question: the title, the file name first offered, one file type "MP4 视频 (*.mp4)".
    virtual Answer ask(const QString& title, const QString& initialName) = 0;
};
