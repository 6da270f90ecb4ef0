#include "support/PrivateSessionBus.h"

#include "platform/environment.h"
#include "support/LineReader.h"
#include "support/ProcessReaper.h"

#include <fstream>

namespace tavrin::test {

namespace {

constexpr auto addressLimit = std::chrono::seconds(5);

} // namespace

PrivateSessionBus::PrivateSessionBus(const std::vector<std::string>& serviceFolders)
{
    const auto config = folder_ / "bus.conf";
    {
        std::ofstream out(config);
        out << "<busconfig><type>session</type><listen>unix:dir=" << folder_.path().string() << "</listen>"
            << "<auth>EXTERNAL</auth>";
        for (const std::string& services : serviceFolders)
            out << "<servicedir>" << services << "</servicedir>";
        out << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    platform::process::LaunchOptions options;
    options.program = "/usr/bin/dbus-daemon";
    options.arguments = {"--config-file=" + config.string(), "--nofork", "--print-address=1"};
    options.output = platform::process::Stream::Pipe;
    daemon_ = platform::process::spawn(options);
    if (!daemon_) {
        failure_ = "dbus-daemon did not start (scripts/packages.txt)";
        return;
    }
    LineReader lines(daemon_->outputHandle());
    const auto address = lines.next(addressLimit);
    if (!address || address->empty()) {
        failure_ = "the private bus printed no address within 5 s";
        return;
    }
    address_ = *address;
    platform::env::set("DBUS_SESSION_BUS_ADDRESS", address_);
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (daemon_)
        endChild(daemon_.get());
}

} // namespace tavrin::test
