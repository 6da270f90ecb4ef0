#pragma once
// Where a receiver library announces its AirPlay and RAOP services through the DNS-SD library
// beside it (libdnssd.so, loaded at run time by name, as a receiver library finds it) and
// withdraws them at its stop.
#include <string>

namespace airplay_standin {

struct ServiceSettings {
    std::string receiverName;
    unsigned int raopPort = 0;
    unsigned int airplayPort = 0;
};

// The order and the published values can be varied for tests through
// TAVRIN_AIRPLAY_STANDIN_REGISTRATION, a list of words separated by spaces:
//   airplay-first    registers "_airplay._tcp" before "_raop._tcp"
//   upper-case-key   rewrites the published public key in upper case first
//   device-id=TEXT   replaces the host's device identifier variable with TEXT first
// Without libdnssd.so beside the library nothing is announced (said once on stderr).
void announceServices(const ServiceSettings& settings);
void withdrawServices();

} // namespace airplay_standin
