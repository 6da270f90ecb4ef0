#pragma once
// A second network namespace joined to the caller's by a veth link, for peers that must reach
// a server over a real interface (discovery, per-interface addresses) while nothing leaves the
// machine. The caller is expected to sit in a private namespace already
// (PrivateLoopbackNetwork.h); the other one is named after the process and removed at the end.
#include "support/ChildProgram.h"

#include "platform/process.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

class VethPeerNamespace {
public:
    // Addresses are on a /24: `hereAddress` on `hereLink` in the caller's namespace,
    // `thereAddress` on `thereLink` in the other (whose loopback is up too).
    VethPeerNamespace(std::string label, std::string hereLink, std::string hereAddress, std::string thereLink,
                      std::string thereAddress);
    ~VethPeerNamespace();
    VethPeerNamespace(const VethPeerNamespace&) = delete;
    VethPeerNamespace& operator=(const VethPeerNamespace&) = delete;

    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }
    const std::string& hereAddress() const { return hereAddress_; }
    const std::string& thereAddress() const { return thereAddress_; }
    const std::string& thereLink() const { return thereLink_; }

    // Runs argv in the other namespace and waits for it (at most `limit`).
    ChildResult run(std::vector<std::string> argv, std::chrono::milliseconds limit = ChildProgramLimit) const;
    // Starts argv there and leaves it running; the caller ends it with endChild.
    std::unique_ptr<platform::process::Process> spawn(std::vector<std::string> argv) const;
    // `ip` with these arguments in the other namespace, for changes during a test (a link down).
    bool ipThere(std::vector<std::string> arguments);

private:
    bool ip(std::vector<std::string> arguments);
    std::vector<std::string> inThere(std::vector<std::string> argv) const;

    std::string name_;
    std::string ip_;
    std::string hereAddress_;
    std::string thereLink_;
    std::string thereAddress_;
    std::string failure_;
    bool created_ = false;
    bool ready_ = false;
};

} // namespace tavrin::test
