#include "dnssd/AvahiTestBed.h"

#include "support/PrivateLoopbackNetwork.h"
#include "support/ProcessReaper.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tavrin::test {
namespace {

using platform::process::LaunchOptions;
using platform::process::Process;
using platform::process::Stream;

constexpr auto kStepLimit = std::chrono::seconds(10);

std::unique_ptr<Process> launch(const std::vector<std::string>& command, const std::optional<std::string>& bus,
                                Stream output = Stream::Null)
{
    LaunchOptions options;
    options.program = command.front();
    options.arguments.assign(command.begin() + 1, command.end());
    auto environment = platform::env::snapshot();
    if (bus)
        environment.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", *bus);
    options.environment = std::move(environment);
    options.output = output;
    options.error = Stream::Null;
    return platform::process::spawn(options);
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// "\032" and the like in avahi-browse's parsable output stand for one byte each.
std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3))));
            i += 3;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            out.push_back(text[++i]);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    for (char c : line) {
        if (c == separator) {
            fields.push_back(field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    fields.push_back(field);
    return fields;
}

std::vector<std::string> parseTxt(const std::string& field)
{
    std::vector<std::string> strings;
    std::size_t at = 0;
    while ((at = field.find('"', at)) != std::string::npos) {
        const auto end = field.find('"', at + 1);
        if (end == std::string::npos)
            break;
        strings.push_back(field.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return strings;
}

} // namespace

void AvahiTestBed::endChild(std::unique_ptr<Process>& child)
{
    if (child == nullptr)
        return;
    // Asked with SIGTERM, avahi-daemon withdraws its records and removes its files.
    tavrin::test::endChild(child.get());
    child.reset();
}

std::unique_ptr<AvahiTestBed> AvahiTestBed::create(std::string& why, AvahiTestBedOptions options)
{
    if (::geteuid() != 0) {
        why = "needs root for network and mount namespaces";
        return nullptr;
    }
    for (const char* tool : {"/usr/sbin/avahi-daemon", "/usr/bin/avahi-browse", "/usr/bin/avahi-publish",
                             "/usr/bin/dbus-daemon", "/usr/bin/unshare", "/usr/bin/nsenter", "/usr/sbin/ip"}) {
        if (::access(tool, X_OK) != 0) {
            why = std::string(tool) + " is not installed";
            return nullptr;
        }
    }
    if (!enterPrivateLoopbackNetwork()) {
        why = "could not enter a private network namespace";
        return nullptr;
    }
    std::unique_ptr<AvahiTestBed> bed(new AvahiTestBed);
    bed->options_ = options;
    if (!bed->start(why))
        return nullptr;
    return bed;
}

bool AvahiTestBed::run(const std::vector<std::string>& command, std::string& why)
{
    auto child = launch(command, std::nullopt);
    const auto result = child->wait(kStepLimit);
    if (result.outcome != platform::process::WaitResult::Outcome::Exited || result.code != 0) {
        endChild(child);
        why = "failed: " + command.front() + " " + (command.size() > 1 ? command[1] : "");
        for (std::size_t i = 2; i < command.size(); ++i)
            why += " " + command[i];
        return false;
    }
    return true;
}

std::vector<std::string> AvahiTestBed::inThere(std::vector<std::string> command) const
{
    command.insert(command.begin(), {"/usr/bin/nsenter", "--net=" + netnsThere_, "--"});
    return command;
}

bool AvahiTestBed::start(std::string& why)
{
    holder_ = launch({"/usr/bin/unshare", "--net", "--", "/bin/sleep", "3600"}, std::nullopt);
    netnsThere_ = "/proc/" + std::to_string(holder_->pid()) + "/ns/net";
    // The holder has entered its namespace once its namespace differs from ours.
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    while (std::filesystem::read_symlink(netnsThere_) == std::filesystem::read_symlink("/proc/self/ns/net")) {
        if (std::chrono::steady_clock::now() > deadline) {
            why = "the other namespace did not come up";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string pid = std::to_string(holder_->pid());
    if (!run({"/usr/sbin/ip", "link", "add", linkHere_, "type", "veth", "peer", "name", linkThere_, "netns", pid}, why)
        || !run({"/usr/sbin/ip", "addr", "add", "10.56.0.1/24", "dev", linkHere_}, why)
        || !run({"/usr/sbin/ip", "link", "set", linkHere_, "up"}, why)
        || !run(inThere({"/usr/sbin/ip", "link", "set", "lo", "up"}), why)
        || !run(inThere({"/usr/sbin/ip", "addr", "add", "10.56.0.2/24", "dev", linkThere_}), why)
        || !run(inThere({"/usr/sbin/ip", "link", "set", linkThere_, "up"}), why))
        return false;
    return startBus(here_, why) && startBus(there_, why) && startDaemon(here_, linkHere_, why)
        && startDaemon(there_, linkThere_, why);
}

bool AvahiTestBed::startBus(Side& side, std::string& why)
{
    side.busSocket = dir_ / ("bus-" + side.label);
    const auto config = dir_ / ("bus-" + side.label + ".conf");
    writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>system</type><listen>unix:path="
                          + side.busSocket.string()
                          + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                            "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                            "<allow eavesdrop=\"true\"/></policy></busconfig>\n");
    side.bus = launch({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.string()}, std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    while (!std::filesystem::exists(side.busSocket)) {
        if (std::chrono::steady_clock::now() > deadline) {
            why = "the " + side.label + " D-Bus did not come up";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool AvahiTestBed::startDaemon(Side& side, const std::string& link, std::string& why)
{
    const auto config = dir_ / ("avahi-" + side.label + ".conf");
    writeFile(config, "[server]\nhost-name=tavrin-" + side.label + "\nuse-ipv4=yes\nuse-ipv6=" + std::string(options_.ipv6 ? "yes" : "no") + "\nallow-interfaces=" + link
                          + "\nenable-dbus=yes\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                            "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    // The daemon keeps its pid file and socket in /run/avahi-daemon: a /run of its own keeps it
    // away from the machine's daemon and from the other side's.
    std::vector<std::string> command = {
        "/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
        "mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon && exec /usr/sbin/avahi-daemon --no-drop-root "
        "--no-chroot --no-rlimits --no-proc-title -f \"$1\"",
        "sh", config.string()};
    if (&side == &there_)
        command = inThere(command);
    side.daemon = launch(command, bus(side));
    // The daemon is up once a browse against its bus succeeds.
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    for (;;) {
        auto probe = launch({"/usr/bin/avahi-browse", "-pt", "_tavrin-probe._tcp"}, bus(side));
        const auto result = probe->wait(kStepLimit);
        endChild(probe);
        if (result.outcome == platform::process::WaitResult::Outcome::Exited && result.code == 0)
            return true;
        if (std::chrono::steady_clock::now() > deadline) {
            why = "the " + side.label + " avahi-daemon did not come up";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<BrowsedService> AvahiTestBed::browseThere(const std::string& type)
{
    return browse(there_, type);
}

std::vector<BrowsedService> AvahiTestBed::browseHere(const std::string& type)
{
    return browse(here_, type);
}

std::unique_ptr<Process> AvahiTestBed::spawnThere(const std::vector<std::string>& argv)
{
    return launch(inThere(argv), std::nullopt, Stream::Pipe);
}

int AvahiTestBed::runThere(const std::vector<std::string>& argv)
{
    auto child = launch(inThere(argv), std::nullopt);
    const auto result = child->wait(kStepLimit);
    if (result.outcome != platform::process::WaitResult::Outcome::Exited) {
        endChild(child);
        return -1;
    }
    return result.code;
}

std::vector<BrowsedService> AvahiTestBed::browse(const Side& side, const std::string& type)
{
    auto browse = launch({"/usr/bin/avahi-browse", "-rpt", type}, bus(side), Stream::Pipe);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{browse->outputHandle(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            break;
        const long got = browse->read(buffer, sizeof(buffer));
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    endChild(browse);
    std::vector<BrowsedService> services;
    for (const auto& line : split(output, '\n')) {
        const auto fields = split(line, ';');
        if (fields.size() < 10 || fields[0] != "=")
            continue;
        BrowsedService service;
        service.interfaceName = fields[1];
        service.name = unescape(fields[3]);
        service.type = fields[4];
        service.host = fields[6];
        service.port = static_cast<std::uint16_t>(std::stoi(fields[8]));
        service.txt = parseTxt(fields[9]);
        services.push_back(std::move(service));
    }
    return services;
}

std::unique_ptr<Process> AvahiTestBed::publishThere(const std::string& name, const std::string& type, std::uint16_t port,
                                                    const std::vector<std::string>& txt)
{
    std::vector<std::string> command = {"/usr/bin/avahi-publish", "-s", name, type, std::to_string(port)};
    command.insert(command.end(), txt.begin(), txt.end());
    return launch(command, bus(there_));
}

void AvahiTestBed::setLinkHere(bool up)
{
    std::string why;
    run({"/usr/sbin/ip", "link", "set", linkHere_, up ? "up" : "down"}, why);
}

void AvahiTestBed::restartDaemonHere()
{
    stopDaemonHere();
    startDaemonHere();
}

void AvahiTestBed::stopDaemonHere()
{
    endChild(here_.daemon);
}

bool AvahiTestBed::startDaemonHere()
{
    std::string why;
    return startDaemon(here_, linkHere_, why);
}

AvahiTestBed::~AvahiTestBed()
{
    endChild(there_.daemon);
    endChild(here_.daemon);
    endChild(there_.bus);
    endChild(here_.bus);
    std::string why;
    run({"/usr/sbin/ip", "link", "del", linkHere_}, why);
    endChild(holder_);
}

const BrowsedService* findService(const std::vector<BrowsedService>& seen, const std::string& name)
{
    const auto found = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.name == name; });
    return found == seen.end() ? nullptr : &*found;
}

bool hasTxtEntry(const BrowsedService& service, const std::string& entry)
{
    return std::find(service.txt.begin(), service.txt.end(), entry) != service.txt.end();
}

} // namespace tavrin::test
