// The whole wireless road of a DLNA controller: the real core starts the built host (mode
// combined) in this test's network namespace; a second namespace joined by a veth link holds the
// controller's side: python3's http.server serving a ten-second MP4 made by ffmpeg, gssdp-discover,
// and a GUPnP control point that finds the renderer, drives the film and follows its events while
// the test plays the core's part through the C interface.
#include "HostFixture.h"

#include "TavrinCore.h"

#include "platform/environment.h"
#include "support/FileText.h"
#include "support/Utf16Text.h"
#include "support/WaitUntil.h"
#include "support/ChildProgram.h"
#include "support/ProcessReaper.h"
#include "support/VethPeerNamespace.h"

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace wireless_host_test {
namespace {

using tavrin::test::fileText;
using tavrin::test::narrow;
using tavrin::test::waitUntil;

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using tavrin::test::ChildResult;

constexpr const char* kHostAddress = "10.55.0.1";
constexpr const char* kPeerAddress = "10.55.0.2";
constexpr const char* kPeerLink = "veth-cp";
constexpr const char* kDescription = "http://10.55.0.1:8090/dlna/device.xml";
constexpr const char* kMediaUrl = "http://10.55.0.2:8000/clip.mp4";

std::size_t occurrences(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++count;
    return count;
}

class HostOverVeth : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        for (const char* tool : {"/usr/bin/ffmpeg", "/usr/bin/ffprobe", "/usr/bin/gssdp-discover", "/usr/bin/python3"}) {
            if (!tavrin::test::findProgram(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
        if (tavrin::test::runChildProgram({"/usr/bin/python3", "-c",
                                           "import gi; gi.require_version('GUPnP', '1.6')"}).exitCode != 0)
            GTEST_SKIP() << "GUPnP 1.6 for python3 (gir1.2-gupnp-1.6) is not installed";
        peer_ = std::make_unique<tavrin::test::VethPeerNamespace>("dlnahost", "veth-renderer", kHostAddress, kPeerLink,
                                                                  kPeerAddress);
        ASSERT_TRUE(peer_->ready()) << "could not link a second namespace: " << peer_->failure();
        platform::env::set("TAVRIN_LOG_FILE", (temp_ / "core.log").string());
        ASSERT_EQ(im_initialize(), IM_RESULT_OK);
        initialized_ = true;
    }
    void TearDown() override
    {
        if (initialized_) {
            im_wireless_receiver_stop();
            im_shutdown();
        }
        platform::env::unset("TAVRIN_LOG_FILE");
        if (server_) {
            tavrin::test::endChild(server_.get());
        }
        peer_.reset();
        HostFixture::TearDown();
    }
    std::string log() const { return fileText(temp_ / "core.log"); }
    bool logHas(const std::string& text)
    {
        return waitUntil([&] { return log().find(text) != std::string::npos; });
    }
    bool fileAppears(const std::string& name, std::chrono::milliseconds limit = 30s)
    {
        return waitUntil([&] { return std::filesystem::exists(temp_ / name); }, limit);
    }

    // The film, served from the peer's namespace; its length as ffprobe reads it there.
    double serveFilm()
    {
        const auto made = tavrin::test::runChildProgram(
            {"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=10:size=320x240:rate=25", "-f",
             "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-movflags", "+faststart", "-y",
             (temp_ / "clip.mp4").string()});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        server_ = peer_->spawn({"/usr/bin/python3", "-m", "http.server", "--bind", kPeerAddress, "--directory",
                                temp_.path().string(), "8000"});
        ChildResult probed;
        waitUntil([&] {
            probed = peer_->run({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                 "default=noprint_wrappers=1:nokey=1", kMediaUrl});
            return probed.exitCode == 0;
        });
        EXPECT_EQ(probed.exitCode, 0) << "ffprobe of the served film: " << probed.output;
        try {
            // The length is the last line; anything before it is ffprobe's remarks.
            const std::string text = probed.output.substr(0, probed.output.find_last_not_of("\r\n") + 1);
            return std::stod(text.substr(text.find_last_of('\n') + 1));
        } catch (const std::exception&) {
            ADD_FAILURE() << "ffprobe printed no length: " << probed.output;
            return -1;
        }
    }
    void startHost()
    {
        const std::string path = hostPath().string();
        const std::u16string hostPath16(path.begin(), path.end());
        ASSERT_EQ(im_wireless_receiver_start_ex(u"Tavrin Receiver", hostPath16.c_str(), 2880, 2880, 60), IM_RESULT_OK);
        ASSERT_TRUE(logHas("airplay_host: dlna renderer ready")) << "waited for the host's renderer\n" << log();
        ASSERT_TRUE(waitUntil([] {
            int32_t running = 0;
            int32_t ready = 0;
            im_wireless_receiver_get_status(&running, &ready);
            return ready == 1;
        })) << "waited for the hub to see the host ready";
    }
    // The next media request the host relayed to the core.
    MirrorAbi_MediaCastRequest& nextRequest()
    {
        waitUntil([&] {
            request_->size = sizeof(MirrorAbi_MediaCastRequest);
            return im_media_cast_get_request(request_.get()) == IM_RESULT_OK && request_->id != 0;
        });
        return *request_;
    }

    bool initialized_ = false;
    std::unique_ptr<tavrin::test::VethPeerNamespace> peer_;
    std::unique_ptr<platform::process::Process> server_;
    std::unique_ptr<MirrorAbi_MediaCastRequest> request_ = std::make_unique<MirrorAbi_MediaCastRequest>();
};

TEST_F(HostOverVeth, AGupnpControlPointDrivesAFilmThroughTheRealCore)
{
    const double duration = serveFilm();
    EXPECT_NEAR(duration, 10.0, 0.05) << "ffprobe's length of the film";
    startHost();

    // gssdp-discover finds the renderer on the link, at the link's own address.
    const auto discovered = peer_->run({"/usr/bin/gssdp-discover", "-i", kPeerLink, "-n", "3", "-t",
                                        "urn:schemas-upnp-org:device:MediaRenderer:1"},
                                       30s);
    ASSERT_THAT(discovered.output, HasSubstr(std::string("Location: ") + kDescription)) << discovered.output;
    const auto usnAt = discovered.output.find("USN:");
    ASSERT_NE(usnAt, std::string::npos) << discovered.output;
    const auto udnAt = discovered.output.find("uuid:", usnAt);
    const std::string udn = discovered.output.substr(udnAt, discovered.output.find("::", udnAt) - udnAt);
    EXPECT_THAT(discovered.output, HasSubstr(udn + "::urn:schemas-upnp-org:device:MediaRenderer:1"));

    ChildResult controller;
    std::thread controllerThread([&] {
        controller = peer_->run({"/usr/bin/python3", TAVRIN_DLNA_TEST_DIR "/upnp_control_point.py", kPeerLink, udn,
                                 kMediaUrl, "0:00:10.000", temp_.path().string()},
                                120s);
    });
    // Play reaches the core with the URL, the metadata's length, the start, the volume and no mute.
    if (fileAppears("played")) {
        const auto& play = nextRequest();
        EXPECT_EQ(play.type, 1u);
        EXPECT_EQ(narrow(play.url), kMediaUrl);
        EXPECT_NEAR(play.duration, duration, 0.05) << "the DIDL-Lite length, as ffprobe reads the film";
        EXPECT_EQ(play.position, 0.0);
        EXPECT_EQ(play.volume, 1.0);
        EXPECT_EQ(play.mute, 1u) << "a mute state given: not muted";
        // The core's player reports where it is; the controller reads it back.
        EXPECT_EQ(im_media_cast_set_playback_state(play.id, 10.0, 4.0, 1.0), IM_RESULT_OK);
        std::ofstream(temp_ / "position-set") << "go\n";
    }
    if (fileAppears("controlled")) {
        // Pause (at the core's own position), the seek, and the volume with the mute: the core keeps
        // only the newest volume command.
        const auto& pause = nextRequest();
        EXPECT_EQ(pause.type, 3u);
        const auto& seek = nextRequest();
        EXPECT_EQ(seek.type, 5u);
        EXPECT_EQ(seek.position, 90.0);
        const auto& volume = nextRequest();
        EXPECT_EQ(volume.type, 6u);
        EXPECT_NEAR(volume.volume, 0.53, 1e-6);
        EXPECT_EQ(volume.mute, 3u) << "a mute state given: muted";
        // The core's operator stops the film.
        EXPECT_EQ(im_media_cast_request_stop(), IM_RESULT_OK);
    }
    controllerThread.join();
    std::cout << controller.output;
    EXPECT_EQ(controller.exitCode, 0) << controller.output;
    EXPECT_THAT(controller.output, HasSubstr(std::string("found ")));
    EXPECT_THAT(controller.output, HasSubstr(kDescription));

    // Each service was subscribed once and kept: a SEQ gap or an unknown SID would have made the
    // control point subscribe again.
    const std::string text = log();
    EXPECT_EQ(occurrences(text, "route=subscribe status=200"), 2u) << text;
    EXPECT_EQ(occurrences(text, "route=subscribe_renew"), 0u);
    EXPECT_EQ(occurrences(text, "dlna event delivery failed"), 0u);
    EXPECT_THAT(text, HasSubstr("airplay_host: dlna Play start=0.000"));
    EXPECT_THAT(text, HasSubstr("airplay_host: dlna Seek position=90.000"));

    const auto stopping = std::chrono::steady_clock::now();
    im_wireless_receiver_stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopping);
    std::printf("host stop after the control point's run: %lld ms (the hub's budget: 3000 ms)\n",
                static_cast<long long>(took.count()));
    EXPECT_EQ(recorded().count("stopped"), 1u) << "the host stopped its server itself, it was not killed";
    EXPECT_TRUE(logHas("wireless_hub stopped")) << log();
}

// The hub gives the host 3000 ms to end before it kills it. A stop that finds four subscribers
// gone (their link down, so every connect would wait its full 2 s), the core's stop of the film
// still being delivered to them and a search waiting out its MX 5 delay still ends in time, and
// the host ends by itself.
TEST_F(HostOverVeth, TheHostEndsWithinTheHubsBudgetWithDeadSubscribersAndADelayedSearch)
{
    serveFilm();
    startHost();
    const std::string base = std::string("http://") + kHostAddress + ":8090";
    const auto curl = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/curl", "-sS", "-i", "--max-time", "10"});
        return peer_->run(arguments).output;
    };
    // The film's web server takes the initial events (it answers NOTIFY with an error; the
    // renderer never reads the answer), so each subscription is kept.
    for (const char* service : {"avtransport", "avtransport", "renderingcontrol", "avtransport"}) {
        EXPECT_THAT(curl({"-X", "SUBSCRIBE", "-H", std::string("CALLBACK: <http://") + kPeerAddress + ":8000/evt>", "-H",
                          "NT: upnp:event", base + "/dlna/event/" + service}),
                    HasSubstr("HTTP/1.1 200 OK"));
    }
    const auto soap = [&](const std::string& action, const std::string& arguments) {
        return curl({"-H", "SOAPACTION: \"urn:schemas-upnp-org:service:AVTransport:1#" + action + "\"", "--data-binary",
                     "<s:Envelope><s:Body><u:" + action + "><InstanceID>0</InstanceID>" + arguments + "</u:" + action +
                         "></s:Body></s:Envelope>",
                     base + "/dlna/control/avtransport"});
    };
    EXPECT_THAT(soap("SetAVTransportURI", std::string("<CurrentURI>") + kMediaUrl + "</CurrentURI>"), HasSubstr("200 OK"));
    EXPECT_THAT(soap("Play", "<Speed>1</Speed>"), HasSubstr("200 OK"));
    EXPECT_EQ(nextRequest().type, 1u) << "the play reached the core";

    const auto searched = peer_->run(
        {"/usr/bin/python3", "-c",
         "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
         "s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('10.55.0.2')); "
         "s.sendto(b'M-SEARCH * HTTP/1.1\\r\\nHOST: 239.255.255.250:1900\\r\\nMAN: \"ssdp:discover\"\\r\\n"
         "MX: 5\\r\\nST: ssdp:all\\r\\n\\r\\n', ('239.255.255.250', 1900))"});
    ASSERT_EQ(searched.exitCode, 0) << searched.output;
    // The discovery thread looks at its socket every 20 ms: the steps below take longer than that.
    ASSERT_TRUE(peer_->ipThere({"link", "set", kPeerLink, "down"})) << peer_->failure();
    EXPECT_EQ(im_media_cast_request_stop(), IM_RESULT_OK);
    ASSERT_TRUE(logHas("airplay_host: media stop requested by controller")) << "waited for the host to take the stop";

    const auto stopping = std::chrono::steady_clock::now();
    im_wireless_receiver_stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopping);
    std::printf("host stop with 4 dead subscribers, a stop event in delivery and an MX 5 search: %lld ms "
                "(the hub's budget: 3000 ms)\n",
                static_cast<long long>(took.count()));
    EXPECT_LT(took, 3000ms);
    EXPECT_EQ(recorded().count("stopped"), 1u) << "the host stopped its server itself, it was not killed";
}

} // namespace
} // namespace wireless_host_test
