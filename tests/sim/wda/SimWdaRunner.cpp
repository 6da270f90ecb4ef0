#include "sim/wda/SimWdaRunner.h"

#include "sim/usbmux/SimTlsServer.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <thread>

namespace tavrin::sim {
namespace {

using Json = nlohmann::json;

std::string response(int status, const Json& answer)
{
    const std::string body = answer.dump();
    std::string text = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") + "\r\n";
    text += "Content-Type: application/json;charset=UTF-8\r\nContent-Length: " + std::to_string(body.size());
    text += "\r\n\r\n" + body;
    return text;
}

class WdaRunnerService final : public PortService {
public:
    explicit WdaRunnerService(std::shared_ptr<SimWdaRunnerState> state) : state_(std::move(state)) {}

    PortServiceOutput opened() override
    {
        std::lock_guard guard(state_->lock);
        return {{}, !state_->running};
    }

    PortServiceOutput received(std::span<const std::uint8_t> bytes) override
    {
        pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::size_t headerEnd = pending_.find("\r\n\r\n");
        if (headerEnd == std::string::npos)
            return {};
        const std::string head = pending_.substr(0, headerEnd);
        std::size_t length = 0;
        std::string lowered = head;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
        if (const std::size_t at = lowered.find("content-length:"); at != std::string::npos)
            length = std::stoul(head.substr(at + 15));
        if (pending_.size() < headerEnd + 4 + length)
            return {};
        RecordedHttpRequest request;
        const std::size_t space = head.find(' ');
        request.method = head.substr(0, space);
        request.path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        request.body = pending_.substr(headerEnd + 4, length);
        request.at = std::chrono::steady_clock::now();
        pending_.erase(0, headerEnd + 4 + length);
        // HTTP/1.1 keeps the connection unless the client asks to close it.
        const bool keep = lowered.find("connection: close") == std::string::npos;
        PortServiceOutput output = answer(request);
        output.close = output.close && !(keep && !output.bytes.empty());
        return output;
    }

private:
    PortServiceOutput answer(const RecordedHttpRequest& request)
    {
        std::unique_lock guard(state_->lock);
        state_->requests.push_back(request);
        state_->changed.notify_all();
        if (!state_->running)
            return {{}, true};
        if (state_->silent)
            return {};
        const std::string& path = request.path;
        if (!state_->errorOnPath.empty() && path.find(state_->errorOnPath) != std::string::npos)
            return reply(200, {{"value", {{"error", "unknown error"}, {"message", "refused"}}}, {"sessionId", nullptr}});
        if (path == "/status")
            return reply(200, {{"value", {{"ready", true}, {"message", "WebDriverAgent is ready to accept commands"}}},
                               {"sessionId", nullptr}});
        if (path == "/session" && request.method == "POST") {
            if (state_->sessionIdInValue)
                return reply(200, {{"value", {{"sessionId", state_->sessionId}, {"capabilities", Json::object()}}}});
            return reply(200, {{"value", {{"capabilities", Json::object()}}}, {"sessionId", state_->sessionId}});
        }
        if (path.ends_with("/window/size"))
            return reply(200, {{"value", state_->windowSize}, {"sessionId", state_->sessionId}});
        if (path.ends_with("/actions")) {
            const auto delay = state_->gestureDelay;
            guard.unlock();
            std::this_thread::sleep_for(delay);
            return reply(200, {{"value", nullptr}, {"sessionId", state_->sessionId}});
        }
        if (path.ends_with("/wda/keys") || path.ends_with("/wda/pressButton")
            || (request.method == "DELETE" && path.starts_with("/session/")))
            return reply(200, {{"value", nullptr}, {"sessionId", state_->sessionId}});
        return reply(404, {{"value", {{"error", "unknown command"}, {"message", path}}}});
    }

    static PortServiceOutput reply(int status, const Json& answer)
    {
        const std::string text = response(status, answer);
        return {std::vector<std::uint8_t>(text.begin(), text.end()), true};
    }

    std::shared_ptr<SimWdaRunnerState> state_;
    std::string pending_;
};

} // namespace

bool SimWdaRunnerState::waitForRequests(const std::string& suffix, std::size_t count,
                                        std::chrono::milliseconds limit) const
{
    std::unique_lock guard(lock);
    return changed.wait_for(guard, limit, [&] {
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const RecordedHttpRequest& r) {
                   return r.path.ends_with(suffix);
               }))
            >= count;
    });
}

std::unique_ptr<PortService> wdaRunnerService(std::shared_ptr<SimWdaRunnerState> state)
{
    return std::make_unique<WdaRunnerService>(std::move(state));
}

void addWdaRunner(SimulatedPhone& phone, std::shared_ptr<SimWdaRunnerState> state)
{
    phone.services.push_back({kWdaRunnerServiceName, kWdaRunnerPort, false});
    phone.serviceBehaviours[kWdaRunnerServiceName] = [state](std::unique_ptr<SimTlsServer>) {
        return wdaRunnerService(state);
    };
}

} // namespace tavrin::sim
