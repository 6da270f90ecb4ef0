#pragma once
// Hosts of the image repository served by nginx over HTTPS (its REST API, its raw endpoint, its
// mirrors): one server per loopback address, each with its own limit_rate, all from one document
// root laid out as the hosts' paths (they do not overlap: "/repos/...", "/<owner>/...",
// "/https://..."). Every server keeps its own access log ("GET URI RANGE HOST"), so a test sees
// which host was probed and which one served the files.
#include "platform/process.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

struct NginxHost {
    std::string address;
    std::size_t rateLimit = 0; // bytes per second; 0: as fast as the line goes
};

class DdiNginxHosts {
public:
    // `routes`: path → {"file": ...} or {"json": ...}, as the python hosts take them; a query is
    // not part of the path (nginx serves the file whatever the query).
    DdiNginxHosts(const std::filesystem::path& folder, const nlohmann::json& routes, std::vector<NginxHost> hosts,
                    const std::filesystem::path& cert, const std::filesystem::path& key);
    ~DdiNginxHosts();
    DdiNginxHosts(const DdiNginxHosts&) = delete;
    DdiNginxHosts& operator=(const DdiNginxHosts&) = delete;

    bool started() const { return started_; }
    // Request lines of the host at `index`, so far.
    std::vector<std::string> requests(std::size_t index) const;
    std::size_t size() const { return hosts_.size(); }

private:
    std::filesystem::path folder_;
    std::vector<NginxHost> hosts_;
    std::unique_ptr<platform::process::Process> process_;
    bool started_ = false;
};

} // namespace tavrin::test
