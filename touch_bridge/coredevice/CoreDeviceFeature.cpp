#include "coredevice/CoreDeviceFeature.h"

#include "BridgeErrors.h"
#include "session/HidSessionServices.h"

#include <platform/guid.h>

#include <fmt/format.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

using remote::XpcArray;
using remote::XpcDictionary;
using remote::XpcObject;

namespace {

constexpr int kPrintDepth = 6;
constexpr std::size_t kPrintItems = 32;
// The error's printed form in a failure text; the detail reader takes no more than this either.
constexpr std::size_t kPrintedErrorLimit = 65536;

XpcObject invocationId()
{
    const std::optional<platform::guid::Guid> guid = platform::guid::create();
    if (!guid)
        throw BridgeFailure("OSError", "the system's random source gave no invocation id");
    remote::XpcUuid uuid;
    uuid.bytes = *guid;
    return uuid;
}

} // namespace

XpcObject coreDeviceFeatureRequest(const std::string& feature, XpcObject input, const std::string& deviceIdentifier)
{
    return XpcDictionary{{"CoreDevice.featureIdentifier", feature},
                         {"CoreDevice.action", XpcDictionary{}},
                         {"CoreDevice.input", std::move(input)},
                         {"CoreDevice.invocationIdentifier", invocationId()},
                         {"CoreDevice.deviceIdentifier", deviceIdentifier},
                         {"CoreDevice.CoreDeviceDDIProtocolVersion", std::int64_t{0}}};
}

std::string printXpcValue(const XpcObject& value, int depth)
{
    if (depth > kPrintDepth)
        return "...";
    if (const auto* text = value.get<std::string>())
        return fmt::format("'{}'", *text);
    if (const auto* number = value.get<std::int64_t>())
        return std::to_string(*number);
    if (const auto* number = value.get<std::uint64_t>())
        return std::to_string(*number);
    if (const auto* flag = value.get<bool>())
        return *flag ? "True" : "False";
    if (const auto* real = value.get<double>())
        return fmt::format("{}", *real);
    if (const auto* data = value.get<remote::XpcData>())
        return fmt::format("<{} bytes>", data->size());
    if (const auto* list = value.get<XpcArray>()) {
        std::string out = "[";
        for (std::size_t i = 0; i < list->size() && i < kPrintItems; ++i)
            out += (i ? ", " : "") + printXpcValue((*list)[i], depth + 1);
        return out + (list->size() > kPrintItems ? ", ...]" : "]");
    }
    if (const auto* dictionary = value.get<XpcDictionary>()) {
        std::string out = "{";
        for (std::size_t i = 0; i < dictionary->size() && i < kPrintItems; ++i)
            out += fmt::format("{}'{}': {}", i ? ", " : "", (*dictionary)[i].key,
                               printXpcValue((*dictionary)[i].value, depth + 1));
        return out + (dictionary->size() > kPrintItems ? ", ...}" : "}");
    }
    if (value.get<remote::XpcNull>())
        return "None";
    return "<value>";
}

XpcObject coreDeviceFeatureOutput(const std::string& feature, XpcObject reply)
{
    if (!reply.get<XpcDictionary>())
        throw BridgeFailure("XpcProtocolError", feature + " answered with no dictionary");
    if (const XpcObject* error = reply.find("CoreDevice.error")) {
        std::string printed = printXpcValue(*error);
        if (printed.size() > kPrintedErrorLimit)
            printed.resize(kPrintedErrorLimit);
        const std::string text = feature + ". Got error: " + printed;
        throw CoreDeviceFeatureError(text, std::move(reply));
    }
    if (const XpcObject* output = reply.find("CoreDevice.output"))
        return *output;
    return XpcDictionary{};
}

asio::awaitable<XpcObject> CoreDeviceFeatureCaller::invoke(std::string feature, XpcObject input)
{
    XpcObject request = coreDeviceFeatureRequest(feature, std::move(input), deviceIdentifier_);
    XpcObject reply = co_await requester_.request(std::move(request));
    co_return coreDeviceFeatureOutput(feature, std::move(reply));
}

} // namespace bridge
