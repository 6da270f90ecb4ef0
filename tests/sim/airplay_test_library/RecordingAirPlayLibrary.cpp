// A small AirPlay receiver library for the wireless host's tests: its server does nothing but
// record what the host handed it and publish a public key. Environment, all optional:
//   TAVRIN_TEST_AIRPLAY_RECORD       file that receives "key=value" lines: the host's seven
//                                    settings, the start's name and ports, and "stopped=1"
//   TAVRIN_TEST_AIRPLAY_KEY_LENGTH   hexadecimal digits of the published key (64), or "none"
//   TAVRIN_TEST_AIRPLAY_START        "fail": fgServerStart returns no server
#include "AirServerInterface.h"

#include "platform/environment.h"

#include <fstream>
#include <string>

namespace {

int server = 0;

void record(const std::string& lines)
{
    if (const auto file = platform::env::get("TAVRIN_TEST_AIRPLAY_RECORD"))
        std::ofstream(*file, std::ios::app) << lines;
}

} // namespace

void* fgServerStart(const char* receiverName, unsigned int raopPort, unsigned int airplayPort, IAirServerCallback*)
{
    using namespace airplay_library;
    std::string lines;
    for (const char* variable : {kWidthVariable, kHeightVariable, kFpsVariable, kModeVariable, kNameVariable,
                                 kDeviceIdVariable, kPairingSeedVariable}) {
        const auto value = platform::env::get(variable);
        lines += std::string(variable) + "=" + value.value_or("<unset>") + "\n";
    }
    lines += "start_name=" + std::string(receiverName != nullptr ? receiverName : "<null>") + "\n";
    lines += "start_raop_port=" + std::to_string(raopPort) + "\nstart_airplay_port=" + std::to_string(airplayPort) + "\n";
    record(lines);
    if (platform::env::get("TAVRIN_TEST_AIRPLAY_START") == "fail")
        return nullptr;
    const std::string length = platform::env::get("TAVRIN_TEST_AIRPLAY_KEY_LENGTH").value_or("64");
    if (length != "none")
        platform::env::set(kPublicKeyVariable, std::string(std::stoul(length), 'a'));
    return &server;
}

#ifndef TAVRIN_TEST_AIRPLAY_WITHOUT_STOP
void fgServerStop(void*)
{
    record("stopped=1\n");
}
#endif
