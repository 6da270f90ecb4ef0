#pragma once
// The stand-in personalization signing server (signing_server.py) as a test's child process on
// 127.0.0.1 at a port of the system's choosing; it ends through the shared child-ending helper.
#include "platform/process.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

class SigningServerHost {
public:
    // `script`: the answer to each request in turn, the last one repeating. `expect`: what the
    // request must carry (board, chip, ecid, nonce in hex, identifiers, entries, absent, rules).
    SigningServerHost(const std::filesystem::path& folder, const std::filesystem::path& cert,
                      const std::filesystem::path& key, const std::vector<std::string>& script,
                      const nlohmann::json& expect);
    ~SigningServerHost();
    SigningServerHost(const SigningServerHost&) = delete;
    SigningServerHost& operator=(const SigningServerHost&) = delete;

    bool started() const { return port_ != 0; }
    std::string url() const;
    // One record per request: {"answer", "problems", "headers"}.
    std::vector<nlohmann::json> requests() const;

private:
    std::filesystem::path log_;
    std::unique_ptr<platform::process::Process> process_;
    int port_ = 0;
};

} // namespace tavrin::test
