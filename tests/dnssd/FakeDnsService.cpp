#include "dnssd/FakeDnsService.h"

#include <algorithm>

namespace tavrin::test {

struct FakeDnsService::Pending final : platform::dns::Request {
    platform::dns::Completion completion;
    bool answered = false;
};

bool FakeDnsService::canConstruct(const platform::dns::ServiceInstance& /*instance*/)
{
    return !refuseConstruction;
}

std::uint32_t FakeDnsService::registerService(const platform::dns::ServiceInstance& instance, std::uint32_t interfaceIndex,
                                              platform::dns::Completion completion,
                                              std::shared_ptr<platform::dns::Request>& request)
{
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    std::lock_guard guard(lock_);
    registered_.push_back({instance, interfaceIndex, pending});
    unanswered_.push_back(pending);
    request = pending;
    return platform::dns::kRequestPending;
}

std::uint32_t FakeDnsService::deregisterService(const std::shared_ptr<platform::dns::Request>& /*request*/,
                                                platform::dns::Completion completion)
{
    std::lock_guard guard(lock_);
    ++deregistered_;
    queued_.push_back([done = std::move(completion)] { done(platform::dns::kSuccess); });
    return platform::dns::kRequestPending;
}

std::uint32_t FakeDnsService::cancelRegister(const std::shared_ptr<platform::dns::Request>& request)
{
    auto pending = std::dynamic_pointer_cast<Pending>(request);
    std::lock_guard guard(lock_);
    if (pending == nullptr || pending->answered)
        return platform::dns::kNotPending;
    pending->answered = true;
    unanswered_.erase(std::remove(unanswered_.begin(), unanswered_.end(), pending), unanswered_.end());
    ++cancelled_;
    queued_.push_back([pending] { pending->completion(platform::dns::kCancelled); });
    return platform::dns::kSuccess;
}

void FakeDnsService::answerRegister(std::uint32_t error)
{
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard guard(lock_);
        if (unanswered_.empty())
            return;
        pending = unanswered_.front();
        unanswered_.pop_front();
        pending->answered = true;
    }
    pending->completion(error);
}

int FakeDnsService::flush()
{
    int ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard guard(lock_);
            if (queued_.empty())
                return ran;
            next = std::move(queued_.front());
            queued_.pop_front();
        }
        next();
        ++ran;
    }
}

std::vector<FakeDnsService::Issued> FakeDnsService::registered() const
{
    std::lock_guard guard(lock_);
    return registered_;
}

int FakeDnsService::deregistered() const
{
    std::lock_guard guard(lock_);
    return deregistered_;
}

int FakeDnsService::cancelled() const
{
    std::lock_guard guard(lock_);
    return cancelled_;
}

} // namespace tavrin::test
