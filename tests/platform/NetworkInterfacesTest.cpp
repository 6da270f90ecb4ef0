// The interface list in a network namespace of the test's own, with links it makes itself.
#include "platform/network_interfaces.h"
#include "platform/process.h"
#include "support/ProcessReaper.h"

#include "support/PrivateLoopbackNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace {

using platform::net::NetworkInterface;

// Runs the ip tool and waits up to ten seconds. A fatal assertion leaves just this function, so
// the calling test goes on after a failed command and its later checks fail too.
void ip(const std::vector<std::string>& arguments)
{
    platform::process::LaunchOptions options;
    options.program = "/usr/sbin/ip";
    options.arguments = arguments;
    auto child = platform::process::spawn(options);
    const auto result = child->wait(std::chrono::seconds(10));
    if (result.outcome == platform::process::WaitResult::Outcome::TimedOut)
        tavrin::test::endChild(child.get());
    ASSERT_EQ(result.outcome, platform::process::WaitResult::Outcome::Exited) << "waited for ip " << arguments.front();
    ASSERT_EQ(result.code, 0) << "ip " << arguments.front() << " " << arguments.back();
}

// Takes a new listing on each call and returns a copy of the entry. A missing name is recorded as
// a failure and gives a default entry; fatal assertions cannot be used in a function that returns
// a value.
NetworkInterface named(const std::string& name)
{
    const auto list = platform::net::listNetworkInterfaces();
    EXPECT_TRUE(list.has_value());
    if (list) {
        const auto found = std::find_if(list->begin(), list->end(), [&](const auto& i) { return i.name == name; });
        if (found != list->end())
            return *found;
    }
    ADD_FAILURE() << name << " is not listed";
    return {};
}

TEST(NetworkInterfacesTest, LinksReportTheirStateAddressesAndKind)
{
    // The user check comes first, so without root no attempt is made to enter the namespace.
    if (::geteuid() != 0 || !tavrin::test::enterPrivateLoopbackNetwork())
        GTEST_SKIP() << "needs root for a private network namespace";

    const auto loopback = named("lo");
    EXPECT_TRUE(loopback.loopback);
    EXPECT_TRUE(loopback.operational);
    EXPECT_TRUE(loopback.hasUnicastAddress);
    EXPECT_NE(loopback.index, 0u);

    // A veth pair is two linked ends, and one end has a carrier only while the other is up too.
    ip({"link", "add", "nifA", "type", "veth", "peer", "name", "nifB"});
    ip({"link", "set", "nifA", "up"});
    auto a = named("nifA");
    EXPECT_FALSE(a.operational) << "up, but its peer is down: no carrier";
    EXPECT_TRUE(a.multicast);
    EXPECT_FALSE(a.loopback);
    EXPECT_FALSE(a.tunnel);
    EXPECT_FALSE(a.hasUnicastAddress);

    ip({"link", "set", "nifB", "up"});
    ip({"addr", "add", "10.57.0.1/24", "dev", "nifA"});
    // The earlier copy does not follow changes, so the entry is read again.
    a = named("nifA");
    EXPECT_TRUE(a.operational);
    EXPECT_TRUE(a.hasUnicastAddress);
    // Deleting one end of the pair removes the other as well.
    ip({"link", "del", "nifA"});
}

} // namespace
