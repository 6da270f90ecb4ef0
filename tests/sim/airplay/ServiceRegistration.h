#pragma once
// Where a receiver library announces its AirPlay and RAOP services through the DNS-SD library
// beside it (libdnssd.so) and withdraws them at its stop. The stand-in announces nothing yet:
// this is the one place that registration belongs.
#include <string>

namespace airplay_standin {

struct ServiceSettings {
    std::string receiverName;
    unsigned int raopPort = 0;
    unsigned int airplayPort = 0;
};

void announceServices(const ServiceSettings& settings);
void withdrawServices();

} // namespace airplay_standin
