// The renderer's byte-wise XML, log and media-time rules, as tables of cases.
#include "MediaTime.h"
#include "XmlText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace wireless_host::dlna;
using std::nullopt;
using std::optional;

TEST(MediaTime, ParseAcceptsAndRefuses)
{
    const struct {
        const char* text;
        optional<double> seconds;
    } cases[] = {
        {"+1:02:03,5", 3723.5},
        {" 0:75:00 ", 4500.0},
        {"\t00:00:07.25\r\n", 7.25},
        {"168:00:00", 604800.0},
        {"1:02", nullopt},
        {"-0:00:01", nullopt},
        {"1::03", nullopt},
        {"200:00:00", nullopt},
        {"", nullopt},
        {"   ", nullopt},
        {"a:00:00", nullopt},
        {"0:00:", nullopt},
        {"0:00:1.5x", nullopt},
        {"0:00:-1", nullopt},
        {"0:00:inf", nullopt},
        {"0:00:nan", nullopt},
        {"4294967296:00:00", nullopt},
        {"0:00:0x10", nullopt},
        {"++0:00:01", nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseMediaTime(c.text);
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value());
        if (parsed) {
            EXPECT_DOUBLE_EQ(*parsed, *c.seconds);
        }
    }
}

TEST(MediaTime, FormatTruncatesAndClamps)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {3723.9, "01:02:03"},
        {-5, "00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
        {std::numeric_limits<double>::infinity(), "00:00:00"},
        {604800, "168:00:00"},
        {1e12, "168:00:00"},
        {59.999, "00:00:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatMediaTime(c.seconds), c.text) << c.seconds;
}

TEST(MediaTime, MetadataDuration)
{
    const struct {
        const char* metadata;
        optional<double> seconds;
    } cases[] = {
        {R"(<DIDL-Lite><item><res protocolInfo="http-get:*:video/mp4:*" duration="0:01:30.500">u</res></item></DIDL-Lite>)", 90.5},
        {R"(<item><upnp:duration>95.25</upnp:duration></item>)", 95.25},
        {R"(<item><duration>abc</duration></item>)", nullopt},
        {R"(<item><duration>0:00:10</duration></item>)", 10.0},
        {R"(<item><duration>-3</duration></item>)", nullopt},
        {R"(<item><duration/>5</item>)", nullopt},
        {R"(<res duration='0:00:02'/>)", 2.0},
        {R"(<res size="1"/><res duration="0:00:03"/>)", 3.0},
        {R"(<res duration="bad"><duration>7</duration></res>)", 7.0},
        {"", nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metadata);
        const auto value = metadataDuration(c.metadata);
        ASSERT_EQ(value.has_value(), c.seconds.has_value());
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.seconds);
        }
    }
}

TEST(MediaTime, TrackDurationTrustsAReportedLengthOnlyForFiles)
{
    EXPECT_EQ(trackDuration("http://h/live.M3U8?token=1", "<item/>", 120), 0);
    EXPECT_EQ(trackDuration("http://h/v.mp4", "<item/>", 120), 120);
    EXPECT_EQ(trackDuration("http://h/v.mp4", "<duration>0:00:05</duration>", 120), 5);
    EXPECT_EQ(trackDuration("http://h/v.mp4", "", std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(trackDuration("http://h/v.mp4", "", -1), 0);
}

TEST(MediaTime, PlaylistUrls)
{
    const struct {
        const char* url;
        bool playlist;
    } cases[] = {
        {"http://h/a.m3u8", true},   {"http://h/A.M3U", true},          {"http://h/v.mp4?f=m3u8", true},
        {"http://h/v.mp4?m3u8", true}, {"http://h/v.mp4?m3u", false},   {"http://h/v.mp4", false},
        {"http://h/m3u8/v.mp4", false}, {"http://h/a.m3u8?x=1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPlaylistUrl(c.url), c.playlist) << c.url;
}

TEST(XmlText, EscapeAndUnescape)
{
    EXPECT_EQ(xmlEscape("a<b&'\""), "a&lt;b&amp;&apos;&quot;");
    EXPECT_EQ(xmlEscape("x>y"), "x&gt;y");
    EXPECT_EQ(xmlUnescape("&amp;lt;"), "&lt;");
    EXPECT_EQ(xmlUnescape("&lt;&gt;&quot;&apos;&amp;"), "<>\"'&");
    EXPECT_EQ(xmlUnescape("&#60;&unknown;&"), "&#60;&unknown;&");
    EXPECT_EQ(xmlUnescape(xmlEscape("Tom & \"Jerry's\" <tv>")), "Tom & \"Jerry's\" <tv>");
}

TEST(XmlText, ElementText)
{
    const struct {
        const char* xml;
        const char* name;
        optional<std::string> text;
    } cases[] = {
        {"<a><b>x</b></a>", "b", "x"},
        {"<s:Envelope><u:Play><Speed>1</Speed></u:Play></s:Envelope>", "Speed", "1"},
        {"<u:InstanceID>0</u:InstanceID>", "InstanceID", "0"},
        {"<x:a:Target>5</x:a:Target>", "Target", "5"},
        {"<CurrentURIMetaData>&lt;DIDL&gt;</CurrentURIMetaData>", "CurrentURIMetaData", "<DIDL>"},
        {"<b>x</c>", "b", nullopt},
        {"<b>x</b:b>", "b", nullopt},
        {"<b/>", "b", nullopt},
        {"<b attr='1'>v</b>", "b", "v"},
        {"<!-- <b>no</b> --><b>yes</b>", "b", "yes"},
        {"<?xml version='1.0'?><b>y</b>", "b", "y"},
        {"<b>first</b><b>second</b>", "b", "first"},
        {"<b", "b", nullopt},
        {"", "b", nullopt},
        {"<a>x</a>", "b", nullopt},
        {"<B>x</B>", "b", nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(xmlElementText(c.xml, c.name), c.text);
    }
}

TEST(XmlText, AttributeValue)
{
    const struct {
        const char* xml;
        optional<std::string> value;
    } cases[] = {
        {R"(<res duration="0:01:00">u</res>)", "0:01:00"},
        {R"(<res duration = '1' >)", nullopt},
        {R"(<res duration= '1'>)", "1"},
        {R"(<res xduration="2" duration="3">)", "3"},
        {R"(<res duration=3>)", nullopt},
        {R"(<res duration="3>)", nullopt},
        {R"(<res size="1"><res duration="4">)", "4"},
        {R"(<d:res duration="5"/>)", "5"},
        {R"(<res/duration="6">)", nullopt},
        {R"(<res a="&amp;" duration="&lt;7&gt;">)", "<7>"},
        {R"(<rest duration="8">)", nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(xmlAttributeValue(c.xml, "res", "duration"), c.value);
    }
}

TEST(XmlText, EscapeForLogAndTrim)
{
    EXPECT_EQ(escapeForLog(std::string_view("a\\b\n\x7f\xc3\xa9 ~", 9)), "a\\x5Cb\\x0A\\x7F\\xC3\\xA9 ~");
    EXPECT_EQ(trimmed(" \t\r\n\v\fx y\f\v\n\r\t "), "x y");
    EXPECT_EQ(trimmed("   "), "");
}

} // namespace
