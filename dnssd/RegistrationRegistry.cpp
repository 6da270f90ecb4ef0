#include "RegistrationRegistry.h"

#include "HostName.h"
#include "TxtEntries.h"

#include "platform/dynamic_library.h"

#include <algorithm>

namespace dnssd {
namespace {

// The references whose replies this thread is delivering: releasing one of them from inside its
// own reply must not wait for that reply to end.
thread_local std::vector<ClientRef*> repliesOnThisThread;

bool isReplyingOnThisThread(const ClientRef* client)
{
    return std::find(repliesOnThisThread.begin(), repliesOnThisThread.end(), client) != repliesOnThisThread.end();
}

} // namespace

void dropReference(ClientRef* client)
{
    if (client->references.fetch_sub(1) == 1)
        delete client;
}

RegistrationRegistry::RegistrationRegistry(RegistryEnvironment environment)
    : environment_(std::move(environment)), worker_(*environment_.clock, [this] { return retryWaiting(); })
{
}

RegistrationRegistry& RegistrationRegistry::process()
{
    // Lives until the process ends: the worker and the responder's completions may still reach it.
    static auto* registry = new RegistrationRegistry(RegistryEnvironment{
        &platform::dns::systemService(),
        &platform::systemClock(),
        [] { return platform::net::listNetworkInterfaces(); },
        [] { return readModeSettings(); },
    });
    return *registry;
}

void RegistrationRegistry::pin()
{
    // Completions and the worker call back into this library on their own threads, so it stays
    // loaded until the process ends once a request went out.
    if (!pinned_.exchange(true))
        platform::pinLibraryContaining(reinterpret_cast<const void*>(&dropReference));
}

InterfaceChoice RegistrationRegistry::choose(std::uint32_t requested)
{
    return chooseInterface(requested, environment_.interfaces());
}

std::uint32_t RegistrationRegistry::primaryIndexLocked(const LogicalRegistration& registration) const
{
    if (registration.primary == nullptr)
        return 0;
    const auto found = registration.clients.find(registration.primary);
    return found == registration.clients.end() ? 0 : found->second;
}

DNSServiceErrorType RegistrationRegistry::registerService(DNSServiceRef* reference, std::uint32_t interfaceIndex,
                                                          const char* name, const char* serviceType, std::uint16_t port,
                                                          std::uint16_t txtLength, const void* txtBytes,
                                                          DNSServiceRegisterReply reply, void* context)
{
    auto* client = new (std::nothrow) ClientRef;
    if (client == nullptr)
        return kDNSServiceErr_NoMemory;
    try {
        client->reply = reply;
        client->context = context;

        const ModeSettings settings = environment_.modeSettings();
        const ModeDecision decision = modeRules_.applyModeRules(serviceType, name, port, settings);
        if (decision.swallowed) {
            *reference = reinterpret_cast<DNSServiceRef>(client);
            return kDNSServiceErr_NoError;
        }

        const std::string key = decision.name + "." + serviceType + ".local";
        const InterfaceChoice choice = choose(interfaceIndex);
        client->interfaceIndex = choice.determined ? choice.index : 0;

        std::unique_lock guard(lock_);
        if (auto existing = registrations_.find(key); existing != registrations_.end()) {
            *reference = reinterpret_cast<DNSServiceRef>(client);
            join(existing->second, client, guard);
            return kDNSServiceErr_NoError;
        }
        guard.unlock();

        auto registration = build(name, serviceType, key, decision.port, txtLength, txtBytes, settings);
        registration->instance.name = decision.name;
        *reference = reinterpret_cast<DNSServiceRef>(client);
        if (!environment_.service->canConstruct(registration->instance))
            return kDNSServiceErr_NoError; // no registration: no reply will come

        registration->requestedInterface = interfaceIndex;
        guard.lock();
        if (auto existing = registrations_.find(key); existing != registrations_.end()) {
            // Another caller built the same instance meanwhile: join it, drop ours.
            join(existing->second, client, guard);
            return kDNSServiceErr_NoError;
        }
        registration->clients.emplace(client, client->interfaceIndex);
        registration->primary = client;
        client->registration = registration;
        registrations_.emplace(key, registration);
        const std::uint32_t index = client->interfaceIndex;
        guard.unlock();
        if (index != 0)
            registerOn(registration, index);
        else
            waitForInterface();
        return kDNSServiceErr_NoError;
    } catch (const std::bad_alloc&) {
        *reference = nullptr;
        dropReference(client);
        return kDNSServiceErr_NoMemory;
    }
}

std::shared_ptr<LogicalRegistration> RegistrationRegistry::build(const std::string& name, const std::string& serviceType,
                                                                 const std::string& key, std::uint16_t port,
                                                                 std::uint16_t txtLength, const void* txtBytes,
                                                                 const ModeSettings& settings)
{
    auto registration = std::make_shared<LogicalRegistration>();
    registration->name = name;
    registration->serviceType = serviceType;
    registration->key = key;
    TxtEntries entries = parseTxtBytes(static_cast<const std::uint8_t*>(txtBytes), txtLength);
    applyAirPlayOverrides(serviceType, settings, entries);
    auto& instance = registration->instance;
    instance.serviceType = serviceType;
    instance.hostName = buildHostName(*environment_.service);
    instance.port = static_cast<std::uint16_t>((port >> 8) | (port << 8)); // to host byte order
    instance.properties = std::move(entries);
    return registration;
}

void RegistrationRegistry::join(const std::shared_ptr<LogicalRegistration>& registration, ClientRef* client,
                                std::unique_lock<std::mutex>& guard)
{
    registration->clients.emplace(client, client->interfaceIndex);
    if (registration->primary == nullptr)
        registration->primary = client;
    if (client->interfaceIndex != 0) {
        for (auto& [member, index] : registration->clients) {
            if (index == 0) {
                index = client->interfaceIndex;
                member->interfaceIndex = client->interfaceIndex;
            }
        }
    }
    client->registration = registration;
    const RegistrationState state = registration->state;
    const std::uint32_t published = registration->publishedInterface;
    const std::uint32_t primaryIndex = primaryIndexLocked(*registration);
    guard.unlock();
    // A joining reference gets no reply of its own.
    if (state == RegistrationState::Idle) {
        if (primaryIndex != 0)
            registerOn(registration, primaryIndex);
        else
            waitForInterface();
    } else if (state == RegistrationState::Registered && primaryIndex != 0 && primaryIndex != published) {
        deregister(registration, primaryIndex); // published again on the new interface afterwards
    }
}

void RegistrationRegistry::registerOn(const std::shared_ptr<LogicalRegistration>& registration, std::uint32_t index)
{
    if (index == 0)
        return;
    auto operation = std::make_shared<PendingOperation>(PendingOperation::Kind::Register, registration, index);
    platform::dns::ServiceInstance instance;
    {
        std::lock_guard guard(lock_);
        if (registration->state != RegistrationState::Idle || registration->clients.empty())
            return;
        if (registration->replyInProgress) {
            registration->retry = true;
            return;
        }
        registration->state = RegistrationState::Registering;
        registration->pending = operation;
        instance = registration->instance;
    }
    pin();
    std::uint32_t result = 0;
    {
        std::lock_guard issuing(operation->requestLock);
        result = environment_.service->registerService(
            instance, index == kAllInterfaces ? 0 : index,
            [this, operation](std::uint32_t error) { complete(operation, error); }, operation->request);
    }
    if (result == platform::dns::kRequestPending) {
        operation->issued = true;
        if (operation->cancelRequested)
            performCancel(operation);
        return;
    }
    if (operation->completionRan.exchange(true))
        return;
    std::lock_guard guard(lock_);
    if (registration->pending == operation)
        registration->pending.reset();
    if (registration->state == RegistrationState::Registering) {
        settleUnpublishedLocked(*registration);
        if (registration->clients.empty())
            removeLocked(registration);
    }
}

void RegistrationRegistry::deregister(const std::shared_ptr<LogicalRegistration>& registration, std::uint32_t newIndex)
{
    auto operation = std::make_shared<PendingOperation>(PendingOperation::Kind::Deregister, registration, newIndex);
    std::shared_ptr<platform::dns::Request> published;
    {
        std::lock_guard guard(lock_);
        if (registration->state != RegistrationState::Registered || registration->replyInProgress)
            return;
        if (!registration->clients.empty() && (newIndex == 0 || newIndex == registration->publishedInterface))
            return;
        registration->state = RegistrationState::Deregistering;
        published = registration->published;
    }
    pin();
    const std::uint32_t result = environment_.service->deregisterService(
        published, [this, operation](std::uint32_t error) { complete(operation, error); });
    if (result != platform::dns::kRequestPending && !operation->completionRan.exchange(true)) {
        std::lock_guard guard(lock_);
        registration->state = RegistrationState::Registered;
    }
}

void RegistrationRegistry::requestCancel(const std::shared_ptr<PendingOperation>& operation)
{
    operation->cancelRequested = true;
    if (operation->issued)
        performCancel(operation);
}

void RegistrationRegistry::performCancel(const std::shared_ptr<PendingOperation>& operation)
{
    if (operation->cancelDone.exchange(true))
        return;
    std::shared_ptr<platform::dns::Request> request;
    {
        std::lock_guard issued(operation->requestLock);
        request = operation->request;
    }
    if (environment_.service->cancelRegister(request) != platform::dns::kSuccess)
        return; // already answered: the completion settles it
    if (operation->completionRan.exchange(true))
        return;
    const auto& registration = operation->registration;
    std::uint32_t again = 0;
    {
        std::lock_guard guard(lock_);
        if (registration->pending == operation)
            registration->pending.reset();
        registration->publishedInterface = 0;
        if (registration->state == RegistrationState::Registering)
            again = settleUnpublishedLocked(*registration);
        if (registration->state == RegistrationState::Idle && registration->clients.empty())
            removeLocked(registration);
    }
    registerOn(registration, again);
}

std::uint32_t RegistrationRegistry::settleUnpublishedLocked(LogicalRegistration& registration)
{
    registration.publishedInterface = 0;
    registration.state = RegistrationState::Idle;
    return registration.clients.empty() ? 0 : primaryIndexLocked(registration);
}

void RegistrationRegistry::complete(const std::shared_ptr<PendingOperation>& operation, std::uint32_t error)
{
    if (operation->completionRan.exchange(true))
        return; // answered once already
    if (operation->kind == PendingOperation::Kind::Deregister)
        completeDeregister(operation->registration, error);
    else
        completeRegister(operation, error);
}

void RegistrationRegistry::completeDeregister(const std::shared_ptr<LogicalRegistration>& registration, std::uint32_t error)
{
    std::uint32_t again = 0;
    bool noInterfaceYet = false;
    {
        std::lock_guard guard(lock_);
        if (error != platform::dns::kSuccess) {
            registration->state = RegistrationState::Registered;
            return;
        }
        registration->publishedInterface = 0;
        registration->published.reset();
        if (registration->clients.empty()) {
            removeLocked(registration);
            return;
        }
        registration->state = RegistrationState::Idle;
        again = primaryIndexLocked(*registration);
        noInterfaceYet = again == 0;
    }
    if (noInterfaceYet)
        waitForInterface();
    else
        registerOn(registration, again);
}

void RegistrationRegistry::completeRegister(const std::shared_ptr<PendingOperation>& operation, std::uint32_t error)
{
    const auto& registration = operation->registration;
    std::shared_ptr<platform::dns::Request> request;
    {
        std::lock_guard issued(operation->requestLock);
        request = operation->request;
    }
    ClientRef* recipient = nullptr;
    std::unique_lock guard(lock_);
    if (registration->pending == operation)
        registration->pending.reset();
    if (registration->state == RegistrationState::Registering) {
        if (error == platform::dns::kSuccess) {
            registration->state = RegistrationState::Registered;
            registration->publishedInterface = operation->interfaceIndex;
            registration->published = std::move(request);
        } else if (registration->clients.empty()) {
            removeLocked(registration);
        } else {
            settleUnpublishedLocked(*registration);
        }
        ClientRef* primary = registration->primary;
        if (primary != nullptr && !primary->released && primary->reply != nullptr) {
            recipient = primary;
            recipient->references.fetch_add(1);
            std::lock_guard clientGuard(recipient->lock);
            ++recipient->repliesInProgress;
        }
    }
    if (recipient != nullptr) {
        registration->replyInProgress = true;
        const std::string name = registration->name;
        const std::string serviceType = registration->serviceType;
        guard.unlock();
        repliesOnThisThread.push_back(recipient);
        recipient->reply(reinterpret_cast<DNSServiceRef>(recipient), 0,
                         error == platform::dns::kSuccess ? kDNSServiceErr_NoError : kDNSServiceErr_Unknown,
                         name.c_str(), serviceType.c_str(), "local.", recipient->context);
        repliesOnThisThread.pop_back();
        {
            std::lock_guard clientGuard(recipient->lock);
            --recipient->repliesInProgress;
        }
        recipient->repliesDone.notify_all();
        dropReference(recipient);
        guard.lock();
        registration->replyInProgress = false;
    }

    const std::uint32_t primaryIndex = primaryIndexLocked(*registration);
    if (registration->state == RegistrationState::Registered) {
        const bool leave = registration->clients.empty()
            || (primaryIndex != 0 && primaryIndex != registration->publishedInterface);
        guard.unlock();
        if (leave)
            deregister(registration, primaryIndex);
    } else if (registration->state == RegistrationState::Idle) {
        const bool again = registration->retry || error == platform::dns::kCancelled;
        registration->retry = false;
        guard.unlock();
        if (again)
            registerOn(registration, primaryIndex);
    } else {
        registration->retry = false;
    }
}

void RegistrationRegistry::removeLocked(const std::shared_ptr<LogicalRegistration>& registration)
{
    registration->state = RegistrationState::Removed;
    registration->publishedInterface = 0;
    const auto entry = registrations_.find(registration->key);
    if (entry != registrations_.end() && entry->second == registration)
        registrations_.erase(entry);
}

void RegistrationRegistry::release(ClientRef* client)
{
    if (client == nullptr || client->released.exchange(true))
        return;
    std::shared_ptr<LogicalRegistration> registration;
    {
        std::lock_guard guard(lock_);
        registration = std::move(client->registration);
    }
    if (registration == nullptr) {
        dropReference(client);
        return;
    }

    enum class Then { Nothing, Cancel, Deregister };
    Then then = Then::Nothing;
    std::uint32_t newIndex = 0;
    std::shared_ptr<PendingOperation> pending;
    {
        std::lock_guard guard(lock_);
        registration->clients.erase(client);
        const bool primaryChanged = registration->primary == client;
        if (primaryChanged)
            registration->primary = registration->clients.empty() ? nullptr : registration->clients.begin()->first;
        if (!registration->clients.empty()) {
            newIndex = primaryIndexLocked(*registration);
            if (primaryChanged && newIndex != 0 && newIndex != registration->publishedInterface
                && registration->state == RegistrationState::Registered)
                then = Then::Deregister;
        } else {
            switch (registration->state) {
            case RegistrationState::Idle:
                removeLocked(registration);
                break;
            case RegistrationState::Registering:
                then = Then::Cancel;
                pending = registration->pending;
                break;
            case RegistrationState::Registered:
                then = Then::Deregister;
                break;
            case RegistrationState::Deregistering:
            case RegistrationState::Removed:
                break;
            }
        }
    }

    if (!isReplyingOnThisThread(client)) {
        std::unique_lock clientGuard(client->lock);
        client->repliesDone.wait(clientGuard, [client] { return client->repliesInProgress == 0; });
    }

    if (then == Then::Cancel && pending != nullptr)
        requestCancel(pending);
    else if (then == Then::Deregister)
        deregister(registration, newIndex);
    dropReference(client);
}

void RegistrationRegistry::waitForInterface()
{
    pin();
    worker_.kick();
}

bool RegistrationRegistry::retryWaiting()
{
    std::vector<std::shared_ptr<LogicalRegistration>> waiting;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, registration] : registrations_) {
            if (registration->state == RegistrationState::Idle && !registration->clients.empty()
                && primaryIndexLocked(*registration) == 0)
                waiting.push_back(registration);
        }
    }
    bool stillWaiting = false;
    for (const auto& registration : waiting) {
        std::uint32_t requested = 0;
        {
            std::lock_guard guard(lock_);
            requested = registration->requestedInterface;
        }
        const InterfaceChoice choice = choose(requested);
        if (!choice.determined) {
            stillWaiting = true;
            continue;
        }
        std::uint32_t index = 0;
        {
            std::lock_guard guard(lock_);
            for (auto& [member, memberIndex] : registration->clients) {
                if (memberIndex == 0) {
                    memberIndex = choice.index;
                    member->interfaceIndex = choice.index;
                }
            }
            index = primaryIndexLocked(*registration);
        }
        registerOn(registration, index);
    }
    return stillWaiting;
}

std::optional<RegistrationState> RegistrationRegistry::stateOf(const std::string& key)
{
    std::lock_guard guard(lock_);
    const auto entry = registrations_.find(key);
    if (entry == registrations_.end())
        return std::nullopt;
    return entry->second->state;
}

} // namespace dnssd
