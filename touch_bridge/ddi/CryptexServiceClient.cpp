#include "ddi/CryptexServiceClient.h"

#include "BridgeErrors.h"
#include "ddi/CryptexAnswer.h"
#include "ddi/CryptexRemoteChannel.h"
#include "remote/RsdConnection.h"
#include "session/UserspaceCoreDeviceClient.h"

// GCC 12 pairs a coroutine frame's sized delete with the wrong allocation (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::ddi {
namespace {

using remote::XpcDictionary;
using remote::XpcObject;

// What the install asks of the phone, as a developer image is installed: a personalized image
// (type index 10) kept until the next software update, its nonce kept as well, no extra
// authorization, by a client that speaks the service's third version.
constexpr std::uint64_t kClientVersion = 3;
constexpr std::int64_t kDeveloperImageTypeIndex = 10;
constexpr std::uint64_t kPersistence = 2;
constexpr std::uint64_t kNoncePersistence = 1;

} // namespace

XpcObject cryptexRoutineRequest(const std::string& routine, XpcDictionary arguments, const std::vector<CryptexFile>& files)
{
    std::uint64_t transfer = 0;
    for (const CryptexFile& file : files) {
        remote::XpcFileTransfer offer;
        offer.messageId = ++transfer;
        offer.properties = XpcDictionary{{"s", static_cast<std::uint64_t>(file.bytes.size())}};
        arguments.push_back({file.key, std::move(offer)});
    }
    return XpcDictionary{{"routine", routine}, {"argv", std::move(arguments)}};
}

asio::awaitable<XpcObject> CryptexServiceClient::run(std::string routine, XpcDictionary arguments,
                                                     std::vector<CryptexFile> files)
{
    XpcObject request = cryptexRoutineRequest(routine, std::move(arguments), files);
    const std::shared_ptr<CryptexChannel> channel = co_await starter_.start_remote_service(kCryptexServiceName);
    co_await channel->connect();
    const XpcObject answer = co_await channel->routine(std::move(request), std::move(files));
    co_await channel->close();
    co_return cryptexAnswerArguments(routine, answer);
}

asio::awaitable<std::vector<InstalledCryptex>> CryptexServiceClient::installed()
{
    const XpcObject arguments = co_await run("copy-installed", {});
    co_return installedCryptexesIn(arguments);
}

asio::awaitable<plist::Value> CryptexServiceClient::personalizationIdentifiers()
{
    const XpcObject arguments = co_await run("read-personalization-id", {});
    co_return personalizationIdentifiersIn(arguments);
}

asio::awaitable<std::string> CryptexServiceClient::nonce(std::int64_t nonceDomain)
{
    if (nonceDomain < 0)
        throw BridgeFailure("ValueError", "The cryptex nonce domain is negative.");
    XpcDictionary arguments{{"nonce-domain-handle", static_cast<std::uint64_t>(nonceDomain)}};
    const XpcObject answer = co_await run("get-nonce", std::move(arguments));
    co_return cryptexNonceIn(answer);
}

asio::awaitable<void> CryptexServiceClient::install(const CryptexAssets& assets, const std::string& ticket)
{
    XpcDictionary arguments{{"auth", std::uint64_t{0}},
                            {"client-version", kClientVersion},
                            {"cryptex1-properties", xpcFromPlist(assets.properties)},
                            {"image-type-index", kDeveloperImageTypeIndex},
                            {"nonce-persistence", kNoncePersistence},
                            {"persistence", kPersistence}};
    std::vector<CryptexFile> files{{"image", assets.image},
                                   {"trustcache", assets.trustCache},
                                   {"im4m", ticket},
                                   {"info", assets.info},
                                   {"volumehash", assets.volumeHash}};
    co_await run("install", std::move(arguments), std::move(files));
}

asio::awaitable<std::shared_ptr<CryptexChannel>> RemoteXpcCryptexRsd::start_remote_service(const std::string& name)
{
    std::unique_ptr<services::ServiceConnection> stream = co_await directory_.connectService(name);
    co_return std::make_shared<CryptexRemoteChannel>(std::move(stream));
}

std::unique_ptr<CryptexDeviceService> RemoteXpcCryptexClient::serviceOn(CryptexServiceStarter& starter)
{
    return std::make_unique<CryptexServiceClient>(starter);
}

std::unique_ptr<CryptexRsdConnection> RemoteXpcCryptexClient::rsdFor(RsdConnection& rsd, const RsdPeer& peer)
{
    auto* userspace = dynamic_cast<UserspaceRsdConnection*>(&rsd);
    if (!userspace)
        throw BridgeFailure("RsdServiceUnavailable", "The cryptex service needs the RSD of the userspace tunnel.");
    return std::make_unique<RemoteXpcCryptexRsd>(userspace->directory(), peer.services);
}

} // namespace bridge::ddi
