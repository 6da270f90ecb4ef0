#include "pasteboard/NotesRichText.h"

#include "pasteboard/HtmlText.h"
#include "pasteboard/ProtobufText.h"

#include "device/Base64.h"
#include "device/PropertyList.h"

#include <stdexcept>

namespace bridge {
namespace {

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const plist::Value& require(const plist::Value* value, plist::Value::Kind kind)
{
    if (value == nullptr || value->kind() != kind)
        throw ArchiveError("unexpected archive structure");
    return *value;
}

// A reference is a {"CF$UID": n} dictionary whose n indexes "$objects".
const plist::Value& follow(const plist::Value& objects, const plist::Value* reference)
{
    if (reference == nullptr || reference->kind() != plist::Value::Dictionary || reference->dictionary().size() != 1)
        throw ArchiveError("invalid archive reference");
    const plist::Value* uid = reference->find("CF$UID");
    if (uid == nullptr || uid->kind() != plist::Value::Integer || uid->integer() < 0 ||
        static_cast<std::uint64_t>(uid->integer()) >= objects.array().size())
        throw ArchiveError("invalid archive reference");
    return objects.array()[static_cast<std::size_t>(uid->integer())];
}

} // namespace

std::optional<std::string> _notes_pasteboard_text(std::string_view raw)
{
    if (raw.size() > MaxRichTextBytes)
        return std::nullopt;
    try {
        const plist::Value archive = plist::parseAny(raw);
        if (require(archive.find("$archiver"), plist::Value::String).text() != "NSKeyedArchiver")
            return std::nullopt;
        const plist::Value& objects = require(archive.find("$objects"), plist::Value::Array);
        const plist::Value& top = require(archive.find("$top"), plist::Value::Dictionary);
        const plist::Value& root = require(&follow(objects, top.find("root")), plist::Value::Dictionary);
        const plist::Value& type = require(&follow(objects, root.find("$class")), plist::Value::Dictionary);
        if (require(type.find("$classname"), plist::Value::String).text() != "ICNotePasteboardData")
            return std::nullopt;
        const plist::Value& attributed =
            require(&follow(objects, root.find("attributedStringData")), plist::Value::Dictionary);
        const plist::Value& data = require(attributed.find("NS.data"), plist::Value::Data);
        const std::optional<std::string> message = plist::decodeBase64(data.text());
        if (!message)
            return std::nullopt;
        return protobufNoteText(*message);
    } catch (const plist::ParseError&) {
        return std::nullopt;
    } catch (const ArchiveError&) {
        return std::nullopt;
    }
}

} // namespace bridge
