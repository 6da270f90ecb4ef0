// The built wireless host against a pipe the test serves: its exit codes, its lines, the settings
// it hands the AirPlay library, and what ends its wait.
#include "HostFixture.h"

#include "platform/process.h"

#include <gmock/gmock.h>

#include <algorithm>

#include <fstream>
#include <sstream>

namespace wireless_host_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr auto kLimit = 10s;

class WirelessHost : public HostFixture {
protected:
    // Starts the host and waits for its ready line.
    ServedHubPipe& startReady(const std::vector<std::string>& args)
    {
        ServedHubPipe& hub = start(args);
        EXPECT_TRUE(hub.waitForLine("wireless_host ready_ipc sent=true", kLimit)) << "waited for the ready line";
        return hub;
    }
    // Sets the stop event and expects a clean end.
    void stopAndExpectCleanEnd(ServedHubPipe& hub)
    {
        ASSERT_TRUE(hub.setStopEvent());
        EXPECT_EQ(hub.waitForExit(kLimit), 0) << "waited for the host to end after the stop event";
    }
};

struct FailureCase {
    const char* name;
    std::map<std::string, std::string> changes;
    std::map<std::string, std::string> environment;
    const char* library; // "recording", "without_stop", "garbage", "missing"
    int exitCode;
    const char* lastLine; // the line before the summary; nullptr when nothing is connected
    bool summary;
};

TEST_F(WirelessHost, EachFailingStepEndsWithItsCodeAndLine)
{
    const FailureCase cases[] = {
        {"no pipe", {{"--pipe", kAbsent}}, {}, "recording", 2, nullptr, false},
        {"empty stop event", {{"--stop-event", ""}}, {}, "recording", 2, nullptr, false},
        {"pipe not served", {{"--pipe", "\\\\.\\pipe\\nobody-serves-this"}}, {}, "recording", 3, nullptr, false},
        {"pipe name of no pipe form", {{"--pipe", "not-a-pipe-name"}}, {}, "recording", 3, nullptr, false},
        {"capability at another rate", {{"--width", "2880"}, {"--height", "2880"}, {"--fps", "30"}}, {}, "recording", 7,
         "wireless_host capability_rejected width=2880 height=2880 fps=30", true},
        {"small profile at 60", {{"--width", "1280"}, {"--height", "720"}}, {}, "recording", 7,
         "wireless_host capability_rejected width=1280 height=720 fps=60", true},
        {"library not an ELF file", {}, {}, "garbage", 4,
         "wireless_host airplay_library_failed file=libairplay2dll.so custom_path=false win32=193 code_integrity=false",
         true},
        {"library missing", {}, {}, "missing", 4,
         "wireless_host airplay_library_failed file=libairplay2dll.so custom_path=false win32=2 code_integrity=false",
         true},
        {"library without its stop entry point", {}, {}, "without_stop", 5, "wireless_host airplay_exports_missing",
         true},
        {"server that does not start", {}, {{"TAVRIN_TEST_AIRPLAY_START", "fail"}}, "recording", 6,
         "wireless_host airplay_server_start_failed", true},
        {"no public key", {}, {{"TAVRIN_TEST_AIRPLAY_KEY_LENGTH", "none"}}, "recording", 9,
         "wireless_host pairing_public_key_invalid length=0", false},
        {"short public key", {}, {{"TAVRIN_TEST_AIRPLAY_KEY_LENGTH", "63"}}, "recording", 9,
         "wireless_host pairing_public_key_invalid length=63", false},
        {"long public key", {}, {{"TAVRIN_TEST_AIRPLAY_KEY_LENGTH", "65"}}, "recording", 9,
         "wireless_host pairing_public_key_invalid length=66", false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(libraryPath());
        if (c.library == std::string("garbage"))
            std::ofstream(libraryPath()) << "not a shared library\n";
        else if (c.library != std::string("missing"))
            installLibrary(c.library);
        for (const auto& [name, value] : c.environment)
            platform::env::set(name, value);
        ServedHubPipe& hub = start(arguments(c.changes));
        EXPECT_EQ(hub.waitForExit(kLimit), c.exitCode) << "waited for the host to end";
        for (const auto& [name, value] : c.environment)
            platform::env::unset(name);
        if (c.lastLine == nullptr) {
            EXPECT_FALSE(hub.connected());
            continue;
        }
        ASSERT_TRUE(hub.waitForEnd(kLimit)) << "waited for the host's end of the pipe to close";
        const auto lines = hub.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_THAT(lines.front(), HasSubstr("wireless_host startup pid="));
        EXPECT_EQ(lines[lines.size() - (c.summary ? 2 : 1)], c.lastLine);
        if (c.summary) {
            EXPECT_THAT(lines.back(), HasSubstr("ipc_summary enqueued="));
        }
        for (const auto& message : hub.messages())
            EXPECT_EQ(message.header.type, static_cast<std::uint16_t>(HubMessageType::HostLog)) << "no Ready";
    }
}

TEST_F(WirelessHost, StartsReadyHandsTheLibraryItsSettingsAndShutsDownInOrder)
{
    ServedHubPipe& hub = startReady(arguments());
    const auto values = recorded();
    EXPECT_EQ(values.at("IPHONE_MIRROR_AIRPLAY_WIDTH"), "1920");
    EXPECT_EQ(values.at("IPHONE_MIRROR_AIRPLAY_HEIGHT"), "1080");
    EXPECT_EQ(values.at("IPHONE_MIRROR_AIRPLAY_FPS"), "60");
    EXPECT_EQ(values.at("IPHONE_MIRROR_AIRPLAY_MODE"), "combined");
    EXPECT_EQ(values.at("IPHONE_MIRROR_AIRPLAY_NAME"), "Tavrin Receiver");
    EXPECT_THAT(values.at("IPHONE_MIRROR_AIRPLAY_DEVICE_ID"), ::testing::MatchesRegex("02(:[0-9A-F][0-9A-F]){5}"));
    EXPECT_THAT(values.at("IPHONE_MIRROR_AIRPLAY_PAIRING_SEED"), ::testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_EQ(values.at("start_name"), "Tavrin Receiver");
    EXPECT_EQ(values.at("start_raop_port"), "5001");
    EXPECT_EQ(values.at("start_airplay_port"), "7001");
    // The label stays out of every line.
    std::ifstream labelFile(dataHome() / "tavrin/wireless/pairing-label");
    std::string label;
    labelFile >> label;
    ASSERT_EQ(label.size(), 34u);

    stopAndExpectCleanEnd(hub);
    ASSERT_TRUE(hub.waitForEnd(kLimit)) << "waited for the host's end of the pipe to close";
    EXPECT_EQ(recorded().count("stopped"), 1u);

    // The discovery thread's alive line comes whenever it is scheduled; its byebye line comes
    // before the renderer's summary. They are checked apart from the main thread's order.
    const auto allLines = hub.lines();
    std::vector<std::string> lines;
    std::vector<std::string> discovery;
    for (const auto& line : allLines)
        (line.starts_with("dlna ssdp ") ? discovery : lines).push_back(line);
    EXPECT_EQ(discovery, (std::vector<std::string>{"dlna ssdp notify state=alive interfaces=1",
                                                   "dlna ssdp notify state=byebye interfaces=1"}));
    const auto byebye = std::find(allLines.begin(), allLines.end(), "dlna ssdp notify state=byebye interfaces=1");
    const auto summary = std::find_if(allLines.begin(), allLines.end(),
                                      [](const std::string& line) { return line.starts_with("dlna summary"); });
    EXPECT_LT(byebye, summary);
    std::vector<std::string> heads;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(label), std::string::npos) << line;
        heads.push_back(line.substr(0, line.find_first_of(" =", line.find(' ') + 1)));
    }
    const std::vector<std::string> expected = {
        "wireless_host startup", "wireless_host server_start", "wireless_host pairing_public_key_valid",
        "dlna multicast", "dlna renderer", "wireless_host receiver_ready", "wireless_host ready_ipc",
        "wireless_host wait_end", "wireless_host shutdown_begin", "dlna summary", "wireless_host dlna_stopped",
        "wireless_host airplay_stopped", "callback_summary connected", "ipc_summary enqueued"};
    EXPECT_EQ(heads, expected);
    EXPECT_THAT(lines[0], ::testing::MatchesRegex(
        "wireless_host startup pid=[0-9]+ parent_arg=[0-9]+ mode_arg=combined capability=1920x1080@60 raop_port=5001 "
        "airplay_port=7001 dlna_port=8090 ssdp_port=1900"));
    EXPECT_THAT(lines[1], ::testing::MatchesRegex(
        "wireless_host server_start receiver_fp=anon-[0-9a-f]{24} capability=1920x1080@60 mode=combined "
        "raop_port=5001 airplay_port=7001 dlna_port=8090 dlna_ssdp_port=1900"));
    EXPECT_EQ(lines[2], "wireless_host pairing_public_key_valid=true bytes=64");
    EXPECT_EQ(lines[3], "dlna multicast joined interface_index=1");
    EXPECT_THAT(lines[4], ::testing::MatchesRegex(
        "dlna renderer ready name_bytes=[0-9]+ uuid_bytes=41 http_port=8090 ssdp_port=1900"));
    EXPECT_EQ(lines[5], "wireless_host receiver_ready mode=combined dlna_enabled=true");
    EXPECT_THAT(lines[9], ::testing::MatchesRegex("dlna summary http_requests=0 responses=0 parse_failures=0 "
                                                  "send_failures=0 soap_requests=0 ssdp_searches=0"));
    EXPECT_THAT(lines[7], ::testing::MatchesRegex("wireless_host wait_end reason=stop_event error=0 duration_ms=[0-9]+"));
    EXPECT_EQ(lines[12], "callback_summary connected=0 disconnected=0 audio=0 video=0 audio_rejected=0 "
                        "video_rejected=0 send_failures=0 media_send_failures=0 ignored_playback_updates=0 "
                        "airplay_logs=0 suppressed_airplay_logs=0");
    // The summary counts everything queued before it, not itself: the thirteen lines above, the
    // two discovery lines and Ready.
    EXPECT_THAT(lines[13], HasSubstr("ipc_summary enqueued=16 "));
    EXPECT_THAT(lines[13], HasSubstr(" write_failures=0 last_write_error=0 write_dropped_messages=0"));

    const auto messages = hub.messages();
    std::size_t ready = 0;
    std::size_t mainThreadPosition = 0; // the discovery thread's lines are left out of the order
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(std::uint64_t{messages[i].header.sequence}, i + 1);
        if (messages[i].header.type == static_cast<std::uint16_t>(HubMessageType::Ready)) {
            ++ready;
            EXPECT_EQ(messages[i].header.payloadLength, 0u);
            EXPECT_EQ(mainThreadPosition, 6u) << "Ready comes between receiver_ready and ready_ipc";
        }
        if (!messages[i].payload.starts_with("dlna ssdp "))
            ++mainThreadPosition;
    }
    EXPECT_EQ(ready, 1u);
}

struct OptionCase {
    const char* name;
    std::vector<std::string> extra; // appended to the usual command line
    std::map<std::string, std::string> changes;
    const char* expectedInLines;
    std::map<std::string, std::string> expectedRecord;
};

TEST_F(WirelessHost, OptionEdgeCases)
{
    const OptionCase cases[] = {
        {"width out of range keeps the default", {}, {{"--width", "70000"}, {"--height", "2880"}},
         "capability=5120x2880@60", {{"IPHONE_MIRROR_AIRPLAY_WIDTH", "5120"}}},
        {"width with letters keeps the default", {}, {{"--width", "12ab"}, {"--height", "2880"}},
         "capability=5120x2880@60", {}},
        {"square panel of the catalogue", {}, {{"--width", "2796"}, {"--height", "2796"}}, "capability=2796x2796@60",
         {}},
        {"small profile at 30", {}, {{"--width", "720"}, {"--height", "1280"}, {"--fps", "30"}},
         "capability=720x1280@30", {}},
        {"mode with a capital letter is mirror", {}, {{"--mode", "Media"}},
         "receiver_ready mode=mirror dlna_enabled=false", {{"IPHONE_MIRROR_AIRPLAY_MODE", "mirror"}}},
        {"media mode", {}, {{"--mode", "media"}}, "receiver_ready mode=media dlna_enabled=true", {}},
        {"no mode is mirror", {}, {{"--mode", kAbsent}}, "mode_arg=mirror", {{"IPHONE_MIRROR_AIRPLAY_MODE", "mirror"}}},
        {"empty name is Tavrin", {}, {{"--name", ""}}, "receiver_ready", {{"start_name", "Tavrin"}}},
        {"no name is Tavrin", {}, {{"--name", kAbsent}}, "receiver_ready", {{"IPHONE_MIRROR_AIRPLAY_NAME", "Tavrin"}}},
        {"a value that looks like an option", {}, {{"--name", "--mode"}}, "receiver_ready",
         {{"IPHONE_MIRROR_AIRPLAY_NAME", "--mode"}}},
        {"the first occurrence wins", {"--name", "Second"}, {}, "receiver_ready",
         {{"IPHONE_MIRROR_AIRPLAY_NAME", "Tavrin Receiver"}}},
        {"an option as the last argument is absent", {"--raop-port"}, {{"--raop-port", kAbsent}}, "raop_port=5001",
         {{"start_raop_port", "5001"}}},
        {"ports reach the library and the lines", {"--dlna-port", "9000", "--dlna-ssdp-port", "1901"},
         {{"--raop-port", "6001"}, {"--airplay-port", "8001"}}, "dlna_port=9000 dlna_ssdp_port=1901",
         {{"start_raop_port", "6001"}, {"start_airplay_port", "8001"}}},
        {"custom library without a key goes on", {}, {}, "receiver_ready", {}},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(recordFile());
        std::vector<std::string> args = arguments(c.changes);
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const bool customLibrary = std::string(c.name).starts_with("custom library");
        if (customLibrary) {
            std::filesystem::rename(libraryPath(), temp_ / "custom.so");
            platform::env::set("TAVRIN_TEST_AIRPLAY_KEY_LENGTH", "none");
            args.insert(args.end(), {"--library", (temp_ / "custom.so").string()});
        }
        ServedHubPipe& hub = startReady(args);
        EXPECT_TRUE(hub.waitForLine(c.expectedInLines, kLimit)) << "waited for " << c.expectedInLines;
        const auto values = recorded();
        for (const auto& [key, value] : c.expectedRecord)
            EXPECT_EQ(values.count(key) ? values.at(key) : "<missing>", value) << key;
        stopAndExpectCleanEnd(hub);
        if (customLibrary) {
            EXPECT_EQ(hub.lineStartingWith("wireless_host pairing_public_key"), "");
            platform::env::unset("TAVRIN_TEST_AIRPLAY_KEY_LENGTH");
            std::filesystem::rename(temp_ / "custom.so", libraryPath());
        }
    }
}

TEST_F(WirelessHost, InvalidPairingLabelEndsWithEightAndIsKept)
{
    const auto file = dataHome() / "tavrin/wireless/pairing-label";
    std::filesystem::create_directories(file.parent_path());
    const std::string content = std::string(34, 'a') + "\n";
    std::ofstream(file, std::ios::binary) << content;
    ServedHubPipe& hub = start(arguments());
    EXPECT_EQ(hub.waitForExit(kLimit), 8) << "waited for the host to end";
    ASSERT_TRUE(hub.waitForEnd(kLimit)) << "waited for the host's end of the pipe to close";
    const auto lines = hub.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "wireless_host pairing_identity_failed");
    std::ifstream in(file, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), content);
    EXPECT_FALSE(std::filesystem::exists(recordFile())) << "the library is never loaded";
}

struct WaitCase {
    const char* name;
    std::map<std::string, std::string> changes;
    const char* trigger; // "stop", "parent", "close", "payload", "none"
    const char* waitEnd;
    const char* handlesLine; // nullptr: no wait_handles line
};

TEST_F(WirelessHost, WhatEndsTheWait)
{
    const WaitCase cases[] = {
        {"stop event", {}, "stop", "reason=stop_event error=0", nullptr},
        {"stop event without a parent", {{"--parent-pid", kAbsent}}, "stop", "reason=stop_event error=0", nullptr},
        {"killed parent", {}, "parent", "reason=parent_exit error=0", nullptr},
        {"hub closes the pipe", {}, "close", nullptr, nullptr},
        {"playback state with a payload", {}, "payload", "reason=ipc_disconnected_or_protocol_error error=13", nullptr},
        {"message of a type the hub never sends", {}, "wrong_type",
         "reason=ipc_disconnected_or_protocol_error error=13", nullptr},
        {"missing stop event, parent killed", {{"--stop-event", "Local\\no-such-event"}}, "parent",
         "reason=parent_exit error=0", "wireless_host wait_handles stop_event=false stop_error=2 parent=true parent_error=0"},
        {"parent id without digits", {{"--parent-pid", "abc"}}, "stop", "reason=stop_event error=0",
         "wireless_host wait_handles stop_event=true stop_error=0 parent=false parent_error=87"},
        {"nothing to wait on", {{"--stop-event", "Local\\no-such-event"}, {"--parent-pid", kAbsent}}, "none",
         "reason=no_wait_handles error=0",
         "wireless_host wait_handles stop_event=false stop_error=2 parent=false parent_error=0"},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<platform::process::Process> parent;
        auto changes = c.changes;
        if (c.trigger == std::string("parent")) {
            platform::process::LaunchOptions sleeper;
            sleeper.program = "/bin/sleep";
            sleeper.arguments = {"30"};
            parent = platform::process::spawn(sleeper);
            changes["--parent-pid"] = std::to_string(parent->pid());
        }
        ServedHubPipe& hub = startReady(arguments(changes));
        if (c.handlesLine != nullptr)
            EXPECT_TRUE(hub.waitForLine(c.handlesLine, kLimit)) << "waited for " << c.handlesLine;
        else
            EXPECT_EQ(hub.lineStartingWith("wireless_host wait_handles"), "");
        const std::string trigger = c.trigger;
        if (trigger == "stop") {
            ASSERT_TRUE(hub.setStopEvent());
        } else if (trigger == "parent") {
            parent->kill();
            parent->wait(2s);
        } else if (trigger == "close") {
            hub.closeConnection();
        } else if (trigger == "payload" || trigger == "wrong_type") {
            HubMessageHeader header = hub::makeHeader(
                trigger == "payload" ? HubMessageType::PlaybackState : HubMessageType::MediaPlay, trigger == "payload" ? 4 : 0);
            header.commandId = 1;
            ASSERT_TRUE(hub.sendToHost(header, trigger == "payload" ? "abcd" : ""));
        }
        EXPECT_EQ(hub.waitForExit(kLimit), 0) << "waited for the host to end";
        ASSERT_TRUE(hub.waitForEnd(kLimit)) << "waited for the host's end of the pipe to close";
        if (c.waitEnd != nullptr) {
            EXPECT_THAT(hub.lineStartingWith("wireless_host wait_end"), HasSubstr(c.waitEnd));
            EXPECT_THAT(hub.lines().back(), HasSubstr("ipc_summary"));
        }
    }
}

TEST_F(WirelessHost, BareHeadersFromTheHubKeepTheWaitGoing)
{
    ServedHubPipe& hub = startReady(arguments());
    HubMessageHeader playback = hub::makeHeader(HubMessageType::PlaybackState);
    playback.commandId = 7;
    playback.duration = 10;
    HubMessageHeader stopRequest = hub::makeHeader(HubMessageType::MediaStopRequest);
    stopRequest.commandId = 7;
    ASSERT_TRUE(hub.sendToHost(playback));
    ASSERT_TRUE(hub.sendToHost(stopRequest));
    std::this_thread::sleep_for(200ms); // several of the host's reads go by
    EXPECT_EQ(hub.lineStartingWith("wireless_host wait_end"), "");
    stopAndExpectCleanEnd(hub);
    EXPECT_TRUE(hub.waitForLine("wireless_host wait_end reason=stop_event", kLimit)) << "waited for the wait_end line";
}

} // namespace
} // namespace wireless_host_test
