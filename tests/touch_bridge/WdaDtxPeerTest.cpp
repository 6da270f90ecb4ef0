// Our DTX and keyed-archive codecs beside an independent implementation, appium-ios-remotexpc's
// (tests/interop/remotexpc/dtx_fixtures.mjs): the messages it writes read with our codec to what
// they carry and, written again by us, come out byte for byte as it wrote them; and the messages
// our XCTest start sends the simulated phone read on its side to the calls and values we meant
// (the configuration by its object table: that reader guesses which integers are references).
#include "NodePeer.h"
#include "WdaBed.h"

#include "ddi/DdiDigests.h"
#include "support/TempDir.h"
#include "wda/DtxConnection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

using bridge::wda::ArchiveNode;
using bridge::wda::DtxMessage;
using Json = nlohmann::json;

// Takes the hex of one whole message. If the reader yields none, the expectation fails but an
// empty message is returned, so the caller goes on and still checks the remaining names.
DtxMessage readOne(const std::string& hex)
{
    const std::vector<std::uint8_t> bytes = tavrin::test::fromHex(hex);
    bridge::wda::DtxReader reader;
    reader.feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::optional<DtxMessage> message = reader.next();
    EXPECT_TRUE(message.has_value()) << "one whole message in " << hex;
    return message.value_or(DtxMessage{});
}

// The result is compared as text with the peer's own hex, so the digits' letter case has to agree
// as well as the bytes.
std::string hexOf(const std::string& bytes)
{
    return bridge::ddi::toHex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(WdaDtxPeer, ItsMessagesReadWithOurCodecAndComeOutAgainByteForByte)
{
    std::map<std::string, DtxMessage> messages;
    for (const auto& [name, hex] : tavrin::test::tabbedLines(tavrin::test::runNodePeer("dtx_fixtures.mjs", {"encode"}))) {
        const DtxMessage message = readOne(hex);
        // Encoding what was just decoded catches a field the reader dropped or changed: it shows
        // up as a difference in the bytes, even where no expectation below names that field.
        EXPECT_EQ(hexOf(bridge::wda::encodeDtx(message)), hex) << name << " written again by us";
        messages[name] = message;
    }
    // This stops the test here because the lookups below use operator[], which would insert an
    // empty message for a name the peer did not write. Two lines with the same name would also
    // lower the count.
    ASSERT_EQ(messages.size(), 4U);

    const DtxMessage& bundle = messages["bundleReady"];
    EXPECT_EQ(bridge::wda::selectorOf(bundle), "_XCT_testBundleReadyWithProtocolVersion:minimumVersion:");
    EXPECT_FALSE(bundle.expectsReply);
    // The count is asserted before indexing. An argument holding an archive is kept as a string of
    // bytes, so it goes through unarchivedObject before its value can be compared.
    ASSERT_EQ(bundle.arguments.size(), 2U);
    EXPECT_EQ(bridge::wda::unarchivedObject(std::get<std::string>(bundle.arguments[0])).integer, 36);
    EXPECT_EQ(bridge::wda::unarchivedObject(std::get<std::string>(bundle.arguments[1])).integer, 1);

    const DtxMessage& ready = messages["runnerReady"];
    EXPECT_EQ(bridge::wda::selectorOf(ready), "_XCT_testRunnerReadyWithCapabilities:");
    EXPECT_TRUE(ready.expectsReply);
    EXPECT_EQ(ready.channel, -1);
    EXPECT_EQ(ready.identifier, 7U);
    ASSERT_EQ(ready.arguments.size(), 1U);
    const ArchiveNode capabilities = bridge::wda::unarchivedObject(std::get<std::string>(ready.arguments[0]));
    // front() on an empty vector is undefined, so an archive without class names has to stop the
    // test here.
    ASSERT_FALSE(capabilities.classes.empty());
    EXPECT_EQ(capabilities.classes.front(), "XCTCapabilities");

    EXPECT_EQ(bridge::wda::launchedPid(messages["launchReply"]), 4242);

    const DtxMessage& channel = messages["channelRequest"];
    EXPECT_EQ(bridge::wda::selectorOf(channel), "_requestChannelWithCode:identifier:");
    ASSERT_EQ(channel.arguments.size(), 2U);
    // The channel code travels as a plain 32-bit integer, while the identifier beside it is a
    // keyed archive; std::get throws if either comes back as the other kind.
    EXPECT_EQ(std::get<std::uint32_t>(channel.arguments[0]), 1U);
    EXPECT_EQ(bridge::wda::unarchivedObject(std::get<std::string>(channel.arguments[1])).text,
              "com.apple.instruments.server.services.processcontrol");

}

TEST(WdaDtxPeer, TheMessagesOfOurXcTestStartReadOnItsSide)
{
    tavrin::test::WdaBed bed;
    // This has to come before run(), which adds the XCTest services to the phone only when the
    // bed's xctest state exists. run() then closes the input with no frames fed, so the backend is
    // expected to start the runner and end without a failure.
    bed.startThroughXcTest();
    ASSERT_FALSE(bed.run().failure);
    std::vector<std::pair<std::string, std::string>> sent;
    {
        // The messages are copied under the simulated service's lock, so the rest of the test can
        // use them without holding it.
        std::lock_guard guard(bed.xctest->lock);
        sent = bed.xctest->messages;
    }
    ASSERT_FALSE(sent.empty());
    tavrin::test::TempDir folder;
    {
        // The inner scope closes the stream, and so flushes the file, before the peer process
        // opens it.
        std::ofstream ours(folder.path() / "ours.txt");
        // The index keeps names apart when two messages have the same first part: "a" at positions
        // 0 and 3 becomes "a.0" and "a.3".
        for (std::size_t i = 0; i < sent.size(); ++i)
            ours << sent[i].first << '.' << i << '\t' << hexOf(sent[i].second) << '\n';
    }
    const auto read = tavrin::test::tabbedLines(
        tavrin::test::runNodePeer("dtx_fixtures.mjs", {"decode", (folder.path() / "ours.txt").string()}));
    ASSERT_EQ(read.size(), sent.size()) << "every message read on its side";

    std::map<std::string, Json> calls;
    Json configuration;
    // A string payload is a selector and files the message under calls, where a later call of the
    // same selector replaces the earlier one. An object payload in conversation 1 is taken as the
    // configuration, and its object table is kept instead of the decoded payload.
    for (const auto& [name, text] : read) {
        const Json message = Json::parse(text);
        if (message["payload"].is_string())
            calls[message["payload"].get<std::string>()] = message;
        else if (message["conversation"] == 1 && message["payload"].is_object())
            configuration = message["payloadObjects"];
    }
    // A selector that was never sent gets a null value inserted here, and reading a key of that
    // const null throws, which fails the test. The references stay valid through later lookups
    // because std::map does not move its elements.
    const Json& initiate = calls["_IDE_initiateSessionWithIdentifier:forClient:atPath:protocolVersion:"];
    ASSERT_EQ(initiate["arguments"].size(), 4U) << initiate.dump();
    EXPECT_EQ(initiate["arguments"][1], "tavrin");
    EXPECT_EQ(initiate["arguments"][2], "/Applications/Xcode.app");
    EXPECT_EQ(initiate["arguments"][3], 36);
    EXPECT_EQ(initiate["expectsReply"], 1);

    const Json& launch = calls["launchSuspendedProcessWithDevicePath:bundleIdentifier:environment:arguments:options:"];
    ASSERT_EQ(launch["arguments"].size(), 5U) << launch.dump();
    EXPECT_EQ(launch["arguments"][1], tavrin::sim::runnerApplication().bundleId);
    const Json& environment = launch["arguments"][2];
    EXPECT_EQ(environment["XCTestSessionIdentifier"].get<std::string>().size(), 36U) << environment.dump();
    EXPECT_TRUE(environment["XCTestBundlePath"].get<std::string>().ends_with("/PlugIns/WebDriverAgentRunner.xctest"));
    EXPECT_EQ(launch["arguments"][4]["KillExisting"], true) << launch.dump();

    const Json& authorize = calls["_IDE_authorizeTestSessionWithProcessID:"];
    // The whole argument array is compared, so an additional argument fails as well as a wrong
    // pid.
    EXPECT_EQ(authorize["arguments"], Json::array({tavrin::sim::kSimRunnerPid})) << authorize.dump();
    const Json& start = calls["_IDE_startExecutingTestPlanWithProtocolVersion:"];
    EXPECT_EQ(start["channel"], -1);
    EXPECT_EQ(start["expectsReply"], 0);

    // The object table is searched as text, so the positions of its entries do not matter. The
    // quotes around the class names demand a complete string, while the bundle path is matched as
    // part of a longer one. If no configuration was found, the dump is "null" and all three
    // searches fail.
    const std::string dumped = configuration.dump();
    EXPECT_NE(dumped.find("/PlugIns/WebDriverAgentRunner.xctest"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("\"XCTestConfiguration\""), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("\"NSUUID\""), std::string::npos) << dumped;
}

} // namespace
