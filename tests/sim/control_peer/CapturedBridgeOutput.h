#pragma once
// The bridge's standard output as the GUI reads it: every written line, parsed back as JSON.
#include "channel/OutputSink.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace tavrin::sim {

class CapturedBridgeOutput final : public bridge::OutputSink {
public:
    void write(std::string_view line) override;
    // Makes every later write fail as a write to a closed pipe does.
    void closeReader();

    std::vector<std::string> lines() const;
    std::vector<nlohmann::json> events() const;
    // The "event" member of each line, with the status code after a colon ("status:terminated").
    std::vector<std::string> eventNames() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

} // namespace tavrin::sim
