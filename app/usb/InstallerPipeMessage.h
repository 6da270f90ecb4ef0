#pragma once
// The report lines a driver installer writes to the workbench during a first-run preparation:
// one JSON object per line, ended by a single newline, with the string keys "Stage" and
// "Detail". The reader keeps the bytes after the last newline until more arrive; a line that is
// not an object with a non-empty string "Stage" is dropped. The one cancel request going the
// other way is a lone newline byte.
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace usb {

struct InstallerPipeMessage {
    std::string stage;
    std::string detail;
};

inline constexpr char installerCancelRequest = '\n';

// The line for one message, newline included.
std::string encodeInstallerMessage(const InstallerPipeMessage& message);

class InstallerLineReader {
public:
    void append(std::string_view bytes);
    // The next complete message, in the order the lines arrived.
    std::optional<InstallerPipeMessage> next();
    // Bytes after the last newline, not yet a line.
    std::size_t pendingBytes() const { return buffer_.size() - scanned_; }

private:
    std::string buffer_;
    std::size_t scanned_ = 0; // bytes of buffer_ already taken as lines
};

// One line without its newline; nothing when it carries no stage.
std::optional<InstallerPipeMessage> parseInstallerLine(std::string_view line);

} // namespace usb
