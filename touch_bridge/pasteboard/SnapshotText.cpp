#include "pasteboard/SnapshotText.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "pasteboard/HtmlText.h"
#include "pasteboard/NotesRichText.h"
#include "protocol/BridgeText.h"

#include "device/Base64.h"
#include "device/PropertyList.h"
#include "text/Unicode.h"

#include <array>

namespace bridge {
namespace {

using remote::XpcArray;
using remote::XpcData;
using remote::XpcDictionary;
using remote::XpcNull;
using remote::XpcObject;

enum class PlainEncoding { Utf8, Utf16 };

constexpr std::array<std::pair<std::string_view, PlainEncoding>, 6> TextRepresentations{{
    {"public.utf8-plain-text", PlainEncoding::Utf8},
    {"public.utf16-plain-text", PlainEncoding::Utf16},
    {"public.utf16-external-plain-text", PlainEncoding::Utf16},
    {"public.plain-text", PlainEncoding::Utf8},
    {"public.text", PlainEncoding::Utf8},
    {"public.url", PlainEncoding::Utf8},
}};

constexpr char NotesRichTextType[] = "com.apple.notes.richtext";

[[noreturn]] void invalidReply(const char* message)
{
    throw BridgeFailure("DevicePasteboardError", message);
}

std::string_view bytesOf(const XpcData& data)
{
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::optional<std::string> decodePlain(const XpcData& data, PlainEncoding encoding)
{
    const std::string_view bytes = bytesOf(data);
    if (encoding == PlainEncoding::Utf8) {
        if (!text::utf8ToUtf16(bytes))
            return std::nullopt;
        return std::string(bytes);
    }
    // Without a byte-order mark the phone's UTF-16 is little-endian.
    bool bigEndian = false;
    std::size_t start = 0;
    if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFF && static_cast<std::uint8_t>(bytes[1]) == 0xFE) {
        start = 2;
    } else if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFE &&
               static_cast<std::uint8_t>(bytes[1]) == 0xFF) {
        start = 2;
        bigEndian = true;
    }
    if ((bytes.size() - start) % 2 != 0)
        return std::nullopt;
    std::u16string units;
    for (std::size_t at = start; at < bytes.size(); at += 2) {
        const auto first = static_cast<std::uint8_t>(bytes[at]);
        const auto second = static_cast<std::uint8_t>(bytes[at + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first)));
    }
    return text::utf16ToUtf8(units);
}

bool listsType(const XpcObject* types, std::string_view type)
{
    if (types == nullptr)
        return false;
    if (const auto* list = types->get<XpcArray>())
        for (const XpcObject& entry : *list)
            if (const auto* name = entry.get<std::string>(); name != nullptr && *name == type)
                return true;
    return false;
}

bool isTrue(const XpcObject* value)
{
    return value != nullptr && value->get<bool>() != nullptr && *value->get<bool>();
}

std::string kindOf(const XpcObject* value)
{
    if (value == nullptr)
        return "missing";
    if (value->get<XpcData>() != nullptr)
        return "bytes";
    if (value->get<std::string>() != nullptr)
        return "str";
    if (value->get<XpcNull>() != nullptr)
        return "none";
    return "other";
}

std::size_t lengthOf(const XpcObject* value)
{
    if (value == nullptr)
        return 0;
    if (const auto* data = value->get<XpcData>())
        return data->size();
    if (const auto* text = value->get<std::string>())
        return text::utf8ToUtf16Lenient(*text).size();
    return 0;
}

void logPending(const XpcArray& items)
{
    std::string line = "pasteboard_text_pending representations=";
    bool first = true;
    for (const XpcObject& item : items) {
        const XpcObject* data = item.find("data");
        for (const auto& [type, encoding] : TextRepresentations) {
            const XpcObject* representation = data != nullptr ? data->find(std::string(type)) : nullptr;
            if (representation == nullptr || representation->get<XpcDictionary>() == nullptr)
                continue;
            const XpcObject* payload = representation->find("data");
            line += (first ? "" : ",") + std::string(type) + ":" + kindOf(payload) + ":" +
                    std::to_string(lengthOf(payload)) + ":isPromised=" + (isTrue(representation->find("isPromised")) ? "1" : "0") +
                    ":isAvailable=" + (isTrue(representation->find("isAvailable")) ? "1" : "0");
            first = false;
        }
    }
    log::info(line);
}

const XpcArray& emptyItems()
{
    static const XpcArray none;
    return none;
}

std::optional<std::string> webArchiveText(const XpcObject* representation)
{
    const XpcObject* payload = representation != nullptr ? representation->find("data") : nullptr;
    const auto* data = payload != nullptr ? payload->get<XpcData>() : nullptr;
    if (data == nullptr || data->size() > MaxRichTextBytes)
        return std::nullopt;
    try {
        const plist::Value archive = plist::parseAny(bytesOf(*data));
        const plist::Value* main = archive.find("WebMainResource");
        if (main == nullptr)
            return std::nullopt;
        const plist::Value* mime = main->find("WebResourceMIMEType");
        if (mime == nullptr || mime->kind() != plist::Value::String ||
            (mime->text() != "text/html" && mime->text() != "application/xhtml+xml"))
            return std::nullopt;
        const plist::Value* resource = main->find("WebResourceData");
        if (resource == nullptr || resource->kind() != plist::Value::Data)
            return std::nullopt;
        const std::optional<std::string> markup = plist::decodeBase64(resource->text());
        if (!markup)
            return std::nullopt;
        std::optional<std::string_view> encoding;
        const plist::Value* encodingName = main->find("WebResourceTextEncodingName");
        if (encodingName != nullptr && encodingName->kind() == plist::Value::String)
            encoding = encodingName->text();
        return html_text(*markup, MarkupForm::Bytes, encoding);
    } catch (const plist::ParseError&) {
        return std::nullopt;
    }
}

} // namespace

void _validate_pasteboard_reply(const XpcObject& reply, std::string_view expected_command)
{
    if (reply.get<XpcDictionary>() == nullptr)
        invalidReply("device pasteboard request failed: invalid or error reply");
    const XpcObject* error = reply.find("error");
    if (error != nullptr && error->get<XpcNull>() == nullptr)
        invalidReply("device pasteboard request failed: invalid or error reply");
    if (const XpcObject* command = reply.find("command")) {
        const auto* name = command->get<std::string>();
        if (name == nullptr || *name != expected_command)
            invalidReply("device pasteboard request failed: invalid or error reply");
    }
    if (expected_command != "PULL_REPLY")
        return;
    const XpcObject* board = reply.find("pasteboard");
    if (board == nullptr)
        board = &reply;
    if (board->get<XpcDictionary>() == nullptr)
        invalidReply("device pasteboard request failed: invalid snapshot reply");
    const XpcObject* items = board->find("items");
    if (items == nullptr || items->get<XpcNull>() != nullptr)
        return;
    const auto* list = items->get<XpcArray>();
    if (list == nullptr)
        invalidReply("device pasteboard request failed: invalid snapshot reply");
    for (const XpcObject& item : *list)
        if (item.get<XpcDictionary>() == nullptr)
            invalidReply("device pasteboard request failed: invalid snapshot reply");
}

std::optional<std::string> inline_rich_text(const XpcObject& item_data)
{
    if (const XpcObject* html = item_data.find("public.html")) {
        const XpcObject* payload = html->find("data");
        std::optional<std::string> text;
        if (payload != nullptr && payload->get<std::string>() != nullptr)
            text = html_text(*payload->get<std::string>(), MarkupForm::Text);
        else if (payload != nullptr && payload->get<XpcData>() != nullptr)
            text = html_text(bytesOf(*payload->get<XpcData>()), MarkupForm::Bytes);
        if (text)
            return text;
    }
    for (const char* type : {"com.apple.webarchive", "Apple Web Archive pasteboard type"})
        if (std::optional<std::string> text = webArchiveText(item_data.find(type)))
            return text;
    return std::nullopt;
}

SnapshotText _pasteboard_snapshot_text(const XpcObject& snapshot)
{
    _validate_pasteboard_reply(snapshot, "PULL_REPLY");
    const XpcObject* board = snapshot.find("pasteboard");
    if (board == nullptr)
        board = &snapshot;
    const XpcObject* itemsValue = board->find("items");
    const XpcArray& items = itemsValue != nullptr && itemsValue->get<XpcArray>() != nullptr
                                ? *itemsValue->get<XpcArray>()
                                : emptyItems();
    static const XpcObject emptyData{XpcDictionary{}};
    bool unresolved = false;
    for (const XpcObject& item : items) {
        const XpcObject* dataValue = item.find("data");
        const XpcObject& data = dataValue != nullptr && dataValue->get<XpcDictionary>() != nullptr ? *dataValue : emptyData;
        const XpcObject* types = item.find("types");
        for (const auto& [type, encoding] : TextRepresentations) {
            const XpcObject* representation = data.find(std::string(type));
            if (representation == nullptr || representation->get<XpcDictionary>() == nullptr) {
                unresolved = unresolved || listsType(types, type);
                continue;
            }
            const XpcObject* payload = representation->find("data");
            // A string is the text, once it is UTF-8: the GUI's events carry nothing else.
            if (const auto* given = payload != nullptr ? payload->get<std::string>() : nullptr) {
                if (text::utf8ToUtf16(*given))
                    return {std::string(*given), false};
                unresolved = true;
                continue;
            }
            const auto* bytes = payload != nullptr ? payload->get<XpcData>() : nullptr;
            if (bytes == nullptr) {
                unresolved = unresolved || isTrue(representation->find("isPromised")) || listsType(types, type);
                continue;
            }
            if (std::optional<std::string> text = decodePlain(*bytes, encoding))
                return {std::move(text), false};
            unresolved = true;
        }
        if (const XpcObject* notes = data.find(NotesRichTextType)) {
            const XpcObject* payload = notes->find("data");
            if (const auto* bytes = payload != nullptr ? payload->get<XpcData>() : nullptr)
                if (std::optional<std::string> text = _notes_pasteboard_text(bytesOf(*bytes)))
                    return {std::move(text), false};
        }
        if (std::optional<std::string> text = inline_rich_text(data))
            return {std::move(text), false};
    }
    if (unresolved)
        logPending(items);
    return {std::nullopt, unresolved};
}

} // namespace bridge
