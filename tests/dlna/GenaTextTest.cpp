// The subscribers' headers as the renderer reads them, and the event texts it sends.
#include "GenaText.h"

#include <gtest/gtest.h>

namespace {

using namespace wireless_host::dlna;

TEST(GenaText, CallbackUrls)
{
    struct Case {
        std::string text;
        bool valid;
        std::string host;
        std::uint16_t port;
        std::string path;
    };
    const std::vector<Case> cases{
        {"<http://192.168.1.5:49152/evt>", true, "192.168.1.5", 49152, "/evt"},
        {"<http://[fe80::1]:8080?x=1>", true, "fe80::1", 8080, "/?x=1"},
        {"<HTTP://h>", true, "h", 80, "/"},
        {"<http://h/a><http://other/b>", true, "h", 80, "/a"},
        {"<https://h/a>", false, "", 0, ""},
        {"http://h/a", false, "", 0, ""},
        {"<http://h/a", false, "", 0, ""},
        {"<http://:80/a>", false, "", 0, ""},
        {"<http://[]:80/a>", false, "", 0, ""},
        {"<http://[fe80::1/a>", false, "", 0, ""},
        {"<http://[fe80::1]x/a>", false, "", 0, ""},
        {"<http://h:0/a>", false, "", 0, ""},
        {"<http://h:65536/a>", false, "", 0, ""},
        {"<http://h:+80/a>", false, "", 0, ""},
        {"<http://h:/a>", false, "", 0, ""},
        {"<http://h/a b>", false, "", 0, ""},
        {"<http://h/a\r\nX: y>", false, "", 0, ""},
        {"<http://h\t/a>", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = parseCallbackUrl(c.text);
        ASSERT_EQ(url.has_value(), c.valid);
        if (url) {
            EXPECT_EQ(url->host, c.host);
            EXPECT_EQ(url->port, c.port);
            EXPECT_EQ(url->path, c.path);
        }
    }
}

TEST(GenaText, Timeouts)
{
    const std::vector<std::pair<std::optional<std::string>, std::uint32_t>> cases{
        {std::nullopt, 1800}, {"Second-30", 60}, {" SECOND-INFINITE ", 86400}, {"Second-abc", 1800},
        {"Second-100000", 86400}, {"Second-300", 300}, {"Second-", 1800}, {"Second--5", 1800},
        {"Second-99999999999", 1800}, {"300", 1800},
    };
    for (const auto& [value, seconds] : cases) {
        std::map<std::string, std::string> headers;
        if (value)
            headers["timeout"] = *value;
        EXPECT_EQ(parseGenaTimeout(headers), seconds) << value.value_or("<none>");
    }
}

TEST(GenaText, EventBodiesEscapeTheDocumentOnceMore)
{
    MediaState state;
    state.transportState = "PLAYING";
    state.avTransportUri = "http://h/a.mp4?x=1&y=2";
    state.position = 90;
    state.volume = 0.53f;
    state.muted = true;
    const std::string av = buildEventBody("avtransport", state);
    EXPECT_NE(av.find("<LastChange>&lt;Event xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/AVT/&quot;&gt;"), std::string::npos) << av;
    EXPECT_NE(av.find("&lt;TransportState val=&quot;PLAYING&quot;/&gt;"), std::string::npos);
    EXPECT_NE(av.find("&lt;AVTransportURI val=&quot;http://h/a.mp4?x=1&amp;amp;y=2&quot;/&gt;"), std::string::npos);
    EXPECT_NE(av.find("&lt;RelativeTimePosition val=&quot;00:01:30&quot;/&gt;"), std::string::npos);
    const std::string rc = buildEventBody("renderingcontrol", state);
    EXPECT_NE(rc.find("&lt;Volume channel=&quot;Master&quot; val=&quot;53&quot;/&gt;&lt;Mute channel=&quot;Master&quot; val=&quot;1&quot;/&gt;"),
              std::string::npos) << rc;
    EXPECT_NE(buildEventBody("connectionmanager", state).find("<CurrentConnectionIDs>0</CurrentConnectionIDs>"), std::string::npos);
    EXPECT_EQ(eventServiceOfPath("/dlna/event/renderingcontrol"), "renderingcontrol");
    EXPECT_EQ(eventServiceOfPath("/dlna/event/x"), std::nullopt);
    EXPECT_EQ(formatNotifyRequest({"fe80::1", 8080, "/?x=1"}, "uuid:1-event-3", 2, "<b/>"),
              "NOTIFY /?x=1 HTTP/1.1\r\nHOST: [fe80::1]:8080\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n"
              "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: uuid:1-event-3\r\nSEQ: 2\r\nCONTENT-LENGTH: 4\r\n"
              "CONNECTION: close\r\n\r\n<b/>");
}

} // namespace
