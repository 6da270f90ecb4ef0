#pragma once
// The simulated phone's RemotePairing side (tests/sim/remote_pairing, Python on python3-srp and
// python3-cryptography) as a child process of a test, with the port it listens on.
#include "support/LineReader.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tavrin::test {

class SimulatedPairingPhone {
public:
    SimulatedPairingPhone(std::string identifier, std::filesystem::path state, std::string bind = "127.0.0.1",
                          std::filesystem::path pskLog = {})
        : identifier_(std::move(identifier))
    {
        platform::process::LaunchOptions options;
        options.program = "/usr/bin/python3";
        options.arguments = {TAVRIN_REMOTE_PAIRING_PHONE, "--identifier", identifier_, "--state", state.string(),
                             "--bind", bind};
        if (!pskLog.empty())
            options.arguments.insert(options.arguments.end(), {"--psk-log", pskLog.string()});
        options.output = platform::process::Stream::Pipe;
        options.error = platform::process::Stream::Inherit;
        child_ = platform::process::spawn(options);
        LineReader lines(child_->outputHandle());
        const auto line = lines.next(std::chrono::seconds(20));
        if (line && line->rfind("LISTENING ", 0) == 0)
            port_ = static_cast<std::uint16_t>(std::stoi(line->substr(10)));
        EXPECT_NE(port_, 0) << "the simulated phone did not say LISTENING within 20 s";
    }
    ~SimulatedPairingPhone() { endChild(child_.get()); }

    std::uint16_t port() const { return port_; }
    const std::string& identifier() const { return identifier_; }

private:
    std::string identifier_;
    std::unique_ptr<platform::process::Process> child_;
    std::uint16_t port_ = 0;
};

} // namespace tavrin::test
