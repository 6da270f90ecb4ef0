// Discovery messages byte for byte, the reading of searches, the reply date and the search
// rate limits.
#include "SearchRateLimiter.h"
#include "SsdpMessages.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using namespace wireless_host::dlna;
using namespace std::chrono_literals;

constexpr const char* kUdn = "uuid:5c0ffee0-1234-4abc-8def-001122334455";

TEST(SsdpMessages, TargetsAndMessagesAreByteExact)
{
    const auto targets = ssdpTargets(kUdn);
    ASSERT_EQ(targets.size(), 6u);
    EXPECT_EQ(targets[0].usn, std::string(kUdn) + "::upnp:rootdevice");
    EXPECT_EQ(targets[1].nt, kUdn);
    EXPECT_EQ(targets[1].usn, kUdn);
    EXPECT_EQ(targets[5].usn, std::string(kUdn) + "::urn:schemas-upnp-org:service:RenderingControl:1");
    const std::string location = ssdpLocation("10.0.0.2", 8090);
    EXPECT_EQ(location, "http://10.0.0.2:8090/dlna/device.xml");
    EXPECT_EQ(ssdpAliveMessage(1900, location, targets[0]),
              "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
              "LOCATION: http://10.0.0.2:8090/dlna/device.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
              "SERVER: Windows/10.0 UPnP/1.0 Tavrin/1.0\r\nUSN: uuid:5c0ffee0-1234-4abc-8def-001122334455::upnp:rootdevice\r\n"
              "BOOTID.UPNP.ORG: 1\r\nCONFIGID.UPNP.ORG: 1\r\n\r\n");
    EXPECT_EQ(ssdpByebyeMessage(1900, targets[1]),
              "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: uuid:5c0ffee0-1234-4abc-8def-001122334455\r\n"
              "NTS: ssdp:byebye\r\nUSN: uuid:5c0ffee0-1234-4abc-8def-001122334455\r\nBOOTID.UPNP.ORG: 1\r\n"
              "CONFIGID.UPNP.ORG: 1\r\n\r\n");
    EXPECT_EQ(ssdpSearchReply("Thu, 01 Jan 1970 00:00:00 GMT", location, targets[2]),
              "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nDATE: Thu, 01 Jan 1970 00:00:00 GMT\r\nEXT:\r\n"
              "LOCATION: http://10.0.0.2:8090/dlna/device.xml\r\nSERVER: Windows/10.0 UPnP/1.0 Tavrin/1.0\r\n"
              "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n"
              "USN: uuid:5c0ffee0-1234-4abc-8def-001122334455::urn:schemas-upnp-org:device:MediaRenderer:1\r\n"
              "BOOTID.UPNP.ORG: 1\r\nCONFIGID.UPNP.ORG: 1\r\n\r\n");
}

TEST(SsdpMessages, DateUsesEnglishNamesWhateverTheLocale)
{
    const char* previous = std::setlocale(LC_TIME, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_TIME, "de_DE.UTF-8"); // may be missing; the names must not depend on it
    EXPECT_EQ(ssdpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(ssdpDate(1798329600 + 3723), "Sun, 27 Dec 2026 01:02:03 GMT");
    EXPECT_EQ(ssdpDate(std::numeric_limits<std::int64_t>::max()), "Thu, 01 Jan 1970 00:00:00 GMT");
    std::setlocale(LC_TIME, saved.c_str());
}

TEST(SsdpMessages, SearchRequestsAreReadLeniently)
{
    struct Case {
        std::string datagram;
        bool search;
        std::string st;
        std::uint32_t mx;
    };
    const std::vector<Case> cases{
        {"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 3\r\nST: ssdp:all\r\n\r\n", true, "ssdp:all", 3},
        {"m-search * HTTP/1.1\nman: \"SSDP:DISCOVER\"\nst:  UPNP:ROOTDEVICE \n", true, "UPNP:ROOTDEVICE", 0},
        {"M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\n\r\n", true, "ssdp:all", 0},
        {"M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nMX: 2x\r\nST: a\r\nST: b\r\n", true, "b", 0},
        {"M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nMX: 10\r\n", true, "ssdp:all", 10},
        {"M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nMX: -1\r\n", true, "ssdp:all", 0},
        {"M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nMX: 4294967296\r\n", true, "ssdp:all", 0},
        {"M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nMX:\r\nnocolon\r\n", true, "ssdp:all", 0},
        {"M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", false, "", 0},
        {"NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\nMAN: ssdp:discover\r\n", false, "", 0},
        {"M-SEARCH", false, "", 0},
        {"M-SEARCHX * ssdp:discover", false, "", 0},
        {"", false, "", 0},
        {"0123456789abcdefm-search ssdp:discover", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datagram);
        const auto search = parseSsdpSearch(c.datagram);
        ASSERT_EQ(search.has_value(), c.search);
        if (search) {
            EXPECT_EQ(search->st, c.st);
            EXPECT_EQ(search->mx, c.mx);
        }
    }
    const auto targets = ssdpTargets(kUdn);
    EXPECT_TRUE(ssdpSearchMatches("UPNP:ROOTDEVICE", targets[0]));
    EXPECT_TRUE(ssdpSearchMatches("SSDP:ALL", targets[4]));
    EXPECT_TRUE(ssdpSearchMatches(kUdn, targets[1]));
    EXPECT_FALSE(ssdpSearchMatches(kUdn, targets[0]));
    EXPECT_FALSE(ssdpSearchMatches("urn:schemas-upnp-org:device:MediaServer:1", targets[2]));
}

TEST(SearchRateLimiter, HoldsEachAddressAndAllOfThemToTheirRates)
{
    SearchRateLimiter limiter(10, 50);
    const auto start = SearchRateLimiter::Clock::time_point{} + 1h;
    int fromOne = 0;
    for (int i = 0; i < 100; ++i)
        fromOne += limiter.admit(1, start);
    EXPECT_EQ(fromOne, 10);
    int fromMany = 0;
    for (std::uint32_t address = 2; address < 200; ++address)
        fromMany += limiter.admit(address, start);
    EXPECT_EQ(fromMany, 40); // 50 in all, 10 already taken
    // A tenth of a second later one more search of address 1 and five in all are due.
    int later = 0;
    for (std::uint32_t address = 1; address < 200; ++address)
        later += limiter.admit(address, start + 100ms);
    EXPECT_EQ(later, 5);
    // Forged senders beyond the table's size are refused, never stored without end.
    SearchRateLimiter flooded(10, 1e9);
    int admitted = 0;
    for (std::uint32_t address = 0; address < 10000; ++address)
        admitted += flooded.admit(address, start);
    EXPECT_EQ(admitted, 4096);
    EXPECT_TRUE(flooded.admit(99999, start + 1s)); // full buckets are forgotten, a new sender is heard
}

} // namespace
