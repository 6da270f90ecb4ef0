#pragma once
// The desktop's folder picker: the FileChooser of the desktop portal on the session bus, which
// shows the desktop's own dialog (GNOME, KDE, ...) and hands back the chosen folder.
#include <filesystem>
#include <optional>
#include <string>

namespace platform::folder_picker {

// Shows the picker titled `title`, opened in `initialFolder` when that is not empty, and waits
// for the operator. Nothing when the picker was cancelled, no portal answers, or the choice is not
// a local folder.
std::optional<std::filesystem::path> chooseFolder(const std::string& title, const std::string& initialFolder);

} // namespace platform::folder_picker
