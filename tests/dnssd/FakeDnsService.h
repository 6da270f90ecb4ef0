#pragma once
// A stand-in for the machine's responder: it records every request and answers only when the
// test says so, on the test's thread, as the responder's own completion thread would.
#include "platform/dns_service.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrin::test {

class FakeDnsService final : public platform::dns::Service {
public:
    struct Issued {
        platform::dns::ServiceInstance instance;
        std::uint32_t interfaceIndex = 0;
        std::shared_ptr<platform::dns::Request> request;
    };

    bool canConstruct(const platform::dns::ServiceInstance& instance) override;
    std::uint32_t registerService(const platform::dns::ServiceInstance& instance, std::uint32_t interfaceIndex,
                                  platform::dns::Completion completion,
                                  std::shared_ptr<platform::dns::Request>& request) override;
    std::uint32_t deregisterService(const std::shared_ptr<platform::dns::Request>& request,
                                    platform::dns::Completion completion) override;
    std::uint32_t cancelRegister(const std::shared_ptr<platform::dns::Request>& request) override;
    std::optional<std::string> publishedHostName() override { return "fake-host.local"; }

    // Answers the oldest unanswered register request.
    void answerRegister(std::uint32_t error);
    // Runs every queued completion (deregistrations, cancellations); returns how many ran.
    int flush();

    std::vector<Issued> registered() const;
    int deregistered() const;
    int cancelled() const;
    bool refuseConstruction = false;

private:
    struct Pending;
    mutable std::mutex lock_;
    std::vector<Issued> registered_;
    std::deque<std::shared_ptr<Pending>> unanswered_;
    std::deque<std::function<void()>> queued_;
    int deregistered_ = 0;
    int cancelled_ = 0;
};

} // namespace tavrin::test
