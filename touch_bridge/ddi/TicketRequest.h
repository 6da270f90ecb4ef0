#pragma once
// Asking the personalization signing server for a ticket: two attempts a second apart within
// one overall limit, and the failures mapped to the image codes.
#include "BridgeLimits.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bridge::ddi {

struct SigningServer {
    std::string url;
    std::filesystem::path caFile; // extra trust anchors; empty for the system's alone
};

// The host name in a URL ("gs.apple.com"), for messages.
std::string signingServerHost(const std::string& url);

// One attempt: POST, status check, the answer read. The ticket keys are tried in order.
asio::awaitable<std::string> _request_ticket_once(const SigningServer& server, const std::string& payload,
                                                  const std::vector<std::string>& ticketKeys,
                                                  const BridgeLimits& limits);

// The ticket, or a BridgePrerequisiteError: "developer_image_tss_timeout", "_failed",
// "_unavailable" or "_rejected". `log` gets the retry line.
asio::awaitable<std::string> request_ticket(const SigningServer& server, const std::string& payload,
                                            const std::vector<std::string>& ticketKeys, const BridgeLimits& limits,
                                            const std::function<void(const std::string&)>& log = {});

} // namespace bridge::ddi
