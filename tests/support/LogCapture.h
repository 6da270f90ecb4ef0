#pragma once
// Reads back the diagnostic lines that the code under test wrote, through the log's own file.
#include <string>
#include <cstdint>
#include <vector>

namespace tavrin::test {

class LogCapture {
public:
    // Points the process log at a test file on first use (before anything logged).
    static void useTestLogFile();
    LogCapture();
    // Lines written since construction whose message contains `needle`.
    std::vector<std::string> linesContaining(const std::string& needle) const;

private:
    std::string path_;
    std::uintmax_t offset_ = 0;
};

} // namespace tavrin::test
