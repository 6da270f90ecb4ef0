#include "sim/ddi_server/SigningServerHost.h"

#include "support/ChildProgram.h"
#include "support/ProcessReaper.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace tavrin::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

SigningServerHost::SigningServerHost(const fs::path& folder, const fs::path& cert, const fs::path& key,
                                     const std::vector<std::string>& script, const nlohmann::json& expect)
    : log_(folder / "signing.log")
{
    const fs::path scriptFile = folder / "signing.script.json";
    const fs::path expectFile = folder / "signing.expect.json";
    const fs::path readyFile = folder / "signing.ready";
    fs::remove(readyFile);
    fs::remove(log_);
    std::ofstream(scriptFile) << nlohmann::json(script).dump();
    std::ofstream(expectFile) << expect.dump();
    std::ofstream(log_).flush();
    platform::process::LaunchOptions options;
    options.program = findProgram("python3").value_or("/usr/bin/python3");
    options.arguments = {TAVRIN_SIGNING_SERVER_SCRIPT, "--cert", cert.string(), "--key", key.string(),
                         "--script", scriptFile.string(), "--expect", expectFile.string(), "--log", log_.string(),
                         "--ready", readyFile.string()};
    options.input = platform::process::Stream::Pipe;
    options.output = platform::process::Stream::Null;
    process_ = platform::process::spawn(options);
    const auto limit = std::chrono::steady_clock::now() + 15s;
    while (process_ && !fs::exists(readyFile) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(20ms);
    if (process_ && fs::exists(readyFile))
        std::ifstream(readyFile) >> port_;
}

SigningServerHost::~SigningServerHost()
{
    endChild(process_.get(), Ask::CloseInput);
}

std::string SigningServerHost::url() const
{
    return "https://127.0.0.1:" + std::to_string(port_) + "/TSS/controller?action=2";
}

std::vector<nlohmann::json> SigningServerHost::requests() const
{
    std::vector<nlohmann::json> records;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty())
            records.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return records;
}

} // namespace tavrin::test
