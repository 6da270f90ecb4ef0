#include "sim/ddi_server/DdiProxyServer.h"

#include "support/ChildProgram.h"
#include "support/ProcessReaper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace tavrin::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool waitForTcpListener(const std::string& address, int port, std::chrono::milliseconds limit)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool accepted = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
        if (fd >= 0)
            ::close(fd);
        if (accepted)
            return true;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

DdiProxyServer::DdiProxyServer(const fs::path& folder, Options options) : options_(std::move(options))
{
    platform::process::LaunchOptions launch;
    launch.output = platform::process::Stream::Null;
    launch.error = platform::process::Stream::Null;
    if (options_.kind == Kind::HttpConnect) {
        const fs::path config = folder / ("tinyproxy-" + options_.listen + ".conf");
        std::ofstream file(config);
        file << "Port " << options_.port << "\nListen " << options_.listen << "\nBind " << options_.outgoing
             << "\nTimeout 30\nMaxClients 64\nAllow 127.0.0.0/8\nLogLevel Info\nLogFile \""
             << (folder / ("tinyproxy-" + options_.listen + ".log")).string() << "\"\n";
        if (options_.onlyConnectPort)
            file << "ConnectPort " << *options_.onlyConnectPort << "\n";
        file.close();
        launch.program = findProgram("tinyproxy").value_or("/usr/bin/tinyproxy");
        launch.arguments = {"-d", "-c", config.string()};
    } else {
        launch.program = findProgram("microsocks").value_or("/usr/bin/microsocks");
        launch.arguments = {"-i", options_.listen, "-p", std::to_string(options_.port), "-b", options_.outgoing};
    }
    process_ = platform::process::spawn(launch);
    started_ = process_ && waitForTcpListener(options_.listen, options_.port, 15000ms);
}

DdiProxyServer::~DdiProxyServer()
{
    endChild(process_.get());
}

std::string DdiProxyServer::url() const
{
    return (options_.kind == Kind::HttpConnect ? "http://" : "socks5h://") + options_.listen + ":"
        + std::to_string(options_.port);
}

} // namespace tavrin::test
