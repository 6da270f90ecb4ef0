#pragma once
// The desktop's save dialog for a recording: the desktop portal's FileChooser, awaited in a local
// event loop, so the frame pump and the tools' pipes keep being served while the dialog is open.
#include "workbench/RecordingSaveDialog.h"

class PortalSaveDialog : public RecordingSaveDialog {
public:
    Answer ask(const QString& title, const QString& initialName) override;
};
