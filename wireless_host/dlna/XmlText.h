#pragma once
// The few byte-wise XML rules the renderer lives by. SOAP arguments and DIDL-Lite metadata come
// from any controller on the network, so they are read by exact scanning rules rather than by a
// parser that would accept (and expand) more than a controller ever needs to send.
#include <optional>
#include <string>
#include <string_view>

namespace wireless_host::dlna {

// The five predefined entities for & < > " '; every other byte unchanged.
std::string xmlEscape(std::string_view text);
// Each of the five entity references once; anything else after "&" (numeric ones too) stays.
std::string xmlUnescape(std::string_view text);
// The unescaped text of the first element whose local name is `localName`, or none when its
// closing tag is missing.
std::optional<std::string> xmlElementText(std::string_view xml, std::string_view localName);
// The unescaped value of `attribute` in the first element named `localName` that carries it.
std::optional<std::string> xmlAttributeValue(std::string_view xml, std::string_view localName,
                                             std::string_view attribute);
// Control bytes, bytes above 0x7E and the backslash as "\xHH", so a log line stays one line.
std::string escapeForLog(std::string_view bytes);
// Without leading and trailing space, tab, CR, LF, vertical tab and form feed.
std::string_view trimmed(std::string_view text);
bool isXmlSpace(char c);
// ASCII letters lower-cased, every other byte kept (header names, URL suffixes).
std::string asciiLowerCased(std::string_view text);

} // namespace wireless_host::dlna
