#include "ServiceRegistration.h"

#include "AirServerInterface.h"
#include "DnsSdApi.h"

#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/paths.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace airplay_standin {
namespace {

constexpr const char* kRegistrationVariable = "TAVRIN_AIRPLAY_STANDIN_REGISTRATION";
constexpr const char* kDnsSdFileName = "libdnssd.so";

using TxtPairs = std::vector<std::pair<const char*, const char*>>;

// What the services carry before the DNS-SD library adds the receiver's identity.
const TxtPairs kRaopTxt = {{"txtvers", "1"}, {"ch", "2"}, {"cn", "0,1"}, {"et", "0,3,5"}, {"sr", "44100"},
                           {"ss", "16"}, {"tp", "UDP"}};
const TxtPairs kAirPlayTxt = {{"srcvers", "220.68"}, {"flags", "0x4"}};

struct DnsSd {
    platform::DynamicLibrary library;
    decltype(&DNSServiceRegister) registerService = nullptr;
    decltype(&DNSServiceRefDeallocate) deallocate = nullptr;
    decltype(&TXTRecordCreate) txtCreate = nullptr;
    decltype(&TXTRecordSetValue) txtSetValue = nullptr;
    decltype(&TXTRecordGetBytesPtr) txtBytes = nullptr;
    decltype(&TXTRecordGetLength) txtLength = nullptr;
    decltype(&TXTRecordDeallocate) txtDeallocate = nullptr;
};

std::mutex lock;
DnsSd* dnssd = nullptr;
std::vector<DNSServiceRef> registered;

template <typename Function>
bool bind(const platform::DynamicLibrary& library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

// The DNS-SD library beside this one, loaded once and kept for the process's life (its
// registrations' threads may still answer after a stop).
DnsSd* loadDnsSd()
{
    static DnsSd* loaded = [] {
        auto library = platform::DynamicLibrary::open(
            platform::paths::moduleDirectory(reinterpret_cast<const void*>(&loadDnsSd)) / kDnsSdFileName);
        auto* api = new DnsSd{std::move(library)};
        const platform::DynamicLibrary& l = api->library;
        if (!l || !bind(l, "DNSServiceRegister", api->registerService)
            || !bind(l, "DNSServiceRefDeallocate", api->deallocate) || !bind(l, "TXTRecordCreate", api->txtCreate)
            || !bind(l, "TXTRecordSetValue", api->txtSetValue) || !bind(l, "TXTRecordGetBytesPtr", api->txtBytes)
            || !bind(l, "TXTRecordGetLength", api->txtLength) || !bind(l, "TXTRecordDeallocate", api->txtDeallocate)) {
            std::fprintf(stderr, "libairplay2dll.so: no services announced: %s\n",
                         l ? "libdnssd.so lacks an entry point" : l.error().c_str());
            delete api;
            return static_cast<DnsSd*>(nullptr);
        }
        return api;
    }();
    return loaded;
}

void registerService(DnsSd& api, const std::string& name, const char* type, unsigned int port, const TxtPairs& txt)
{
    TXTRecordRef record;
    api.txtCreate(&record, 0, nullptr);
    for (const auto& [key, value] : txt)
        api.txtSetValue(&record, key, static_cast<std::uint8_t>(std::char_traits<char>::length(value)), value);
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType error = api.registerService(
        &ref, 0, 0, name.c_str(), type, nullptr, nullptr, htons(static_cast<std::uint16_t>(port)),
        api.txtLength(&record), api.txtBytes(&record),
        [](DNSServiceRef, DNSServiceFlags, DNSServiceErrorType, const char*, const char*, const char*, void*) {},
        nullptr);
    api.txtDeallocate(&record);
    if (error == kDNSServiceErr_NoError && ref != nullptr)
        registered.push_back(ref);
    else
        std::fprintf(stderr, "libairplay2dll.so: %s not registered: error %d\n", type, static_cast<int>(error));
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// The test variations that change what the DNS-SD library reads from this process.
bool applyVariations(const std::vector<std::string>& options)
{
    bool airplayFirst = false;
    for (const std::string& option : options) {
        if (option == "airplay-first") {
            airplayFirst = true;
        } else if (option == "upper-case-key") {
            std::string key = platform::env::get(airplay_library::kPublicKeyVariable).value_or("");
            for (char& c : key)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            platform::env::set(airplay_library::kPublicKeyVariable, key);
        } else if (option.rfind("device-id=", 0) == 0) {
            platform::env::set(airplay_library::kDeviceIdVariable, option.substr(10));
        }
    }
    return airplayFirst;
}

} // namespace

void announceServices(const ServiceSettings& settings)
{
    std::lock_guard guard(lock);
    dnssd = loadDnsSd();
    if (dnssd == nullptr)
        return;
    const bool airplayFirst = applyVariations(words(platform::env::get(kRegistrationVariable).value_or("")));
    // A RAOP instance is named after the receiver's hardware address; the DNS-SD library puts
    // the receiver's own identifier in front of the "@".
    const std::string raopName = "000000000000@" + settings.receiverName;
    if (airplayFirst) {
        registerService(*dnssd, settings.receiverName, "_airplay._tcp", settings.airplayPort, kAirPlayTxt);
        registerService(*dnssd, raopName, "_raop._tcp", settings.raopPort, kRaopTxt);
    } else {
        registerService(*dnssd, raopName, "_raop._tcp", settings.raopPort, kRaopTxt);
        registerService(*dnssd, settings.receiverName, "_airplay._tcp", settings.airplayPort, kAirPlayTxt);
    }
}

void withdrawServices()
{
    std::lock_guard guard(lock);
    for (DNSServiceRef ref : registered)
        dnssd->deallocate(ref);
    registered.clear();
}

} // namespace airplay_standin
