#include "sim/cryptex/SimCryptexService.h"

#include "ddi/CryptexServiceClient.h"

#include <mutex>

namespace tavrin::sim {
namespace {

using bridge::remote::XpcArray;
using bridge::remote::XpcData;
using bridge::remote::XpcDictionary;
using bridge::remote::XpcFileTransfer;
using bridge::remote::XpcObject;

XpcObject answered(XpcDictionary arguments)
{
    return XpcDictionary{{"error", std::int64_t{0}}, {"argv", std::move(arguments)}};
}

// The nonce structure the service hands out: two leading bytes, the nonce, its length.
XpcData nonceStructure(const std::string& nonce)
{
    std::string structure("\x01\x00", 2);
    structure += nonce;
    const auto length = static_cast<std::uint32_t>(nonce.size());
    for (std::size_t i = 0; i < 4; ++i)
        structure.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return XpcData(structure.begin(), structure.end());
}

// The transfer id under which the request's "argv" offers `key`, or 0.
std::uint64_t offered(const XpcObject& arguments, const char* key)
{
    const XpcObject* value = arguments.find(key);
    const auto* offer = value ? value->get<XpcFileTransfer>() : nullptr;
    return offer ? offer->messageId : 0;
}

} // namespace

std::string simCryptexRequestName(const XpcObject& request)
{
    const XpcObject* routine = request.find("routine");
    const std::string* name = routine ? routine->get<std::string>() : nullptr;
    if (!name)
        return "";
    if (*name == "copy-installed")
        return "list";
    if (*name == "read-personalization-id")
        return "identifiers";
    if (*name == "get-nonce")
        return "nonce";
    return *name;
}

XpcObject answerCryptexRoutine(SimCryptexState& state, const XpcObject& request,
                               const std::map<std::uint64_t, std::string>& files)
{
    const std::string name = simCryptexRequestName(request);
    const XpcObject* given = request.find("argv");
    const XpcObject arguments = given ? *given : XpcObject(XpcDictionary{});
    if (name == "list") {
        XpcArray listed;
        for (const bridge::ddi::InstalledCryptex& cryptex : state.inventory)
            listed.push_back(XpcDictionary{{"remote-cryptex-identifier", cryptex.identifier},
                                           {"remote-cryptex-version", cryptex.version}});
        return answered({{"remote-cryptex-array", std::move(listed)}});
    }
    if (name == "identifiers") {
        // Under the service's own names, and without "error", as the phone answers this one.
        return XpcDictionary{{"argv", XpcDictionary{{"img4_chip_chip", std::uint64_t{0x8120}},
                                                    {"img4_chip_ecid", std::uint64_t{0x1234567890}},
                                                    {"img4_chip_cpro", true},
                                                    {"img4_chip_sdom", std::uint64_t{1}}}}};
    }
    if (name == "nonce") {
        const XpcObject* domain = arguments.find("nonce-domain-handle");
        const auto* handle = domain ? domain->get<std::uint64_t>() : nullptr;
        state.nonceDomains.push_back(handle ? static_cast<std::int64_t>(*handle) : -1);
        return answered({{"nonce", nonceStructure(state.nonce)}});
    }
    if (name == "install") {
        state.installArguments = arguments;
        const auto file = [&](const char* key) {
            const auto found = files.find(offered(arguments, key));
            return found == files.end() ? std::string() : found->second;
        };
        state.tickets.push_back(file("im4m"));
        state.installedImageBytes = file("image").size();
        state.installedFiles = {file("image").size(), file("trustcache").size(), file("im4m").size(),
                                file("info").size(), file("volumehash").size()};
        if (state.publishOnInstall)
            state.inventory.push_back({bridge::ddi::kDeveloperCryptexIdentifier, "27A5228h"});
        return answered({});
    }
    return XpcDictionary{{"cferr", XpcDictionary{{"cferr_domain", "com.apple.security.cryptex"},
                                                 {"cferr_code", std::int64_t{45}},
                                                 {"cferr_userinfo", XpcDictionary{{"NSLocalizedDescription",
                                                                                   "unknown routine"}}}}}};
}

RemoteXpcPhoneBehaviour cryptexServiceBehaviour(std::shared_ptr<SimCryptexState> state)
{
    // The files of the connection's request, by transfer id; filled before its answer. The
    // connections are served on threads of their own, so the state's lock guards it too.
    auto files = std::make_shared<std::map<std::uint64_t, std::string>>();
    RemoteXpcPhoneBehaviour behaviour;
    behaviour.receivedFile = [state, files](std::uint64_t transfer, std::vector<std::uint8_t> bytes) {
        std::lock_guard lock(state->lock);
        (*files)[transfer] = std::string(bytes.begin(), bytes.end());
    };
    behaviour.respond = [state, files](const bridge::remote::XpcMessage& message) -> std::optional<bridge::remote::XpcMessage> {
        if ((message.flags & bridge::remote::xpc_flags::WantingReply) == 0)
            return std::nullopt;
        std::lock_guard lock(state->lock);
        state->requests.push_back(simCryptexRequestName(*message.body));
        bridge::remote::XpcMessage reply;
        reply.flags = bridge::remote::xpc_flags::AlwaysSet | bridge::remote::xpc_flags::Reply;
        reply.messageId = message.messageId;
        reply.body = answerCryptexRoutine(*state, *message.body, *files);
        files->clear();
        return reply;
    };
    return behaviour;
}

} // namespace tavrin::sim
