#include "support/LogCapture.h"

#include "log/DiagnosticLog.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/process_info.h"

#include <filesystem>
#include <fstream>

namespace tavrin::test {
namespace {

std::string logFile()
{
    return platform::env::get("TAVRIN_LOG_FILE").value_or("");
}

// Closing and reopening the log flushes what is pending without waiting for its timer.
void flushLog()
{
    diagnostics::writeShutdownFooter();
    diagnostics::startLog();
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
    flushLog();
    std::error_code error;
    offset_ = std::filesystem::file_size(path_, error);
    if (error)
        offset_ = 0;
}

std::vector<std::string> LogCapture::linesContaining(const std::string& needle) const
{
    flushLog();
    std::ifstream file(path_);
    file.seekg(static_cast<std::streamoff>(offset_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        if (line.find(needle) != std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace tavrin::test
