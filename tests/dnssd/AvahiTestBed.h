#pragma once
// Two network namespaces joined by a veth pair, each with its own D-Bus system bus and its own
// avahi-daemon (its /run private to it): the test process lives in the first ("here"), the
// peer's tools (avahi-browse, avahi-publish) talk to the daemon of the second ("there").
#include "platform/process.h"

#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

// One line of "avahi-browse -rpt": a resolved service.
struct BrowsedService {
    std::string interfaceName;
    std::string name;
    std::string type;
    std::string host;
    std::uint16_t port = 0;
    std::vector<std::string> txt;
};

// The service of that instance name among those seen, or nullptr.
const BrowsedService* findService(const std::vector<BrowsedService>& seen, const std::string& name);
// Whether the service's TXT record holds exactly this "key=value" entry.
bool hasTxtEntry(const BrowsedService& service, const std::string& entry);

struct AvahiTestBedOptions {
    // Both daemons also speak IPv6 (the links' link-local addresses).
    bool ipv6 = false;
};

class AvahiTestBed {
public:
    // Nothing (with the reason in `why`) when the machine does not allow it (not root, no avahi).
    static std::unique_ptr<AvahiTestBed> create(std::string& why, AvahiTestBedOptions options = {});
    ~AvahiTestBed();

    std::string busHere() const { return bus(here_); }
    std::string busThere() const { return bus(there_); }
    const std::string& linkHere() const { return linkHere_; }

    // Resolved services of that type as the other namespace's daemon sees them now.
    std::vector<BrowsedService> browseThere(const std::string& type);
    // The same through this namespace's daemon.
    std::vector<BrowsedService> browseHere(const std::string& type);
    // Browses until `found` holds for what is seen (true) or the limit passes (false).
    template <typename Predicate>
    bool browseUntil(const std::string& type, Predicate found, std::chrono::seconds limit = std::chrono::seconds(20));

    // Publishes a service from the other namespace until the returned process is ended.
    std::unique_ptr<platform::process::Process> publishThere(const std::string& name, const std::string& type,
                                                             std::uint16_t port, const std::vector<std::string>& txt = {});
    const std::string& linkThere() const { return linkThere_; }
    std::string addressThere() const { return "10.56.0.2"; }
    // Runs argv in this namespace and waits for it; whether it exited with 0.
    bool runHere(const std::vector<std::string>& argv)
    {
        std::string why;
        return run(argv, why);
    }
    // Starts argv in the other namespace, its output on a pipe; the caller ends it with endChild.
    std::unique_ptr<platform::process::Process> spawnThere(const std::vector<std::string>& argv);
    // Runs argv in the other namespace and waits for it; its exit code (-1 when it did not end).
    int runThere(const std::vector<std::string>& argv);
    void setLinkHere(bool up);
    void restartDaemonHere();
    void stopDaemonHere();
    bool startDaemonHere();
    static void endChild(std::unique_ptr<platform::process::Process>& child);

private:
    struct Side {
        std::string label;
        std::filesystem::path busSocket;
        std::unique_ptr<platform::process::Process> bus;
        std::unique_ptr<platform::process::Process> daemon;
    };
    AvahiTestBed() = default;
    static std::string bus(const Side& side) { return "unix:path=" + side.busSocket.string(); }
    bool start(std::string& why);
    bool startBus(Side& side, std::string& why);
    bool startDaemon(Side& side, const std::string& link, std::string& why);
    std::vector<BrowsedService> browse(const Side& side, const std::string& type);
    std::vector<std::string> inThere(std::vector<std::string> command) const;
    bool run(const std::vector<std::string>& command, std::string& why);

    AvahiTestBedOptions options_;
    TempDir dir_;
    std::unique_ptr<platform::process::Process> holder_; // keeps the other namespace alive
    std::string netnsThere_;
    std::string linkHere_ = "dnsA";
    std::string linkThere_ = "dnsB";
    Side here_{"here", {}, nullptr, nullptr};
    Side there_{"there", {}, nullptr, nullptr};
};

template <typename Predicate>
bool AvahiTestBed::browseUntil(const std::string& type, Predicate found, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        if (found(browseThere(type)))
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace tavrin::test
