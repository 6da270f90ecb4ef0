#pragma once
// The WebDriver client of the phone's runner on device port 8100, reached through usbmux (the
// daemon USBMUXD_SOCKET_ADDRESS names, so a capture mux carries it too). One connection is kept
// from request to request while the runner keeps it (each new one costs a usbmux Connect); a
// kept connection that the runner had closed before answering is replaced once. The caller
// bounds each request in time; a request cut short drops its connection.
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace bridge::services {
class ServiceConnection;
}

namespace bridge::wda {

struct HttpResponse;

inline constexpr std::uint16_t kRunnerPort = 8100;

class WdaRunnerClient {
public:
    explicit WdaRunnerClient(std::uint32_t deviceId, std::uint16_t port = kRunnerPort);
    ~WdaRunnerClient();
    WdaRunnerClient(const WdaRunnerClient&) = delete;
    WdaRunnerClient& operator=(const WdaRunnerClient&) = delete;

    // The answer object of one call; an answer that is no JSON object fails ("WdaProtocolError").
    asio::awaitable<nlohmann::json> request(std::string method, std::string path,
                                            std::optional<nlohmann::ordered_json> body);

private:
    // Sends the request and reads its response; `nothingReceived` tells a runner that had closed
    // the connection before it took the request.
    asio::awaitable<HttpResponse> exchange(const std::string& request, bool& nothingReceived);
    void drop();

    std::uint32_t deviceId_;
    std::uint16_t port_;
    std::unique_ptr<services::ServiceConnection> connection_;
};

// The answer's JSON object; anything else fails with "WdaProtocolError".
nlohmann::json parseRunnerAnswer(const std::string& body);

} // namespace bridge::wda
