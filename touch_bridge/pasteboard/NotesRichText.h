#pragma once
// The text of the Notes application's own pasteboard type: a keyed archive whose root is the
// note's pasteboard data, holding the note as a protocol-buffers message. Only the archive's
// named references are followed; nothing is unarchived as objects and no attachment is read.
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

std::optional<std::string> _notes_pasteboard_text(std::string_view raw);

} // namespace bridge
