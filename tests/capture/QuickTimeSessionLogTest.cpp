#include "support/WireBytes.h"
#include "sim/phone_stream/PhoneWire.h"
#include "capture/QuickTimeMessages.h"
#include "capture/QuickTimePacket.h"
#include "capture/QuickTimeSession.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include "log/DiagnosticLog.h"
#include "platform/environment.h"
#include "support/TempDir.h"

#include <fstream>
#include <sstream>

namespace {

using namespace tavrin::test;
using namespace std::chrono_literals;

capture::QuickTimePacket packetOf(const Bytes& wholePacket)
{
    return capture::parseQuickTimePacket(std::span(wholePacket).subspan(4));
}

capture::QuickTimePacket feed(std::uint64_t clock)
{
    const Bytes buffer = text("fubs") + sim::wireChunk("nsmp", le32(1));
    const Bytes body = text("nysa") + le64(clock) + text("deef") + le32(static_cast<std::uint32_t>(4 + buffer.size())) + buffer;
    return packetOf(le32(static_cast<std::uint32_t>(4 + body.size())) + body);
}

// The log is process-wide: this executable holds this one test, so the log file is its own.
TEST(QuickTimeSessionLogTest, PerPacketLinesAreThinnedAndResumesCarryTheGap)
{
    const tavrin::test::TempDir folder;
    platform::env::set("TAVRIN_LOG_FILE", (folder / "stream.log").string());
    tavrin::test::ManualClock clock;
    capture::QuickTimeSession session(capture::QuickTimeSessionConfig{}, clock);
    session.handlePacket(packetOf(le32(36) + text("cnys") + le64(0) + text("prvc") + le64(1) + le64(0x20)));
    for (int frame = 1; frame <= 50; ++frame) {
        clock.advance(frame == 2 ? 1200ms : 16ms);
        session.handlePacket(feed(0x20));
    }
    for (int reply = 0; reply < 4; ++reply) {
        session.handlePacket(packetOf(capture::buildEmptyReply(0x0A0B)));
    }
    diagnostics::writeShutdownFooter();
    std::ifstream in(folder / "stream.log");
    std::stringstream contents;
    contents << in.rdbuf();
    const std::string log = contents.str();
    const auto count = [&log](const std::string& needle) {
        std::size_t found = 0;
        for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count("qt_video_resume frame=2 gap_ms=1200"), 1U);
    EXPECT_EQ(count("qt_video_resume"), 1U);
    EXPECT_EQ(count("qt_video_sample frame="), 7U); // 1..5, 25, 50
    EXPECT_EQ(count("qt_video_sample frame=25"), 1U);
    EXPECT_EQ(count("qt_need_sent n=1 clock_or_correlation=32 bytes=0 hex="), 1U);
    EXPECT_EQ(count("qt_need_sent n="), 5U); // 1 (cvrp), 2, 3, 25, 50
    EXPECT_EQ(count("qt_need_sent n=25 device_clock=32"), 1U);
    EXPECT_EQ(count("qt_reply_received n=1 clock_or_correlation=2571 bytes=20 hex=796c70720b0a0000000000000000000000000000"), 1U);
    EXPECT_EQ(count("qt_reply_received"), 3U);
}

} // namespace
