#include "ddi/SigningAnswer.h"

#include "BridgeErrors.h"

#include "device/Base64.h"
#include "device/PropertyList.h"

#include <map>

namespace bridge::ddi {
namespace {

constexpr std::string_view kRequestString = "REQUEST_STRING=";

[[noreturn]] void answerFailure(const std::string& text)
{
    throw BridgeFailure("TssResponseError", text);
}

std::map<std::string, std::string, std::less<>> answerFields(std::string_view head)
{
    std::map<std::string, std::string, std::less<>> fields;
    while (!head.empty()) {
        const std::size_t end = head.find('&');
        const std::string_view piece = head.substr(0, end);
        if (const std::size_t equals = piece.find('='); equals != std::string_view::npos)
            fields.emplace(std::string(piece.substr(0, equals)), std::string(piece.substr(equals + 1)));
        if (end == std::string_view::npos)
            break;
        head.remove_prefix(end + 1);
    }
    return fields;
}

} // namespace

std::string ticketFromSigningAnswer(std::string_view body, const std::vector<std::string>& ticketKeys)
{
    const std::size_t split = body.find(kRequestString);
    const auto fields = answerFields(body.substr(0, split));
    const auto status = fields.find("STATUS");
    const std::string statusText = status == fields.end() ? "0" : status->second;
    if (statusText == "93")
        throw BridgePrerequisiteError("developer_image_tss_unavailable",
                                      "Apple signing service reported an internal error (93).");
    if (statusText != "0")
        throw BridgePrerequisiteError("developer_image_tss_rejected",
                                      "Apple rejected personalization of this developer image.");
    const auto message = fields.find("MESSAGE");
    if ((message != fields.end() && message->second != "SUCCESS") || split == std::string_view::npos)
        answerFailure("Apple did not return a successful personalization response");

    plist::Value answer;
    try {
        answer = plist::parseAny(body.substr(split + kRequestString.size()));
    } catch (const plist::ParseError& error) {
        answerFailure(std::string("The personalization answer is not a property list: ") + error.what());
    }
    for (const std::string& key : ticketKeys) {
        const plist::Value* value = answer.find(key);
        if (value == nullptr || value->kind() != plist::Value::Data)
            continue;
        std::optional<std::string> ticket = plist::decodeBase64(value->text());
        if (ticket && !ticket->empty())
            return std::move(*ticket);
    }
    answerFailure("Apple returned no personalization ticket");
}

} // namespace bridge::ddi
