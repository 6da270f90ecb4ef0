#include "log/LogLineFormat.h"

#include "platform/environment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using diagnostics::inferCategory;
using diagnostics::inferLevel;

struct InferenceCase {
    std::string message;
    std::uint32_t level;
    std::string category;
};

TEST(LogLineFormat, LevelAndCategoryInference)
{
    const InferenceCase cases[] = {
        {"", 2, "general"},
        {"diagnostic", 2, "ui"},
        {"diagnostic more text", 1, "ui"},
        {"ui_event clicked", 2, "ui"},
        {"action=start", 2, "action_start"},
        {"action start", 2, "ui"},
        {"error: something", 2, "error"},
        {"error something", 4, "error"},
        {"ERROR something", 4, "ERROR"},
        {"usb scan failed", 4, "usb"},
        {"failed at start", 2, "failed"},
        {"usb_io read exception caught", 4, "usb"},
        {"pipe message rejected", 3, "pipe"},
        {"audio packet dropped", 3, "audio"},
        {"usbdk backend unavailable", 3, "usbdk"},
        {"usb_io transfer", 2, "usb"},
        {"a.b c", 2, "a_b"},
        {"_leading underscore", 2, "general"},
        {std::string(40, 'x') + " long", 2, std::string(32, 'x')},
        {"word:colon", 2, "word"},
        {"scan_failed", 2, "scan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(inferLevel(c.message), c.level);
        EXPECT_EQ(inferCategory(c.message), c.category);
    }
}

TEST(LogLineFormat, SanitizeCategoryReplacesAndCuts)
{
    EXPECT_EQ(diagnostics::sanitizeCategory("usb-io_x", "general"), "usb-io_x");
    EXPECT_EQ(diagnostics::sanitizeCategory("a b/c\xC3\xA9", "general"), "a_b_c__");
    EXPECT_EQ(diagnostics::sanitizeCategory("", "general"), "general");
    EXPECT_EQ(diagnostics::sanitizeCategory(std::string(33, 'Q'), "x"), std::string(32, 'Q'));
}

TEST(LogLineFormat, SanitizeMessage)
{
    EXPECT_EQ(diagnostics::sanitizeMessage("a\tb\nc\rd"), "a b c d");
    EXPECT_EQ(diagnostics::sanitizeMessage(std::string("x\x01y\x7fz", 5)), "x?y?z");
    EXPECT_EQ(diagnostics::sanitizeMessage("\xE4\xB8\xAD\xE6\x96\x87"), "\xE4\xB8\xAD\xE6\x96\x87");

    const std::string exact(65536, 'm');
    EXPECT_EQ(diagnostics::sanitizeMessage(exact), exact);
    const std::string longer(65537, 'm');
    EXPECT_EQ(diagnostics::sanitizeMessage(longer), exact + "...<truncated>");
}

TEST(LogLineFormat, LevelNames)
{
    EXPECT_EQ(diagnostics::levelName(0), "TRACE");
    EXPECT_EQ(diagnostics::levelName(1), "DEBUG");
    EXPECT_EQ(diagnostics::levelName(2), "INFO");
    EXPECT_EQ(diagnostics::levelName(3), "WARN");
    EXPECT_EQ(diagnostics::levelName(4), "ERROR");
    EXPECT_EQ(diagnostics::levelName(5), "INFO");
    EXPECT_EQ(diagnostics::levelName(0xFFFFFFFFu), "INFO");
}

TEST(LogLineFormat, LogPathRules)
{
    tavrin::test::TempDir temp;
    platform::env::set("TMPDIR", temp.path().string());

    platform::env::unset("TAVRIN_LOG_FILE");
    auto target = diagnostics::logPath();
    EXPECT_EQ(target.path, temp / "Tavrin-capture.log");
    EXPECT_FALSE(target.custom);

    platform::env::set("TAVRIN_LOG_FILE", "");
    target = diagnostics::logPath();
    EXPECT_EQ(target.path, temp / "Tavrin-capture.log");
    EXPECT_TRUE(target.custom);

    platform::env::set("TAVRIN_LOG_FILE", "/var/log/x/app.log");
    target = diagnostics::logPath();
    EXPECT_EQ(target.path, "/var/log/x/app.log");
    EXPECT_TRUE(target.custom);

    platform::env::set("TAVRIN_LOG_FILE", "/" + std::string(32766, 'a'));
    EXPECT_NE(diagnostics::logPath().path, temp / "Tavrin-capture.log") << "32767 units is still usable";
    platform::env::set("TAVRIN_LOG_FILE", "/" + std::string(32767, 'a'));
    EXPECT_EQ(diagnostics::logPath().path, temp / "Tavrin-capture.log") << "32768 units is too long";
    platform::env::unset("TAVRIN_LOG_FILE");
}

TEST(LogLineFormat, ThreadHashIsFnv1aOfFourLittleEndianBytes)
{
    // Thread id 0x12345678 hashes the bytes 78 56 34 12 in that order.
    EXPECT_EQ(diagnostics::threadHash(0x12345678u), 0xcccfd053e47c3365ull);
    EXPECT_NE(diagnostics::threadHash(0x12345678u), diagnostics::threadHash(0x78563412u));
}

} // namespace
