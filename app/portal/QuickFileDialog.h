#pragma once
// Qt Quick's own file and folder dialogs, for a desktop on which no file chooser portal answers.
// The dialog lives in a modal window of its own, owned by the application's focus window, and is
// awaited in a local event loop like the portal's answer, so the GUI keeps being served.
#include "portal/PortalFileChooser.h"

#include <QString>

namespace portal {

class QuickFileDialog {
public:
    // As `saveFile`: the operator is asked before an existing file is replaced, and a name
    // without the type's suffix gets it.
    static Answer saveFile(const QString& title, const QString& initialName, const FileType& type);
    // As `chooseFolder`.
    static Answer chooseFolder(const QString& title, const QString& initialFolder);
};

} // namespace portal
