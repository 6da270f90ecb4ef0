#pragma once
// The desktop's own file dialogs through the XDG desktop portal's FileChooser on the session bus,
// and Qt Quick's own dialogs (QuickFileDialog) where no portal answers. The answer comes back as a
// signal of a request object; it is awaited in a local event loop, so the GUI, the frame pump and
// the tools' pipes keep being served while the dialog is open.
#include <QString>

namespace portal {

enum class Outcome {
    Chosen,      // `path` holds the chosen file or folder
    Cancelled,   // the operator closed the dialog
    NotLocal,    // a choice without a local file path
    Unavailable, // neither the portal nor Qt Quick could show a dialog here
    Failed,      // a dialog existed but could not be shown
};

struct Answer {
    Outcome outcome = Outcome::Failed;
    QString path;
};

// One file type offered by a save dialog: its name as shown, and one glob ("*.mp4").
struct FileType {
    QString name;
    QString glob;
};

// Asks for a file to save to, first offering `initialName` and the one file type `type`.
Answer saveFile(const QString& title, const QString& initialName, const FileType& type);

// Asks for a folder, opened in `initialFolder` when that is not empty.
Answer chooseFolder(const QString& title, const QString& initialFolder);

} // namespace portal
