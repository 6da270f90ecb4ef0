// Route hosts of advertised addresses and the peer comparison, as tables of cases.
#include "wireless/RouteHosts.h"

#include "wireless/FakeDiscovery.h"

#include <gtest/gtest.h>

namespace bridge::wireless {
namespace {

using tavrin::test::adapter;

struct HostCase {
    const char* what;
    std::string fullForm;
    std::vector<std::string> peers;
    Adapters adapters;
    std::vector<std::string> hosts; // empty: an invalid scope
};

TEST(RouteHosts, TableOfAdvertisedAddresses)
{
    const auto names = [](const std::string& name) -> std::uint32_t { return name == "wlan0" ? 3 : 0; };
    const platform::net::AdapterAddress lan{"192.168.3.20", false, 24};
    const platform::net::AdapterAddress otherLan{"10.9.0.2", false, 16};
    const platform::net::AdapterAddress linkLocal{"fe80::2", true, 64};
    const std::vector<HostCase> cases = {
        {"a plain address", "192.168.3.9", {}, {}, {"192.168.3.9"}},
        {"a numeric scope", "fe80::1%12", {}, {}, {"fe80::1%12"}},
        {"an interface name the system knows", "fe80::1%wlan0", {}, {}, {"fe80::1%3"}},
        {"one adapter of that friendly name", "fe80::1%Wi-Fi", {}, {adapter("wlp2s0", "Wi-Fi", 7, {linkLocal})}, {"fe80::1%7"}},
        {"a scoped global address by friendly name", "2001:db8::5%Wi-Fi", {}, {adapter("wlp2s0", "Wi-Fi", 7, {linkLocal})},
         {"2001:db8::5%7"}},
        {"two adapters of that friendly name", "2001:db8::5%Wi-Fi", {},
         {adapter("a", "Wi-Fi", 7, {linkLocal}), adapter("b", "Wi-Fi", 8, {linkLocal})}, {}},
        {"the adapter on the phone's subnet", "fe80::1%unknown", {"192.168.3.9", "fe80::1%unknown"},
         {adapter("eth0", "", 2, {otherLan, linkLocal}), adapter("wlan9", "", 5, {lan, linkLocal})}, {"fe80::1%5"}},
        {"every eligible adapter without a subnet match", "fe80::1%unknown", {"172.16.0.4"},
         {adapter("eth0", "", 2, {otherLan, linkLocal}), adapter("wlan9", "", 5, {lan, linkLocal})}, {"fe80::1%2", "fe80::1%5"}},
        {"no eligible adapter and no such name", "fe80::1%unknown", {}, {adapter("eth0", "", 2, {lan})}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hosts.empty()) {
            EXPECT_THROW(routeHostsOf(c.fullForm, c.peers, c.adapters, names), InvalidScopeError);
            continue;
        }
        EXPECT_EQ(routeHostsOf(c.fullForm, c.peers, c.adapters, names), c.hosts);
    }
}

TEST(RouteHosts, SameNetworkPeerComparesAddresses)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    for (const Case& c : std::vector<Case>{{"192.168.3.9", "192.168.3.9", true},
                                           {"::ffff:192.168.3.9", "192.168.3.9", true},
                                           {"192.168.3.9", "::ffff:192.168.3.9", true},
                                           {"192.168.3.9", "192.168.3.10", false},
                                           {"fe80::1%3", "fe80::1%3", true},
                                           {"fe80::1%3", "fe80::1%4", false},
                                           {"phone.local", "phone.local", false}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(same_network_peer(c.a, c.b), c.same);
    }
}

TEST(RouteHosts, AdapterDescriptionNamesIpv6InterfacesOnly)
{
    const auto lookup = adapterDescription({adapter("wlan0", "", 3, {{"fe80::2", true, 64}, {"192.168.3.20", false, 24}})});
    EXPECT_EQ(lookup("fe80::1", true, 3), std::optional<std::string>("wlan0"));
    EXPECT_EQ(lookup("fe80::1", true, 0), std::optional<std::string>("wlan0"));
    EXPECT_EQ(lookup("192.168.3.9", false, 0), std::nullopt);
    EXPECT_EQ(adapterDescription({})("fe80::1", true, 0), std::nullopt) << "no adapter owns it";
}

} // namespace
} // namespace bridge::wireless
