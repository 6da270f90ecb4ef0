/*
 * Gives each test a host program of its own in a temporary folder, with a chosen AirPlay library
 * and an environment that points into that folder. SetUp lays this out, a test may then swap the
 * library, and start runs the host against a fresh hub pipe with the options from arguments. What
 * the recording library wrote is read back from a file by recorded.
 */
#include "HostFixture.h"

#include "platform/environment.h"
#include "platform/process_info.h"

#include <fstream>
#include <sstream>

namespace wireless_host_test {

namespace {

// Includes variables that SetUp doesn't set but a test may, so that none leaks into the next test.
// TearDown removes them and doesn't bring back earlier values.
const char* const kVariables[] = {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "TAVRIN_TEST_AIRPLAY_RECORD",
                                  "TAVRIN_TEST_AIRPLAY_KEY_LENGTH", "TAVRIN_TEST_AIRPLAY_START",
                                  "TAVRIN_AIRPLAY_STANDIN_SCENARIO", "DBUS_SYSTEM_BUS_ADDRESS"};

} // namespace

void HostFixture::SetUp()
{
    hostDir_ = temp_ / "host";
    std::filesystem::create_directories(hostDir_);
    std::filesystem::create_directories(temp_ / "run");
    // Without an overwrite option this throws if the host is already there, so the folder must be
    // new for each test.
    std::filesystem::copy_file(TAVRIN_HOST_PATH, hostPath());
    installLibrary("recording");
    platform::env::set("XDG_RUNTIME_DIR", (temp_ / "run").string());
    platform::env::set("XDG_DATA_HOME", dataHome().string());
    platform::env::set("TAVRIN_TEST_AIRPLAY_RECORD", recordFile().string());
    // The stand-in registers its services through libdnssd.so: never on the machine's own bus.
    // Nothing listens here, so its registrations wait unanswered; a test with a bus of its own
    // points this at that one.
    platform::env::set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (temp_ / "no-bus").string());
}

void HostFixture::TearDown()
{
    hub_.reset();
    for (const char* name : kVariables)
        platform::env::unset(name);
}

void HostFixture::installLibrary(const std::string& variant)
{
    const std::filesystem::path library = std::filesystem::path(TAVRIN_TEST_LIBRARY_DIR) / variant / "libairplay2dll.so";
    std::filesystem::copy_file(library, libraryPath(), std::filesystem::copy_options::overwrite_existing);
}

void HostFixture::installStandIn()
{
    std::filesystem::copy_file(TAVRIN_STANDIN_LIBRARY, libraryPath(), std::filesystem::copy_options::overwrite_existing);
    // The DNS-SD library the stand-in loads from its own folder.
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_STANDIN_LIBRARY).parent_path() / "libdnssd.so",
                               hostDir_ / "libdnssd.so", std::filesystem::copy_options::overwrite_existing);
}

// A change replaces a default in place, and an option not in the list goes at the end. {"--fps",
// "30"} turns 60 into 30, while kAbsent as the value leaves the option out.
std::vector<std::string> HostFixture::arguments(const std::map<std::string, std::string>& changes) const
{
    std::vector<std::pair<std::string, std::string>> options = {
        {"--pipe", ServedHubPipe::kPipeName},
        {"--stop-event", ServedHubPipe::kStopEventName},
        {"--name", "Tavrin Receiver"},
        {"--parent-pid", std::to_string(platform::currentProcessId())},
        {"--width", "1920"},
        {"--height", "1080"},
        {"--fps", "60"},
        {"--mode", "combined"},
        {"--raop-port", "5001"},
        {"--airplay-port", "7001"},
    };
    for (const auto& [option, value] : changes) {
        bool found = false;
        for (auto& entry : options) {
            if (entry.first == option) {
                entry.second = value;
                found = true;
            }
        }
        if (!found)
            options.emplace_back(option, value);
    }
    std::vector<std::string> args;
    for (const auto& [option, value] : options) {
        // The name is skipped along with its value, or the next option would be read as that
        // value.
        if (value == kAbsent)
            continue;
        args.push_back(option);
        args.push_back(value);
    }
    return args;
}

// The returned reference holds until the next start or TearDown.
ServedHubPipe& HostFixture::start(const std::vector<std::string>& args)
{
    // Assigning the new hub directly would create it while the old one still existed.
    hub_.reset(); // its pipe name is the next one's
    hub_ = std::make_unique<ServedHubPipe>();
    hub_->startHost(hostPath(), args);
    return *hub_;
}

// Splits at the first equals sign, so "a=b=c" gives a the value "b=c". A repeated key keeps its
// last value, lines without the sign are passed over, and a file that can't be opened gives an
// empty map.
std::map<std::string, std::string> HostFixture::recorded() const
{
    std::map<std::string, std::string> values;
    std::ifstream in(recordFile());
    for (std::string line; std::getline(in, line);) {
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

} // namespace wireless_host_test
