// Our RemoteXPC codec and RSD client beside an independent implementation, the npm package
// appium-ios-remotexpc run by Node.js (tests/interop/remotexpc): messages it writes read with our
// codec to the values they carry and, written again by us, come out byte for byte as it wrote
// them and read back the same on its side; and its RSD client lists the same services from the
// simulated phone's directory as ours reads through the userspace tunnel.
#include "BridgeErrors.h"
#include "ddi/DdiDigests.h"
#include "remote/RsdConnection.h"
#include "remote/RsdHandshake.h"
#include "remote/XpcMessage.h"

#include "LoopRunner.h"
#include "NodePeer.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "sim/coredevice/RemoteXpcPhone.h"
#include "sim/coredevice/TunnelBed.h"
#include "support/ChildProgram.h"
#include "support/PrivateLoopbackNetwork.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace bridge;
using namespace bridge::remote;
using namespace std::chrono_literals;
using tavrin::test::kBedTunnel;

using tavrin::test::fromHex;
using tavrin::test::tabbedLines;

std::string runPeer(const std::string& script, const std::vector<std::string>& arguments)
{
    return tavrin::test::runNodePeer(script, arguments);
}

const XpcObject& field(const XpcMessage& message, const std::string& key)
{
    static const XpcObject missing;
    const XpcObject* value = message.body ? message.body->find(key) : nullptr;
    EXPECT_NE(value, nullptr) << "no \"" << key << "\" in the message";
    return value ? *value : missing;
}

// What each fixture must read as with our codec: the types the peer's encoder chose included.
void expectTheValuesItWrote(const std::string& name, const XpcMessage& message)
{
    SCOPED_TRACE(name);
    if (name == "handshake") {
        const RsdHandshake handshake = parseRsdHandshake(*message.body);
        EXPECT_EQ(handshake.udid, "00008110-000A1B2C3D4E5F60");
        EXPECT_EQ(handshake.productVersion, "17.4");
        EXPECT_EQ(handshake.services, (std::vector<RsdService>{{"com.apple.coredevice.echo", 58000}}));
    } else if (name == "scalars") {
        EXPECT_EQ(message.messageId, 7u);
        EXPECT_EQ(message.flags, xpc_flags::AlwaysSet | xpc_flags::DataPresent | xpc_flags::WantingReply);
        EXPECT_TRUE(field(message, "negative") == XpcObject(std::int64_t{-42}));
        EXPECT_TRUE(field(message, "large") == XpcObject(std::uint64_t{1} << 63));
        EXPECT_TRUE(field(message, "zero") == XpcObject(std::int64_t{0}));
        EXPECT_TRUE(field(message, "yes") == XpcObject(true));
        EXPECT_TRUE(field(message, "no") == XpcObject(false));
        EXPECT_TRUE(field(message, "ratio") == XpcObject(0.375));
        EXPECT_TRUE(field(message, "nothing") == XpcObject(XpcNull{}));
        EXPECT_TRUE(field(message, "when") == XpcObject(XpcDate{1700000000123LL * 1000000}));
        EXPECT_TRUE(field(message, "name") == XpcObject("h\xC3\xA9llo \xE2\x9C\x93"));
        EXPECT_TRUE(field(message, "empty") == XpcObject(""));
    } else if (name == "bytes") {
        EXPECT_EQ(message.messageId, std::uint64_t{1} << 40);
        EXPECT_TRUE(field(message, "payload") == XpcObject(XpcData{0, 1, 2, 3, 250, 251, 252}));
        EXPECT_TRUE(field(message, "none") == XpcObject(XpcData{}));
        EXPECT_TRUE(field(message, "odd") == XpcObject(XpcData{'a', 'b', 'c', 'd', 'e'}));
        XpcUuid session;
        const auto uuid = fromHex("6ba7b8109dad11d180b400c04fd430c8");
        std::copy(uuid.begin(), uuid.end(), session.bytes.begin());
        EXPECT_TRUE(field(message, "session") == XpcObject(session));
    } else if (name == "nested") {
        const XpcObject expectedList = XpcArray{std::int64_t{1}, "two",
                                                XpcArray{std::int64_t{3}, XpcDictionary{{"four", std::int64_t{4}}}},
                                                XpcDictionary{}, XpcArray{}};
        EXPECT_TRUE(field(message, "list") == expectedList);
        const XpcObject expectedDeep = XpcDictionary{{"a", XpcDictionary{{"b", XpcDictionary{{"c", XpcArray{"end"}}}}}}};
        EXPECT_TRUE(field(message, "deep") == expectedDeep);
    } else if (name == "empty") {
        EXPECT_EQ(message.messageId, 9u);
        EXPECT_FALSE(message.body.has_value());
    } else {
        ADD_FAILURE() << "a fixture this test does not know";
    }
}

TEST(RemoteXpcPeerInterop, MessagesItWritesReadWithOursAndOursReadTheSameWithIt)
{
    const auto written = tabbedLines(runPeer("xpc_fixtures.mjs", {"encode"}));
    ASSERT_EQ(written.size(), 5u) << "one line per fixture";

    tavrin::test::TempDir folder;
    std::ofstream theirs(folder / "theirs.txt");
    std::ofstream ours(folder / "ours.txt");
    for (const auto& [name, hex] : written) {
        SCOPED_TRACE(name);
        const auto bytes = fromHex(hex);
        XpcMessageReader reader;
        reader.feed(bytes);
        std::optional<XpcMessage> message;
        try {
            message = reader.next();
        } catch (const BridgeFailure& failure) {
            ADD_FAILURE() << failure.typeName() << ": " << failure.what();
            continue;
        }
        ASSERT_TRUE(message.has_value()) << "the message was read whole";
        EXPECT_EQ(reader.buffered(), 0u) << "every byte it wrote belongs to the message";
        expectTheValuesItWrote(name, *message);
        const auto rewritten = encodeXpcMessage(*message);
        EXPECT_EQ(bridge::ddi::toHex(rewritten), hex) << "written again by us, byte for byte as it wrote it";
        theirs << name << '\t' << hex << '\n';
        ours << name << '\t' << bridge::ddi::toHex(rewritten) << '\n';
    }
    theirs.close();
    ours.close();

    const auto readFromTheirs = tabbedLines(runPeer("xpc_fixtures.mjs", {"decode", (folder / "theirs.txt").string()}));
    const auto readFromOurs = tabbedLines(runPeer("xpc_fixtures.mjs", {"decode", (folder / "ours.txt").string()}));
    ASSERT_EQ(readFromOurs.size(), written.size());
    EXPECT_EQ(readFromOurs, readFromTheirs) << "it reads our writing as it reads its own";
}

TEST(RemoteXpcPeerInterop, ItListsTheServicesOurClientReadsThroughTheTunnel)
{
    if (!tavrin::test::hasPrivateLoopbackNetwork())
        GTEST_SKIP() << "needs a private network namespace (root)";
    asio::io_context loop;
    tavrin::test::TunnelBed bed(loop);
    ASSERT_TRUE(bed.ready()) << bed.tun->failure();

    RsdHandshake directory;
    directory.udid = "00008110-000A1B2C3D4E5F60";
    directory.productType = "iPhone14,2";
    directory.productVersion = "17.4";
    directory.services = {{"com.apple.coredevice.appservice", 49210},
                          {"com.apple.mobile.lockdown.remote.trusted", 49200},
                          {"com.apple.coredevice.displayservice", 49220}};
    tavrin::sim::RemoteXpcPhoneBehaviour behaviour;
    behaviour.greeting = {{xpc_flags::AlwaysSet, 0, rsdHandshakeMessage(directory)}};
    tavrin::sim::RemoteXpcPhoneLog log;
    tavrin::sim::KernelTcpServer rsd(kBedTunnel.serverAddress, kBedTunnel.serverRsdPort,
                                     [&](int connection) { tavrin::sim::serveRemoteXpc(connection, behaviour, log); });
    ASSERT_TRUE(rsd.ready());

    RsdHandshake seen;
    const auto outcome = tavrin::test::runOnLoop(loop, tavrin::test::withTunnel(bed, [&](tunnel::UserspaceTunnel&,
                                                                                       netstack::DialPlane& plane) -> asio::awaitable<void> {
        RsdConnection connection(kBedTunnel.serverAddress, kBedTunnel.serverRsdPort,
                                 [&plane](std::uint16_t port) { return plane.dial(port); });
        co_await connection.open();
        seen = connection.handshake();
        co_await connection.close();
    }), 60s);
    tavrin::test::expectNoFailure(outcome);

    // The peer reaches the same directory on the kernel's side of the phone's TUN device.
    const auto listed = tabbedLines(runPeer("rsd_services.mjs", {kBedTunnel.serverAddress,
                                                                 std::to_string(kBedTunnel.serverRsdPort)}));
    std::vector<std::pair<std::string, std::string>> ourList;
    for (const RsdService& service : seen.services)
        ourList.emplace_back(service.name, std::to_string(service.port));
    std::sort(ourList.begin(), ourList.end());
    EXPECT_EQ(listed, ourList);
    EXPECT_EQ(ourList.size(), directory.services.size());
    EXPECT_FALSE(log.protocolError.load()) << "neither client broke the phone's HTTP/2";
}

} // namespace
