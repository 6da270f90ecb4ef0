#pragma once
// Every registration of the process. Registrations of one service instance made through several
// references share one published instance (a LogicalRegistration), published once and withdrawn
// when its last reference is released; only its first remaining reference (the primary) hears
// the outcome.
//
// One lock guards the registry and every registration; it is never held while calling the
// responder or a caller's reply function.
#include "AirPlayRecordRules.h"
#include "DnsSdApi.h"
#include "InterfaceChoice.h"
#include "RegistrationWorker.h"

#include "platform/clock.h"
#include "platform/dns_service.h"
#include "platform/network_interfaces.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dnssd {

struct LogicalRegistration;

// The object behind a DNSServiceRef.
struct ClientRef {
    // A live reference counts 1, each reply being delivered to it 1 more.
    std::atomic<int> references{1};
    std::atomic<bool> released{false};
    std::mutex lock;
    std::condition_variable repliesDone;
    int repliesInProgress = 0; // guarded by `lock`
    DNSServiceRegisterReply reply = nullptr;
    void* context = nullptr;
    // None for a reference whose registration was swallowed or could not be built.
    std::shared_ptr<LogicalRegistration> registration;
    std::uint32_t interfaceIndex = 0; // 0 while undetermined; guarded by the registry lock
};

enum class RegistrationState {
    Idle = 0,
    Registering = 1,
    Registered = 2,
    Deregistering = 3,
    Removed = 4,
};

struct PendingOperation {
    enum class Kind { Register, Deregister };
    PendingOperation(Kind kind_, std::shared_ptr<LogicalRegistration> registration_, std::uint32_t interfaceIndex_)
        : kind(kind_), registration(std::move(registration_)), interfaceIndex(interfaceIndex_)
    {
    }
    const Kind kind;
    const std::shared_ptr<LogicalRegistration> registration;
    const std::uint32_t interfaceIndex;
    // Held while the request is issued and its handle stored, so a completion that comes at once
    // still finds the handle.
    std::mutex requestLock;
    std::shared_ptr<platform::dns::Request> request;
    std::atomic<bool> completionRan{false};
    std::atomic<bool> issued{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> cancelDone{false};
};

struct LogicalRegistration {
    platform::dns::ServiceInstance instance;
    std::string name; // as the first caller gave them
    std::string serviceType;
    std::string key;
    // Guarded by the registry lock from here on.
    std::map<ClientRef*, std::uint32_t> clients;
    ClientRef* primary = nullptr;
    RegistrationState state = RegistrationState::Idle;
    std::uint32_t publishedInterface = 0;
    std::uint32_t requestedInterface = 0;
    std::shared_ptr<PendingOperation> pending;
    std::shared_ptr<platform::dns::Request> published;
    bool replyInProgress = false;
    bool retry = false;
};

struct RegistryEnvironment {
    platform::dns::Service* service = nullptr;
    platform::Clock* clock = nullptr;
    std::function<std::optional<std::vector<platform::net::NetworkInterface>>()> interfaces;
    std::function<ModeSettings()> modeSettings;
};

class RegistrationRegistry {
public:
    explicit RegistrationRegistry(RegistryEnvironment environment);
    // The process's registry on the machine's responder, clock, interfaces and environment.
    static RegistrationRegistry& process();

    DNSServiceErrorType registerService(DNSServiceRef* reference, std::uint32_t interfaceIndex, const char* name,
                                        const char* serviceType, std::uint16_t port, std::uint16_t txtLength,
                                        const void* txtBytes, DNSServiceRegisterReply reply, void* context);
    void release(ClientRef* client);

    // The state of the registration of that instance key, when there is one (for tests).
    std::optional<RegistrationState> stateOf(const std::string& key);

private:
    InterfaceChoice choose(std::uint32_t requested);
    std::shared_ptr<LogicalRegistration> build(const std::string& name, const std::string& serviceType,
                                               const std::string& key, std::uint16_t port, std::uint16_t txtLength,
                                               const void* txtBytes, const ModeSettings& settings);
    void join(const std::shared_ptr<LogicalRegistration>& registration, ClientRef* client,
              std::unique_lock<std::mutex>& guard);
    void registerOn(const std::shared_ptr<LogicalRegistration>& registration, std::uint32_t index);
    void deregister(const std::shared_ptr<LogicalRegistration>& registration, std::uint32_t newIndex);
    void requestCancel(const std::shared_ptr<PendingOperation>& operation);
    void performCancel(const std::shared_ptr<PendingOperation>& operation);
    void complete(const std::shared_ptr<PendingOperation>& operation, std::uint32_t error);
    void completeDeregister(const std::shared_ptr<LogicalRegistration>& registration, std::uint32_t error);
    void completeRegister(const std::shared_ptr<PendingOperation>& operation, std::uint32_t error);
    // After a register ended without being published: back to Idle while clients remain.
    // Returns the index to register on again (0: none). Under the lock.
    std::uint32_t settleUnpublishedLocked(LogicalRegistration& registration);
    void removeLocked(const std::shared_ptr<LogicalRegistration>& registration);
    std::uint32_t primaryIndexLocked(const LogicalRegistration& registration) const;
    // The worker retries registrations still waiting for an interface; it runs a pass first.
    void waitForInterface();
    bool retryWaiting();
    void pin();

    RegistryEnvironment environment_;
    ModeRules modeRules_;
    std::mutex lock_;
    std::unordered_map<std::string, std::shared_ptr<LogicalRegistration>> registrations_;
    RegistrationWorker worker_;
    std::atomic<bool> pinned_{false};
};

void dropReference(ClientRef* client);

} // namespace dnssd
