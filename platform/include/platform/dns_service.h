#pragma once
// Registration of DNS-SD service instances with the machine's multicast DNS responder.
//
// A register request is issued once and answered once, on one of the service's own threads,
// never inside the issuing call: success once the instance is established on the network,
// kCancelled after cancelRegister, another error when the name is taken or the responder refuses
// it. A responder that is not running yet, or that restarts, does not fail a request: it waits
// and goes out (again) when the responder runs. Deregistering withdraws an established instance
// and is answered the same way.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::dns {

// Results of the calls below, in the numbers callers of the registration API know.
constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kRequestPending = 9506; // issued; the completion follows
constexpr std::uint32_t kCancelled = 1223;
constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::uint32_t kRegistrationFailed = 9560; // refused or in conflict on the network
constexpr std::uint32_t kNotPending = 1168; // nothing left to cancel

struct ServiceInstance {
    std::string name; // the instance's own label, UTF-8
    std::string serviceType; // "_airplay._tcp"
    // The SRV record's target; the responder publishes its own name instead when this is not a
    // name it answers for.
    std::string hostName;
    std::uint16_t port = 0; // host byte order
    // TXT properties in order; an empty value is published as a bare key.
    std::vector<std::pair<std::string, std::string>> properties;
};

using Completion = std::function<void(std::uint32_t error)>;

// One register request; deregistering or cancelling names it.
class Request {
public:
    virtual ~Request() = default;
};

class Service {
public:
    virtual ~Service() = default;
    // Whether the instance can be published at all (valid labels, TXT entries of at most 255
    // bytes); a request for one that cannot is never issued.
    virtual bool canConstruct(const ServiceInstance& instance) = 0;
    // interfaceIndex 0: every interface. Returns kRequestPending and sets `request`, or an error
    // (then no completion comes).
    virtual std::uint32_t registerService(const ServiceInstance& instance, std::uint32_t interfaceIndex,
                                          Completion completion, std::shared_ptr<Request>& request) = 0;
    virtual std::uint32_t deregisterService(const std::shared_ptr<Request>& request, Completion completion) = 0;
    // Withdraws a request that has not been answered; its completion then reports kCancelled.
    virtual std::uint32_t cancelRegister(const std::shared_ptr<Request>& request) = 0;
    // The fully qualified host name the responder answers for, when it runs.
    virtual std::optional<std::string> publishedHostName() = 0;
};

// The machine's responder (Avahi, reached through the system D-Bus).
Service& systemService();

} // namespace platform::dns
