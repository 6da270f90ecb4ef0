#pragma once
// The text of a pasteboard snapshot: the plain-text representations first, then the Notes
// application's rich text, then HTML and web archives. A snapshot whose text is promised but
// not delivered, or does not decode, is "unresolved", which is told apart from an empty board.
#include "remote/XpcObject.h"

#include <optional>
#include <string>
#include <string_view>

namespace bridge {

struct SnapshotText {
    std::optional<std::string> text;
    bool unresolved = false;
    bool operator==(const SnapshotText&) const = default;
};

// Throws BridgeFailure "DevicePasteboardError" when the reply is not a dictionary, carries an
// error or another command, or (for "PULL_REPLY") its board is not a dictionary with a list of
// dictionaries as "items".
void _validate_pasteboard_reply(const remote::XpcObject& reply, std::string_view expected_command);

// Validates the snapshot as "PULL_REPLY" first (that failure passes on); its contents never fail.
SnapshotText _pasteboard_snapshot_text(const remote::XpcObject& snapshot);

// HTML and web archives of an item's "data".
std::optional<std::string> inline_rich_text(const remote::XpcObject& item_data);

} // namespace bridge
