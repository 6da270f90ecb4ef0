#pragma once
// Mirrors of the image repository served by nginx over HTTPS: one server per loopback address,
// each with its own limit_rate, all from one document root laid out as the mirrors' paths. Every
// server keeps its own access log ("GET URI RANGE HOST"), so a test sees which mirror was probed
// and which one served the files.
#include "platform/process.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

struct NginxMirror {
    std::string address;
    std::size_t rateLimit = 0; // bytes per second; 0: as fast as the line goes
};

class DdiNginxMirrors {
public:
    // `routes`: path → {"file": ...}, as the python hosts take them.
    DdiNginxMirrors(const std::filesystem::path& folder, const nlohmann::json& routes, std::vector<NginxMirror> mirrors,
                    const std::filesystem::path& cert, const std::filesystem::path& key);
    ~DdiNginxMirrors();
    DdiNginxMirrors(const DdiNginxMirrors&) = delete;
    DdiNginxMirrors& operator=(const DdiNginxMirrors&) = delete;

    bool started() const { return started_; }
    // Request lines of the mirror at `index`, so far.
    std::vector<std::string> requests(std::size_t index) const;
    std::size_t size() const { return mirrors_.size(); }

private:
    std::filesystem::path folder_;
    std::vector<NginxMirror> mirrors_;
    std::unique_ptr<platform::process::Process> process_;
    bool started_ = false;
};

} // namespace tavrin::test
