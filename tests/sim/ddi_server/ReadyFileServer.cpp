#include "sim/ddi_server/ReadyFileServer.h"

#include "support/ChildProgram.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace tavrin::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ReadyFileServer startReadyFileServer(const std::string& script, std::vector<std::string> arguments,
                                     const fs::path& readyFile)
{
    fs::remove(readyFile); // a server of the same name may have run before
    platform::process::LaunchOptions options;
    options.program = findProgram("python3").value_or("/usr/bin/python3");
    options.arguments = {script};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.arguments.insert(options.arguments.end(), {"--ready", readyFile.string()});
    options.input = platform::process::Stream::Pipe;
    options.output = platform::process::Stream::Null;
    ReadyFileServer server;
    server.process = platform::process::spawn(options);
    const auto limit = std::chrono::steady_clock::now() + 15s;
    while (server.process && !fs::exists(readyFile) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(20ms);
    unsigned port = 0;
    if (server.process && fs::exists(readyFile) && (std::ifstream(readyFile) >> port) && port > 0 && port < 65536)
        server.port = static_cast<std::uint16_t>(port);
    return server;
}

} // namespace tavrin::test
