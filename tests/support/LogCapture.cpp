#include "support/LogCapture.h"

#include "log/DiagnosticLog.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/process_info.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tavrin::test {
namespace {

std::string logFile()
{
    return platform::env::get("TAVRIN_LOG_FILE").value_or("");
}

std::uintmax_t fileSize(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Logs a marker line and waits until the log's own flushing has put it in the file: every line
// logged before it is there by then. (Shutting the log down to flush it would drop the lines
// other threads log meanwhile.) A log that stays shut gives up after a few seconds.
void syncLog(const std::string& path)
{
    static std::atomic<std::uint64_t> counter{0};
    const std::string marker = "log_capture sync=" + std::to_string(platform::currentProcessId()) + "-"
                               + std::to_string(++counter);
    const std::uintmax_t from = fileSize(path);
    diagnostics::log(marker);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(path);
        file.seekg(static_cast<std::streamoff>(from));
        for (std::string line; std::getline(file, line);)
            if (line.ends_with(marker))
                return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

void LogCapture::useTestLogFile()
{
    if (!logFile().empty())
        return;
    const auto path = platform::paths::temporaryDirectory() /
                      ("tavrin-transport-tests-" + std::to_string(platform::currentProcessId()) + ".log");
    platform::env::set("TAVRIN_LOG_FILE", path.string());
}

LogCapture::LogCapture()
{
    useTestLogFile();
    path_ = logFile();
    syncLog(path_);
    offset_ = fileSize(path_);
}

std::vector<std::string> LogCapture::linesContaining(const std::string& needle) const
{
    syncLog(path_);
    std::ifstream file(path_);
    file.seekg(static_cast<std::streamoff>(offset_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        if (line.find(needle) != std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace tavrin::test
