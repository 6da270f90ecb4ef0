#include "support/VethPeerNamespace.h"

#include <unistd.h>

namespace tavrin::test {

VethPeerNamespace::VethPeerNamespace(std::string label, std::string hereLink, std::string hereAddress,
                                     std::string thereLink, std::string thereAddress)
    : name_("tavrin-" + label + "-" + std::to_string(::getpid())), hereAddress_(std::move(hereAddress)),
      thereLink_(std::move(thereLink)), thereAddress_(std::move(thereAddress))
{
    const auto program = findProgram("ip");
    if (!program) {
        failure_ = "ip is not installed";
        return;
    }
    ip_ = program->string();
    ready_ = ip({"link", "add", hereLink, "type", "veth", "peer", "name", thereLink_}) && ip({"netns", "add", name_})
             && (created_ = true) && ip({"link", "set", thereLink_, "netns", name_})
             && ip({"addr", "add", hereAddress_ + "/24", "dev", hereLink}) && ip({"link", "set", hereLink, "up"})
             && ipThere({"addr", "add", thereAddress_ + "/24", "dev", thereLink_})
             && ipThere({"link", "set", thereLink_, "up"}) && ipThere({"link", "set", "lo", "up"});
}

VethPeerNamespace::~VethPeerNamespace()
{
    // Deleting the namespace takes the veth pair with it.
    if (created_)
        ip({"netns", "delete", name_});
}

bool VethPeerNamespace::ip(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), ip_);
    const auto result = runChildProgram(arguments, std::chrono::seconds(20));
    if (result.exitCode != 0)
        failure_ += result.output;
    return result.exitCode == 0;
}

bool VethPeerNamespace::ipThere(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"-n", name_});
    return ip(std::move(arguments));
}

std::vector<std::string> VethPeerNamespace::inThere(std::vector<std::string> argv) const
{
    argv.insert(argv.begin(), {ip_, "netns", "exec", name_});
    return argv;
}

ChildResult VethPeerNamespace::run(std::vector<std::string> argv, std::chrono::milliseconds limit) const
{
    return runChildProgram(inThere(std::move(argv)), limit);
}

std::unique_ptr<platform::process::Process> VethPeerNamespace::spawn(std::vector<std::string> argv) const
{
    argv = inThere(std::move(argv));
    platform::process::LaunchOptions options;
    options.program = argv.front();
    options.arguments.assign(argv.begin() + 1, argv.end());
    options.output = platform::process::Stream::Null;
    options.error = platform::process::Stream::Null;
    return platform::process::spawn(options);
}

} // namespace tavrin::test
