#pragma once
// What the cryptex preparation needs of the device-services client: the phone's cryptex service,
// which opens a fresh channel for each request through a service starter, and the RSD it is
// reached through. The RemoteXPC layer implements it; tests stand a simulated phone in for it.
#include "ddi/CryptexBundle.h"
#include "session/CoreDeviceClient.h"

#include "device/PropertyList.h"
#include "remote/XpcObject.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bridge::ddi {

// A file a request offers for transfer: the key of "argv" it is offered under and its bytes,
// which stay alive until the request ends.
struct CryptexFile {
    std::string key;
    std::string_view bytes;
};

// One service channel the client opened.
class CryptexChannel {
public:
    virtual ~CryptexChannel() = default;
    virtual asio::awaitable<void> connect() = 0;
    // One request of the service on the opened channel: `request` out (with `files` offered in
    // its "argv"), the files after it, then the answer. The caller bounds the wait.
    virtual asio::awaitable<remote::XpcObject> routine(remote::XpcObject request, std::vector<CryptexFile> files) = 0;
    // The channel's own close: orderly, with no limit of its own.
    virtual asio::awaitable<void> close() = 0;
    // Whether a file-transfer reader still runs on the channel; detaching cancels it and waits
    // for its end.
    virtual bool hasTransferReader() const { return false; }
    virtual asio::awaitable<void> detachTransferReader() { co_return; }
    // Cancels the reader, aborts the stream transport and drops the reader and the writer.
    virtual void abort() = 0;
    // Whether the channel still keeps a stream writer.
    virtual bool hasWriter() const = 0;
};

class CryptexServiceStarter {
public:
    virtual ~CryptexServiceStarter() = default;
    virtual asio::awaitable<std::shared_ptr<CryptexChannel>> start_remote_service(const std::string& name) = 0;
};

struct InstalledCryptex {
    std::string identifier;
    std::string version;
};

// The client's cryptex service, built on a starter.
class CryptexDeviceService {
public:
    virtual ~CryptexDeviceService() = default;
    virtual asio::awaitable<std::vector<InstalledCryptex>> installed() = 0;
    virtual asio::awaitable<plist::Value> personalizationIdentifiers() = 0;
    // The raw nonce bytes.
    virtual asio::awaitable<std::string> nonce(std::int64_t nonceDomain) = 0;
    virtual asio::awaitable<void> install(const CryptexAssets& assets, const std::string& ticket) = 0;
};

// The RSD of the preparation as the cryptex service uses it.
class CryptexRsdConnection : public CryptexServiceStarter {
public:
    virtual const std::map<std::string, std::uint16_t>& services() const = 0;
};

class CryptexClient {
public:
    virtual ~CryptexClient() = default;
    virtual std::string serviceName() const = 0;
    virtual std::string developerCryptexIdentifier() const = 0;
    virtual std::unique_ptr<CryptexDeviceService> serviceOn(CryptexServiceStarter& starter) = 0;
    // The RSD the session opened, as the cryptex service reaches its channels through it.
    virtual std::unique_ptr<CryptexRsdConnection> rsdFor(RsdConnection& rsd, const RsdPeer& peer) = 0;
};

} // namespace bridge::ddi
