#pragma once
// The simulated phone's RemotePairing side (Python) in the test bed's other network namespace,
// its service advertised there by avahi-publish, once this namespace's avahi resolves it.
#include "dnssd/AvahiTestBed.h"
#include "support/LineReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

inline constexpr char kRemotePairingType[] = "_remotepairing._tcp";

class AdvertisedPairingPhone {
public:
    ~AdvertisedPairingPhone() { stop(); }

    // Ends the publisher and the phone (before the test bed goes).
    void stop()
    {
        AvahiTestBed::endChild(publisher_);
        AvahiTestBed::endChild(phone_);
    }

    // Starts the phone with `arguments` after the script's path and publishes it as "Phone";
    // a fatal test failure when either does not come up within 20 s.
    void start(AvahiTestBed& bed, const std::string& identifier, const std::vector<std::string>& arguments)
    {
        using namespace std::chrono_literals;
        std::vector<std::string> argv = {"/usr/bin/python3", TAVRIN_REMOTE_PAIRING_PHONE, "--identifier", identifier};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        phone_ = bed.spawnThere(argv);
        LineReader lines(phone_->outputHandle());
        const auto line = lines.next(20s);
        ASSERT_TRUE(line && line->rfind("LISTENING ", 0) == 0) << "the simulated phone did not say LISTENING within 20 s";
        port_ = static_cast<std::uint16_t>(std::stoi(line->substr(10)));
        publisher_ = bed.publishThere("Phone", kRemotePairingType, port_, {"identifier=" + identifier});
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < deadline)
            seen = findService(bed.browseHere(kRemotePairingType), "Phone") != nullptr;
        ASSERT_TRUE(seen) << "avahi did not resolve the phone's service within 20 s";
    }

    std::uint16_t port() const { return port_; }

private:
    std::unique_ptr<platform::process::Process> phone_;
    std::unique_ptr<platform::process::Process> publisher_;
    std::uint16_t port_ = 0;
};

} // namespace tavrin::test
