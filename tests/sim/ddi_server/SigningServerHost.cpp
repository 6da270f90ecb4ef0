#include "sim/ddi_server/SigningServerHost.h"

#include "sim/ddi_server/ReadyFileServer.h"

#include "support/ProcessReaper.h"

#include <fstream>

namespace tavrin::test {

namespace fs = std::filesystem;

SigningServerHost::SigningServerHost(const fs::path& folder, const fs::path& cert, const fs::path& key,
                                     const std::vector<std::string>& script, const nlohmann::json& expect)
    : log_(folder / "signing.log")
{
    const fs::path scriptFile = folder / "signing.script.json";
    const fs::path expectFile = folder / "signing.expect.json";
    const fs::path readyFile = folder / "signing.ready";
    fs::remove(log_);
    std::ofstream(scriptFile) << nlohmann::json(script).dump();
    std::ofstream(expectFile) << expect.dump();
    std::ofstream(log_).flush();
    ReadyFileServer server = startReadyFileServer(
        TAVRIN_SIGNING_SERVER_SCRIPT,
        {"--cert", cert.string(), "--key", key.string(), "--script", scriptFile.string(), "--expect",
         expectFile.string(), "--log", log_.string()},
        readyFile);
    process_ = std::move(server.process);
    port_ = server.port.value_or(0);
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
