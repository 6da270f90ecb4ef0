#pragma once
// The simulated phone's file conduit (AFC) on one application container: packets that open with
// "CFA6LPAA", then the whole packet's length, the length of its header with the header's own
// arguments, the packet's number and its operation, all 64-bit little-endian. It serves what a
// client writing a file needs (list, remove, make a folder, file info, open, write, read, close)
// and keeps what is written; other operations are answered "unsupported".
#include "sim/usbmux/PortService.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tavrin::sim {

// The files of one application's container, by their path inside it ("/tmp/x").
struct SimContainer {
    mutable std::mutex lock;
    std::map<std::string, std::string> files;
    std::set<std::string> folders{"/", "/Documents", "/Library", "/tmp"};

    std::map<std::string, std::string> filesSoFar() const
    {
        std::lock_guard guard(lock);
        return files;
    }
};

// The AFC conversation on `container`; it starts with the first packet the host sends.
std::unique_ptr<PortService> afcService(std::shared_ptr<SimContainer> container);

} // namespace tavrin::sim
