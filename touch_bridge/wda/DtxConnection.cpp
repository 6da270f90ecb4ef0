#include "wda/DtxConnection.h"

#include "BridgeErrors.h"
#include "device/PropertyList.h"

namespace bridge::wda {
namespace {

// What the host offers in the handshake: plain (uncompressed) DTX.
ArchiveNode hostCapabilities()
{
    ArchiveNode capabilities;
    capabilities.kind = ArchiveNode::Dictionary;
    capabilities.keys = {"com.apple.private.DTXBlockCompression", "com.apple.private.DTXConnection"};
    capabilities.items = {ArchiveNode::integerValue(0), ArchiveNode::integerValue(1)};
    return capabilities;
}

bool isReply(const DtxMessage& message)
{
    return message.conversation > 0;
}

} // namespace

std::string archivedObject(const ArchiveNode& node)
{
    return plist::serializeBinary(encodeKeyedArchive(node));
}

ArchiveNode unarchivedObject(const std::string& bytes)
{
    plist::Value archive;
    try {
        archive = plist::parseBinary(bytes);
    } catch (const std::exception& error) {
        throw BridgeFailure("KeyedArchiveError", std::string("The archived object is no property list: ") + error.what());
    }
    return decodeKeyedArchive(archive);
}

std::string selectorOf(const DtxMessage& message)
{
    if (message.payload.empty())
        return "";
    try {
        const ArchiveNode selector = unarchivedObject(message.payload);
        return selector.kind == ArchiveNode::String ? selector.text : "";
    } catch (const BridgeFailure&) {
        return "";
    }
}

std::optional<std::string> errorTextOf(const ArchiveNode& value)
{
    if (value.kind != ArchiveNode::Object || value.classes.empty() || value.classes.front() != "NSError")
        return std::nullopt;
    if (const ArchiveNode* info = value.find("NSUserInfo"); info != nullptr && info->kind == ArchiveNode::Dictionary) {
        for (std::size_t i = 0; i < info->keys.size() && i < info->items.size(); ++i) {
            if (info->keys[i] == "NSLocalizedDescription" && info->items[i].kind == ArchiveNode::String)
                return info->items[i].text;
        }
    }
    const ArchiveNode* domain = value.find("NSDomain");
    const ArchiveNode* code = value.find("NSCode");
    return (domain != nullptr ? domain->text : std::string("unknown domain")) + " " +
           std::to_string(code != nullptr ? code->integer : 0);
}

ArchiveNode replyValue(const DtxMessage& reply)
{
    if (reply.payload.empty())
        return {};
    return unarchivedObject(reply.payload);
}

DtxConnection::DtxConnection(std::unique_ptr<services::ServiceConnection> connection)
    : connection_(std::move(connection))
{
}

asio::awaitable<void> DtxConnection::handshake()
{
    // Built before the co_await: the compiler cannot keep an initializer list across it.
    std::vector<DtxArgument> capabilities;
    capabilities.emplace_back(archivedObject(hostCapabilities()));
    co_await notify(0, "_notifyOfPublishedCapabilities:", std::move(capabilities));
    for (;;) {
        const DtxMessage message = co_await nextCall();
        if (selectorOf(message) == "_notifyOfPublishedCapabilities:")
            co_return;
    }
}

asio::awaitable<std::int32_t> DtxConnection::openChannel(std::string identifier)
{
    const std::int32_t code = ++lastChannel_;
    std::vector<DtxArgument> arguments;
    arguments.emplace_back(static_cast<std::uint32_t>(code));
    arguments.emplace_back(archivedObject(ArchiveNode::stringValue(identifier)));
    co_await call(0, "_requestChannelWithCode:identifier:", std::move(arguments));
    co_return code;
}

asio::awaitable<DtxMessage> DtxConnection::call(std::int32_t channel, std::string selector,
                                                std::vector<DtxArgument> arguments)
{
    DtxMessage message = outgoingCall(channel, selector, std::move(arguments));
    message.expectsReply = true;
    message.type = kDtxCallExpectingReply;
    const std::uint32_t identifier = message.identifier;
    co_await send(std::move(message));
    for (;;) {
        DtxMessage answer = co_await receive();
        if (!isReply(answer)) {
            calls_.push_back(std::move(answer));
            continue;
        }
        if (answer.identifier != identifier)
            continue;
        if (const std::optional<std::string> error = errorTextOf(replyValue(answer)))
            throw BridgeFailure("DtxCallError", selector + " failed: " + *error);
        co_return answer;
    }
}

asio::awaitable<void> DtxConnection::notify(std::int32_t channel, std::string selector,
                                            std::vector<DtxArgument> arguments)
{
    co_await send(outgoingCall(channel, selector, std::move(arguments)));
}

DtxMessage DtxConnection::outgoingCall(std::int32_t channel, const std::string& selector,
                                       std::vector<DtxArgument> arguments)
{
    DtxMessage message;
    message.identifier = ++lastIdentifier_;
    message.channel = channel;
    message.arguments = std::move(arguments);
    message.payload = archivedObject(ArchiveNode::stringValue(selector));
    return message;
}

asio::awaitable<DtxMessage> DtxConnection::nextCall()
{
    for (;;) {
        if (!calls_.empty()) {
            DtxMessage call = std::move(calls_.front());
            calls_.pop_front();
            co_return call;
        }
        DtxMessage message = co_await receive();
        if (!isReply(message))
            co_return message;
    }
}

asio::awaitable<void> DtxConnection::reply(const DtxMessage& call, std::string payload)
{
    DtxMessage answer;
    answer.identifier = call.identifier;
    answer.conversation = call.conversation + 1;
    answer.channel = call.channel;
    answer.type = kDtxReplyType;
    answer.payload = std::move(payload);
    co_await send(std::move(answer));
}

void DtxConnection::abort()
{
    connection_->abort();
}

asio::awaitable<DtxMessage> DtxConnection::receive()
{
    for (;;) {
        if (std::optional<DtxMessage> message = reader_.next())
            co_return std::move(*message);
        const std::string bytes = co_await connection_->receiveSome(65536);
        if (bytes.empty())
            throw DeviceFailure(DeviceFailureKind::ConnectionTerminated, "the phone closed the DTX connection");
        reader_.feed(bytes);
    }
}

asio::awaitable<void> DtxConnection::send(DtxMessage message)
{
    co_await connection_->send(encodeDtx(message));
}

} // namespace bridge::wda
