// The control actions as a controller posts them: which action a request names, the service
// check, the arguments' rules, the answers and the callbacks each one makes.
#include "CallbackRecorder.h"
#include "DlnaRenderer.h"
#include "HttpRequestReader.h"

#include <gmock/gmock.h>

#include <fmt/format.h>

namespace {

using namespace wireless_host::dlna;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kMetadata =
    R"(<DIDL-Lite><item><dc:title>A &amp; B &lt;1&gt;</dc:title><res duration="0:00:10">x</res></item></DIDL-Lite>)";

std::string envelope(std::string_view action, std::string_view arguments)
{
    return fmt::format("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                       "<s:Body><u:{0} xmlns:u=\"urn:x\"><InstanceID>0</InstanceID>{1}</u:{0}></s:Body></s:Envelope>",
                       action, arguments);
}

class SoapActions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(renderer->start("Room", "uuid:1", 0, 0, recorder.callbacks(true))); }

    std::vector<std::string> takeCalls() { return recorder.takeCalls(); }
    std::string logText() { return recorder.logText(); }

    SoapResult post(std::string_view service, std::string_view action, std::string_view arguments = {})
    {
        HttpRequest request;
        request.method = "POST";
        request.target = fmt::format("/dlna/control/{}", service);
        request.headers["soapaction"] = fmt::format("\"urn:schemas-upnp-org:service:x:1#{}\"", action);
        request.body = envelope(action, arguments);
        return renderer->handleSoapAction(request);
    }

    dlna_test::CallbackRecorder recorder;
    std::unique_ptr<DlnaRenderer> renderer = DlnaRenderer::create();
};

std::string faultCode(const SoapResult& result)
{
    const auto begin = result.body.find("<errorCode>");
    if (begin == std::string::npos)
        return "none";
    return result.body.substr(begin + 11, result.body.find('<', begin + 11) - begin - 11);
}

TEST_F(SoapActions, TheActionComesFromTheHeaderOrTheBody)
{
    struct Case {
        std::optional<std::string> header;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"urn:schemas-upnp-org:service:AVTransport:1#GetTransportInfo", "", "GetTransportInfo"},
        {"\"urn:schemas-upnp-org:service:AVTransport:1#GetTransportInfo\"", "", "GetTransportInfo"},
        {std::nullopt, "<s:Body><u:Pause xmlns:u=\"x\"/></s:Body>", "Pause"},
        {"no hash here", "<GetMediaInfo/>", "GetMediaInfo"},
        {"urn:x#", "<u:SetNextAVTransportURI>", "SetNextAVTransportURI"},
        {std::nullopt, "<u:SetAVTransportURI>", "SetAVTransportURI"},
        {std::nullopt, "nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(soapActionName(c.header ? &*c.header : nullptr, c.body), c.expected);
    }
    HttpRequest request;
    request.target = "/dlna/control/avtransport";
    request.body = "<u:Pause xmlns:u=\"x\"/>";
    const auto result = renderer->handleSoapAction(request);
    EXPECT_THAT(result.body, HasSubstr("<u:PauseResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"));
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"pause"});
    EXPECT_THAT(logText(), HasSubstr("dlna soap request=1 action=Pause service=urn:schemas-upnp-org:service:AVTransport:1 body_bytes=22"));
    request.body = "?";
    renderer->handleSoapAction(request);
    EXPECT_THAT(logText(), HasSubstr("dlna soap request=2 action=<unknown>"));
}

TEST_F(SoapActions, FaultsLeaveTheStateAsItWas)
{
    ASSERT_EQ(faultCode(post("avtransport", "SetAVTransportURI", "<CurrentURI>http://h/a.mp4</CurrentURI>")), "none");
    takeCalls();
    struct Case {
        std::string service, action, arguments, code;
    };
    const std::vector<Case> cases{
        {"renderingcontrol", "Play", "", "401"},
        {"avtransport", "SetVolume", "<DesiredVolume>5</DesiredVolume>", "401"},
        {"avtransport", "Frobnicate", "", "401"},
        {"avtransport", "SetAVTransportURI", "<CurrentURI>rtsp://h/a</CurrentURI>", "714"},
        {"avtransport", "SetAVTransportURI", "<CurrentURI></CurrentURI>", "714"},
        {"avtransport", "SetAVTransportURI", "", "714"},
        {"avtransport", "SetNextAVTransportURI", "<NextURI>http://h/b.mp4</NextURI>", "714"},
        {"avtransport", "SetNextAVTransportURI", "<NextURI>ftp://h/b</NextURI><NextURIMetaData/>", "714"},
        {"avtransport", "Seek", "<Unit>REL_TIME</Unit><Target>90</Target>", "402"},
        {"avtransport", "Seek", "<Unit>REL_TIME</Unit>", "402"},
        {"renderingcontrol", "SetVolume", "<DesiredVolume>101</DesiredVolume>", "402"},
        {"renderingcontrol", "SetVolume", "<DesiredVolume>-1</DesiredVolume>", "402"},
        {"renderingcontrol", "SetVolume", "<DesiredVolume> 50</DesiredVolume>", "402"},
        {"renderingcontrol", "SetVolume", "<DesiredVolume>+5</DesiredVolume>", "402"},
        {"renderingcontrol", "SetVolume", "<DesiredVolume>99999999999</DesiredVolume>", "402"},
        {"renderingcontrol", "SetVolume", "", "402"},
        {"renderingcontrol", "SetMute", "<DesiredMute>yes</DesiredMute>", "402"},
        {"renderingcontrol", "SetMute", "<DesiredMute> 1</DesiredMute>", "402"},
        {"renderingcontrol", "SetMute", "", "402"},
    };
    const MediaState before = renderer->mediaState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action + " " + c.arguments);
        const auto result = post(c.service, c.action, c.arguments);
        EXPECT_EQ(faultCode(result), c.code) << result.body;
        EXPECT_THAT(result.body, HasSubstr("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError"));
    }
    const MediaState after = renderer->mediaState();
    EXPECT_EQ(after.avTransportUri, "http://h/a.mp4");
    EXPECT_EQ(after.nextAvTransportUri, before.nextAvTransportUri);
    EXPECT_EQ(after.volume, before.volume);
    EXPECT_EQ(after.muted, before.muted);
    EXPECT_EQ(after.position, before.position);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_THAT(logText(), HasSubstr("dlna Seek rejected target_present=true target_bytes=2 target_raw=90 unit=REL_TIME"));
    EXPECT_THAT(logText(), HasSubstr("dlna Seek rejected target_present=false target_bytes=0 target_raw=<missing> unit=REL_TIME"));
}

TEST_F(SoapActions, PlaybackRunsThroughTheCallbacks)
{
    EXPECT_EQ(faultCode(post("avtransport", "Play")), "701");
    const std::string set =
        fmt::format("<CurrentURI>http://h/a.mp4</CurrentURI><CurrentURIMetaData>{}</CurrentURIMetaData>",
                    "&lt;DIDL-Lite&gt;&lt;item&gt;&lt;res duration=&quot;0:00:10&quot;&gt;x&lt;/res&gt;&lt;/item&gt;&lt;/DIDL-Lite&gt;");
    EXPECT_EQ(faultCode(post("avtransport", "SetAVTransportURI", set)), "none");
    EXPECT_EQ(faultCode(post("avtransport", "Play", "<Speed>1</Speed>")), "none");
    EXPECT_EQ(faultCode(post("avtransport", "Pause")), "none");
    EXPECT_EQ(faultCode(post("avtransport", "Play")), "none");
    EXPECT_EQ(faultCode(post("avtransport", "Seek", "<Unit>REL_TIME</Unit><Target>00:01:30</Target>")), "none");
    EXPECT_EQ(faultCode(post("renderingcontrol", "SetVolume", "<Channel>Master</Channel><DesiredVolume>53</DesiredVolume>")), "none");
    EXPECT_EQ(faultCode(post("renderingcontrol", "SetMute", "<DesiredMute>TRUE</DesiredMute>")), "none");
    EXPECT_EQ(faultCode(post("avtransport", "SetAVTransportURI", "<CurrentURI>http://h/b.mp4</CurrentURI>")), "none");
    EXPECT_EQ(faultCode(post("avtransport", "SetAVTransportURI", "<CurrentURI>http://h/c.mp4</CurrentURI>")), "none");
    EXPECT_EQ(faultCode(post("avtransport", "SetNextAVTransportURI", "<NextURI>http://h/d.mp4</NextURI><NextURIMetaData></NextURIMetaData>")), "none");
    EXPECT_EQ(faultCode(post("avtransport", "Next")), "none");
    EXPECT_EQ(faultCode(post("avtransport", "Next")), "none");
    EXPECT_EQ(faultCode(post("avtransport", "Previous")), "none");
    EXPECT_EQ(faultCode(post("avtransport", "Stop")), "none");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"play http://h/a.mp4 10 0 1 false", "pause", "resume", "seek 90",
                                                     "volume 0.5299999713897705", "mute true 0.5299999713897705",
                                                     "stop", "play http://h/d.mp4 0 0 0.5299999713897705 true", "stop"}));
    EXPECT_THAT(post("renderingcontrol", "GetVolume").body, HasSubstr("<CurrentVolume>53</CurrentVolume>"));
    EXPECT_THAT(post("renderingcontrol", "GetMute").body, HasSubstr("<CurrentMute>1</CurrentMute>"));
    EXPECT_THAT(post("avtransport", "GetTransportInfo").body,
                HasSubstr("<CurrentTransportState>STOPPED</CurrentTransportState><CurrentTransportStatus>OK"));
    const std::string text = logText();
    for (const char* line : {"dlna SetAVTransportURI url_bytes=14", "dlna Play start=0.000", "dlna Resume", "dlna Pause",
                             "dlna Seek position=90.000", "dlna Next queued_uri=true", "dlna Next queued_uri=false",
                             "dlna Previous delegated_to_controller=true", "dlna Stop", "dlna SetNextAVTransportURI url_bytes=14"})
        EXPECT_THAT(text, HasSubstr(line));
}

TEST_F(SoapActions, QueriesAnswerWithEscapedTextsAndTheHostsPosition)
{
    const std::string set = "<CurrentURI>http://h/a.mp4?x=1&amp;y=2</CurrentURI><CurrentURIMetaData>" +
                            std::string("&lt;DIDL-Lite&gt;&lt;res duration=&quot;0:00:10&quot;&gt;A &amp;amp; B&lt;/res&gt;&lt;/DIDL-Lite&gt;") +
                            "</CurrentURIMetaData>";
    ASSERT_EQ(faultCode(post("avtransport", "SetAVTransportURI", set)), "none");
    const auto position = post("avtransport", "GetPositionInfo").body;
    EXPECT_THAT(position, HasSubstr("<Track>1</Track><TrackDuration>00:00:10</TrackDuration><TrackMetaData>"
                                    "&lt;DIDL-Lite&gt;&lt;res duration=&quot;0:00:10&quot;&gt;A &amp;amp; B&lt;/res&gt;"
                                    "&lt;/DIDL-Lite&gt;</TrackMetaData><TrackURI>http://h/a.mp4?x=1&amp;y=2</TrackURI>"
                                    "<RelTime>00:00:00</RelTime><AbsTime>00:00:00</AbsTime><RelCount>2147483647"));
    const auto media = post("avtransport", "GetMediaInfo").body;
    EXPECT_THAT(media, HasSubstr("<NrTracks>1</NrTracks><MediaDuration>00:00:10</MediaDuration><CurrentURI>"
                                 "http://h/a.mp4?x=1&amp;y=2</CurrentURI><CurrentURIMetaData>&lt;DIDL-Lite&gt;"));
    EXPECT_THAT(media, HasSubstr("<NextURI></NextURI><NextURIMetaData></NextURIMetaData><PlayMedium>NETWORK"));
    EXPECT_THAT(post("avtransport", "GetCurrentTransportActions").body,
                HasSubstr("<Actions>Play,Pause,Stop,Seek,Next,Previous</Actions>"));
    EXPECT_THAT(post("connectionmanager", "GetProtocolInfo").body,
                HasSubstr(fmt::format("<Source></Source><Sink>{}</Sink>", kSinkProtocolInfo)));
    EXPECT_THAT(post("connectionmanager", "GetCurrentConnectionIDs").body, HasSubstr("<ConnectionIDs>0</ConnectionIDs>"));
    EXPECT_THAT(post("connectionmanager", "GetCurrentConnectionInfo").body,
                HasSubstr("<PeerConnectionID>-1</PeerConnectionID><Direction>Input</Direction><Status>OK</Status>"));
    EXPECT_THAT(post("connectionmanager", "GetTransportInfo").body, Not(HasSubstr("Response")));
}

TEST(SoapEnvelopes, AreByteExact)
{
    EXPECT_EQ(soapResponseEnvelope("Play", "urn:s", ""),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:PlayResponse xmlns:u=\"urn:s\">"
              "</u:PlayResponse></s:Body></s:Envelope>");
    EXPECT_EQ(soapFault(714, "Illegal <MIME>-type"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault><faultcode>s:Client"
              "</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
              "<errorCode>714</errorCode><errorDescription>Illegal &lt;MIME&gt;-type</errorDescription></UPnPError>"
              "</detail></s:Fault></s:Body></s:Envelope>");
}

} // namespace
