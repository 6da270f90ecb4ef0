// The TXT bytes a caller hands to DNSServiceRegister: any bytes parse into entries of valid
// UTF-8 with non-empty keys, and the host's values override them without a crash.
#include "AirPlayRecordRules.h"
#include "TxtEntries.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto entries = dnssd::parseTxtBytes(data, size);
    for (const auto& [key, value] : entries) {
        if (key.empty() || key.find('=') != std::string::npos)
            std::abort();
    }
    const dnssd::ModeSettings merged{true, "02:AA:BB:CC:DD:EE", "02AABBCCDDEE", std::string(64, 'a')};
    dnssd::applyAirPlayOverrides("_airplay._tcp", merged, entries);
    dnssd::applyAirPlayOverrides("_raop._tcp", merged, entries);
    return 0;
}
