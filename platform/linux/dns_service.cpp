#include "platform/dns_service.h"

#include <algorithm>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::dns {
namespace {

// Completions run here, one after another: never on Avahi's poll thread (whose lock a
// completion may need to issue the next request) and never inside the issuing call.
class CompletionThread {
public:
    void post(std::function<void()> task)
    {
        std::lock_guard guard(lock_);
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        queue_.push_back(std::move(task));
        wake_.notify_one();
    }

private:
    [[noreturn]] void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::thread thread_;
};

struct AvahiRequest final : Request {
    ServiceInstance instance;
    std::uint32_t interfaceIndex = 0;
    Completion completion;
    // Guarded by the poll lock.
    AvahiEntryGroup* group = nullptr;
    bool answered = false;
};

// One client of the responder for the whole process, on a threaded poll. Every request that is
// live (issued and not withdrawn) is kept, so a responder that appears late or restarts gets all
// of them published again.
class AvahiService final : public Service {
public:
    AvahiService() : poll_(avahi_threaded_poll_new())
    {
        if (poll_ == nullptr)
            return;
        connect();
        avahi_threaded_poll_start(poll_);
    }

    bool canConstruct(const ServiceInstance& instance) override
    {
        if (!avahi_is_valid_service_name(instance.name.c_str())
            || !avahi_is_valid_service_type_generic(instance.serviceType.c_str()))
            return false;
        if (!instance.hostName.empty() && !avahi_is_valid_domain_name(instance.hostName.c_str()))
            return false;
        return std::all_of(instance.properties.begin(), instance.properties.end(), [](const auto& entry) {
            return !entry.first.empty() && entry.first.size() + (entry.second.empty() ? 0 : 1 + entry.second.size()) <= 255;
        });
    }

    std::uint32_t registerService(const ServiceInstance& instance, std::uint32_t interfaceIndex, Completion completion,
                                  std::shared_ptr<Request>& request) override
    {
        if (poll_ == nullptr || !completion)
            return kInvalidParameter;
        auto entry = std::make_shared<AvahiRequest>();
        entry->instance = instance;
        entry->interfaceIndex = interfaceIndex;
        entry->completion = std::move(completion);
        avahi_threaded_poll_lock(poll_);
        live_.push_back(entry);
        if (running())
            publish(entry);
        avahi_threaded_poll_unlock(poll_);
        request = entry;
        return kRequestPending;
    }

    std::uint32_t deregisterService(const std::shared_ptr<Request>& request, Completion completion) override
    {
        auto entry = std::dynamic_pointer_cast<AvahiRequest>(request);
        if (poll_ == nullptr || entry == nullptr || !completion)
            return kInvalidParameter;
        avahi_threaded_poll_lock(poll_);
        withdraw(entry);
        avahi_threaded_poll_unlock(poll_);
        completions_.post([done = std::move(completion)] { done(kSuccess); });
        return kRequestPending;
    }

    std::uint32_t cancelRegister(const std::shared_ptr<Request>& request) override
    {
        auto entry = std::dynamic_pointer_cast<AvahiRequest>(request);
        if (poll_ == nullptr || entry == nullptr)
            return kInvalidParameter;
        avahi_threaded_poll_lock(poll_);
        const bool wasPending = !entry->answered;
        if (wasPending) {
            entry->answered = true;
            withdraw(entry);
        }
        avahi_threaded_poll_unlock(poll_);
        if (!wasPending)
            return kNotPending;
        completions_.post([entry] { entry->completion(kCancelled); });
        return kSuccess;
    }

    std::optional<std::string> publishedHostName() override
    {
        if (poll_ == nullptr)
            return std::nullopt;
        std::optional<std::string> name;
        avahi_threaded_poll_lock(poll_);
        if (running()) {
            if (const char* fqdn = avahi_client_get_host_name_fqdn(client_); fqdn != nullptr && *fqdn != '\0')
                name = fqdn;
        }
        avahi_threaded_poll_unlock(poll_);
        return name;
    }

private:
    // Everything below runs under the poll lock (or on the poll thread, which holds it).

    bool running() const { return client_ != nullptr && avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING; }

    void connect()
    {
        int error = 0;
        // Without a responder yet the client waits for it (NO_FAIL) instead of failing; without
        // a bus at all it cannot even wait, so it is tried again every second.
        AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                                               &AvahiService::onClientState, this, &error);
        if (client != nullptr) {
            client_ = client;
            return;
        }
        const AvahiPoll* api = avahi_threaded_poll_get(poll_);
        timeval due{};
        avahi_elapse_time(&due, 1000, 0);
        if (retry_ == nullptr)
            retry_ = api->timeout_new(api, &due, &AvahiService::onRetry, this);
        else
            api->timeout_update(retry_, &due);
    }

    static void onRetry(AvahiTimeout* /*timeout*/, void* self)
    {
        auto* service = static_cast<AvahiService*>(self);
        if (service->client_ == nullptr)
            service->connect();
    }

    static void onClientState(AvahiClient* client, AvahiClientState state, void* self)
    {
        auto* service = static_cast<AvahiService*>(self);
        service->client_ = client;
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING: {
            // A copy: a request the responder refuses leaves the list while it is walked.
            const auto waiting = service->live_;
            for (const auto& entry : waiting) {
                if (entry->group == nullptr)
                    service->publish(entry);
            }
            break;
        }
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The responder is changing its own host name: our records must go until it runs again.
            for (const auto& entry : service->live_)
                service->dropGroup(*entry);
            break;
        case AVAHI_CLIENT_FAILURE: {
            // The responder went away (or the bus did): the client is dead and its groups with it.
            for (const auto& entry : service->live_)
                entry->group = nullptr;
            service->groups_.clear();
            avahi_client_free(client);
            service->client_ = nullptr;
            service->connect();
            break;
        }
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    void onGroupStateChanged(AvahiRequest& request, AvahiEntryGroupState state)
    {
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            if (!request.answered)
                answer(request, kSuccess);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
        case AVAHI_ENTRY_GROUP_FAILURE: {
            // A group that fails because the responder left is published again when it is back.
            if (!running())
                break;
            auto entry = find(request);
            if (entry == nullptr)
                break;
            if (!request.answered)
                answer(request, kRegistrationFailed);
            // The group is freed off its own callback.
            completions_.post([this, entry] {
                avahi_threaded_poll_lock(poll_);
                withdraw(entry);
                avahi_threaded_poll_unlock(poll_);
            });
            break;
        }
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    void answer(AvahiRequest& request, std::uint32_t error)
    {
        request.answered = true;
        auto entry = find(request);
        if (entry != nullptr)
            completions_.post([entry, error] { entry->completion(error); });
    }

    std::shared_ptr<AvahiRequest> find(const AvahiRequest& request) const
    {
        for (const auto& entry : live_) {
            if (entry.get() == &request)
                return entry;
        }
        return nullptr;
    }

    void publish(const std::shared_ptr<AvahiRequest>& entry)
    {
        const ServiceInstance& instance = entry->instance;
        AvahiStringList* txt = nullptr;
        for (auto it = instance.properties.rbegin(); it != instance.properties.rend(); ++it) {
            txt = it->second.empty() ? avahi_string_list_add(txt, it->first.c_str())
                                     : avahi_string_list_add_pair(txt, it->first.c_str(), it->second.c_str());
        }
        // The SRV record must name a host that answers: a name the responder does not publish
        // (one built before it ran, or before it renamed itself) gives way to its own.
        const char* ownName = avahi_client_get_host_name_fqdn(client_);
        const char* target = ownName != nullptr && instance.hostName == ownName ? ownName : nullptr;
        bool published = false;
        entry->group = avahi_entry_group_new(client_, &AvahiService::onGroupEvent, this);
        if (entry->group != nullptr) {
            groups_.push_back({entry->group, entry.get()});
            const AvahiIfIndex index = entry->interfaceIndex == 0 ? AVAHI_IF_UNSPEC : static_cast<AvahiIfIndex>(entry->interfaceIndex);
            published = avahi_entry_group_add_service_strlst(entry->group, index, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                             instance.name.c_str(), instance.serviceType.c_str(), nullptr,
                                                             target,
                                                             instance.port, txt)
                    == AVAHI_OK
                && avahi_entry_group_commit(entry->group) == AVAHI_OK;
        }
        avahi_string_list_free(txt);
        if (!published) {
            dropGroup(*entry);
            if (!entry->answered)
                answer(*entry, kRegistrationFailed);
            live_.erase(std::remove(live_.begin(), live_.end(), entry), live_.end());
        }
    }

    static void onGroupEvent(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self)
    {
        auto* service = static_cast<AvahiService*>(self);
        for (const auto& [known, request] : service->groups_) {
            if (known == group) {
                service->onGroupStateChanged(*request, state);
                return;
            }
        }
    }

    void dropGroup(AvahiRequest& request)
    {
        if (request.group == nullptr)
            return;
        groups_.erase(std::remove_if(groups_.begin(), groups_.end(), [&](const auto& known) { return known.first == request.group; }),
                      groups_.end());
        avahi_entry_group_free(request.group);
        request.group = nullptr;
    }

    void withdraw(const std::shared_ptr<AvahiRequest>& entry)
    {
        dropGroup(*entry);
        live_.erase(std::remove(live_.begin(), live_.end(), entry), live_.end());
    }

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiTimeout* retry_ = nullptr;
    std::vector<std::shared_ptr<AvahiRequest>> live_;
    // The groups alive now and the request each publishes: a group's callback may come for a
    // group created during avahi_entry_group_new, before the request knows its group.
    std::vector<std::pair<AvahiEntryGroup*, AvahiRequest*>> groups_;
    CompletionThread completions_;
};

} // namespace

Service& systemService()
{
    // Lives until the process ends: its poll and completion threads may be mid-call at exit.
    static auto* service = new AvahiService;
    return *service;
}

} // namespace platform::dns
