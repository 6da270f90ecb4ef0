#pragma once
// The WebDriver client of the phone's runner on device port 8100, reached through usbmux (the
// daemon USBMUXD_SOCKET_ADDRESS names, so a capture mux carries it too). Each request opens its
// own connection and reads the JSON answer to the end; the caller bounds it in time.
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace bridge::wda {

inline constexpr std::uint16_t kRunnerPort = 8100;

class WdaRunnerClient {
public:
    explicit WdaRunnerClient(std::uint32_t deviceId, std::uint16_t port = kRunnerPort)
        : deviceId_(deviceId), port_(port)
    {
    }

    // The answer object of one call; an answer that is no JSON object fails ("WdaProtocolError").
    asio::awaitable<nlohmann::json> request(std::string method, std::string path,
                                            std::optional<nlohmann::ordered_json> body);

private:
    std::uint32_t deviceId_;
    std::uint16_t port_;
};

// The answer's JSON object; anything else fails with "WdaProtocolError".
nlohmann::json parseRunnerAnswer(const std::string& body);

} // namespace bridge::wda
