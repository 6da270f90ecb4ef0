#pragma once
// The desktop's save dialog through the XDG desktop portal's FileChooser on the session bus. The
// answer comes back as a signal of a request object; it is awaited in a local event loop, so the
// frame pump and the tools' pipes keep being served while the dialog is open.
#include "workbench/RecordingSaveDialog.h"

class PortalSaveDialog : public RecordingSaveDialog {
public:
    Answer ask(const QString& title, const QString& initialName) override;
};
