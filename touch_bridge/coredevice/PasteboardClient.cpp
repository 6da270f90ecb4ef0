#include "coredevice/PasteboardClient.h"

#include "BridgeErrors.h"
#include "pasteboard/SnapshotText.h"

#include <charconv>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

using remote::XpcArray;
using remote::XpcDictionary;
using remote::XpcObject;

namespace {

constexpr char kPlainTextType[] = "public.utf8-plain-text";

std::optional<std::uint16_t> entryPort(const XpcObject& entry)
{
    const XpcObject* port = entry.find("Port");
    std::int64_t value = -1;
    if (port == nullptr)
        return std::nullopt;
    if (const auto* signedPort = port->get<std::int64_t>())
        value = *signedPort;
    else if (const auto* unsignedPort = port->get<std::uint64_t>())
        value = *unsignedPort <= 65535 ? static_cast<std::int64_t>(*unsignedPort) : -1;
    else if (const auto* text = port->get<std::string>())
        std::from_chars(text->data(), text->data() + text->size(), value);
    if (value <= 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

PasteboardClient::PasteboardClient(std::unique_ptr<remote::RemoteXpcConnection> connection)
    : connection_(std::move(connection)), requester_(*connection_)
{
}

std::string PasteboardClient::name() const { return PasteboardServiceName; }

asio::awaitable<void> PasteboardClient::close() { return connection_->close(); }

void PasteboardClient::abort() { connection_->abort(); }

asio::awaitable<XpcObject> PasteboardClient::readSnapshot(std::string policy)
{
    XpcObject request = XpcDictionary{{"command", "PULL"}, {"dataPolicy", XpcDictionary{{std::move(policy), XpcDictionary{}}}}};
    XpcObject reply = co_await requester_.request(std::move(request));
    co_return reply;
}

asio::awaitable<std::optional<std::string>> PasteboardClient::readPlainText()
{
    std::string policy = "allResolved";
    const XpcObject snapshot = co_await readSnapshot(std::move(policy));
    co_return _pasteboard_snapshot_text(snapshot).text;
}

asio::awaitable<std::optional<XpcObject>> PasteboardClient::writeText(std::string text)
{
    XpcDictionary representation{{"data", remote::XpcData(text.begin(), text.end())},
                                 {"isPromised", false},
                                 {"isAvailable", true}};
    XpcDictionary item{{"types", XpcArray{kPlainTextType}}, {"data", XpcDictionary{{kPlainTextType, std::move(representation)}}}};
    XpcObject request =
        XpcDictionary{{"command", "SET"}, {"pasteboard", XpcDictionary{{"items", XpcArray{std::move(item)}}}}};
    XpcObject reply = co_await requester_.request(std::move(request));
    co_return std::optional<XpcObject>(std::move(reply));
}

std::optional<std::string> RsdPasteboard::address() const
{
    return rsd_.address().empty() ? std::nullopt : std::optional<std::string>(rsd_.address());
}

asio::awaitable<std::shared_ptr<PasteboardService>> RsdPasteboard::openPasteboard()
{
    const std::string service = PasteboardServiceName;
    if (!rsd_.handshake().portOf(service))
        throw DeviceFailure(DeviceFailureKind::InvalidService, "no such service " + service);
    auto connection = co_await rsd_.connectRemoteXpc(service);
    co_return std::make_shared<PasteboardClient>(std::move(connection));
}

asio::awaitable<XpcObject> RsdPasteboard::discoveryHandshake() { return rsd_.rediscover(); }

std::optional<XpcObject> RsdPasteboard::pasteboardEndpoint() const
{
    const std::optional<std::uint16_t> port = rsd_.handshake().portOf(PasteboardServiceName);
    if (!port)
        return std::nullopt;
    return XpcObject(XpcDictionary{{"Port", std::to_string(*port)}});
}

void RsdPasteboard::storePasteboardEndpoint(XpcObject entry)
{
    if (const std::optional<std::uint16_t> port = entryPort(entry))
        rsd_.moveService(PasteboardServiceName, *port);
}

} // namespace bridge
