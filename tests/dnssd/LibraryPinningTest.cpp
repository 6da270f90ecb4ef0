// A library loaded at run time that has sent a request stays loaded after its loader lets go:
// its completion and worker threads call back into it.
#include "DnsSdApi.h"

#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <string>

namespace {

bool mapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(path) != std::string::npos)
            return true;
    }
    return false;
}

TEST(LibraryPinningTest, ARegistrationKeepsTheLibraryLoaded)
{
    auto library = platform::DynamicLibrary::open(TAVRIN_DNSSD_PATH);
    ASSERT_TRUE(library) << library.error();
    const std::string path = library.filePath().string();
    auto* registerService = reinterpret_cast<decltype(&DNSServiceRegister)>(library.resolve("DNSServiceRegister"));
    auto* release = reinterpret_cast<decltype(&DNSServiceRefDeallocate)>(library.resolve("DNSServiceRefDeallocate"));
    ASSERT_NE(registerService, nullptr);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(library.resolve("DNSServiceBrowse"), nullptr) << "browsing is not offered";

    DNSServiceRef ref = nullptr;
    ASSERT_EQ(registerService(&ref, 0, 0, "Pinned", "_airplay._tcp", nullptr, nullptr, htons(7001), 0, nullptr, nullptr,
                              nullptr),
              kDNSServiceErr_NoError);
    release(ref);
    library.close();
    EXPECT_TRUE(mapped(path)) << "the library is still mapped after the loader closed it";
}

} // namespace
