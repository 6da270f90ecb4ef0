// The renderer on the network: in a private network namespace (its own loopback, so the fixed
// ports 8090 and 1900 meet nothing else and no discovery traffic leaves the machine) curl,
// xmllint and python3 fetch its documents and drive its HTTP limits.
#include "CallbackRecorder.h"
#include "DlnaRenderer.h"

#include "support/ChildProgram.h"
#include "support/LoopbackHttp.h"
#include "support/PrivateLoopbackNetwork.h"
#include "support/TempDir.h"
#include "support/VethPeerNamespace.h"

#include <gmock/gmock.h>

#include <fmt/format.h>

#include <condition_variable>
#include <dirent.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace wireless_host::dlna;
using ::testing::HasSubstr;
using ::testing::Not;
using tavrin::test::runChildProgram;
namespace sock = platform::socket;

constexpr std::uint16_t kHttpPort = 8090;
constexpr std::uint16_t kSsdpPort = 1900;
constexpr const char* kName = "Living Room & Co";
constexpr const char* kUdn = "uuid:5c0ffee0-1234-4abc-8def-001122334455";

std::size_t threadCount()
{
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

class RendererNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tavrin::test::hasPrivateLoopbackNetwork())
            GTEST_SKIP() << "needs a private network namespace (root)";
        // The launcher's spawning thread lives from the first child to the end of the process:
        // start it before a test counts the renderer's threads.
        ASSERT_EQ(runChildProgram({"/bin/true"}).exitCode, 0);
    }

    void startRenderer(RendererOptions options = {})
    {
        renderer = DlnaRenderer::create(options);
        ASSERT_TRUE(renderer->start(kName, kUdn, kHttpPort, kSsdpPort, log.logOnly())) << log.logText();
    }

    static tavrin::test::ChildResult curl(std::vector<std::string> arguments)
    {
        std::vector<std::string> argv{"/usr/bin/curl", "-sS", "--max-time", "10"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runChildProgram(argv);
    }

    static std::string url(std::string_view path) { return "http://127.0.0.1:8090" + std::string(path); }

    dlna_test::CallbackRecorder log;
    std::unique_ptr<DlnaRenderer> renderer;
};

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(RendererNetwork, CurlFetchesWellFormedDocumentsThatClose)
{
    startRenderer();
    tavrin::test::TempDir folder;
    const std::vector<std::pair<std::string, std::string>> documents{
        {"/dlna/device.xml", "device.xml"},
        {"/dlna/avtransport.xml", "avtransport.xml"},
        {"/dlna/connectionmanager.xml", "connectionmanager.xml"},
        {"/dlna/renderingcontrol.xml", "renderingcontrol.xml"},
        {"/device.xml", "device-short.xml"},
    };
    for (const auto& [path, file] : documents) {
        SCOPED_TRACE(path);
        const auto headers = folder.path() / (file + ".headers");
        const auto body = folder.path() / file;
        const auto fetched = curl({"-D", headers.string(), "-o", body.string(), url(path)});
        ASSERT_EQ(fetched.exitCode, 0) << fetched.output;
        const std::string head = readFile(headers);
        EXPECT_THAT(head, HasSubstr("HTTP/1.1 200 OK\r\n"));
        EXPECT_THAT(head, HasSubstr("Content-Type: text/xml; charset=\"utf-8\"\r\n"));
        EXPECT_THAT(head, HasSubstr("Connection: close\r\n"));
        EXPECT_THAT(head, HasSubstr("Server: Windows/10.0 UPnP/1.0 Tavrin/1.0\r\n"));
        const auto wellFormed = runChildProgram({"/usr/bin/xmllint", "--noout", body.string()});
        EXPECT_EQ(wellFormed.exitCode, 0) << wellFormed.output;
    }
    const std::string device = readFile(folder.path() / "device.xml");
    EXPECT_THAT(device, HasSubstr("<friendlyName>Living Room &amp; Co</friendlyName>"));
    EXPECT_THAT(device, HasSubstr(std::string("<UDN>") + kUdn + "</UDN>"));
    EXPECT_EQ(device, readFile(folder.path() / "device-short.xml"));

    const auto checked = runChildProgram({"/usr/bin/env", "python3", TAVRIN_DLNA_TEST_DIR "/check_descriptions.py",
                                          folder.path().string(), kName, kUdn});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;

    for (const char* scpd : {"avtransport.xml", "connectionmanager.xml", "renderingcontrol.xml"}) {
        const auto again = folder.path() / (std::string("again-") + scpd);
        ASSERT_EQ(curl({"-o", again.string(), url(std::string("/dlna/") + scpd)}).exitCode, 0);
        EXPECT_EQ(readFile(again), readFile(folder.path() / scpd)) << scpd << " changed between requests";
    }
    renderer->stop();
    EXPECT_THAT(log.logText(), HasSubstr("route=device_description status=200"));
}

TEST_F(RendererNetwork, RoutesAndExpectContinueWithCurl)
{
    startRenderer();
    const struct {
        std::vector<std::string> arguments;
        const char* status;
    } cases[] = {
        {{"-i", url("/dlna/device.xml?x=1")}, "HTTP/1.1 404 Not Found"},
        {{"-i", "-I", url("/dlna/device.xml")}, "HTTP/1.1 404 Not Found"},
        {{"-i", url("/dlna/DEVICE.xml")}, "HTTP/1.1 404 Not Found"},
        {{"-i", "-X", "SUBSCRIBE", url("/dlna/event/avtransport")}, "HTTP/1.1 412 Precondition Failed"},
        {{"-i", "-X", "SUBSCRIBE", url("/dlna/events/avtransport")}, "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        const auto answer = curl(c.arguments);
        EXPECT_THAT(answer.output, HasSubstr(c.status)) << c.arguments.back();
        EXPECT_THAT(answer.output, HasSubstr("Connection: close"));
    }
    // curl waits for the interim answer before it sends the body (it would wait a second, then
    // send anyway: the trace shows the order).
    const auto posted = curl({"-v", "-H", "Expect: 100-continue", "--data-binary", "<x/>", url("/dlna/control/")});
    const auto interim = posted.output.find("HTTP/1.1 100 Continue");
    const auto sentBody = posted.output.find("upload completely sent off");
    const auto final = posted.output.find("HTTP/1.1 500 Internal Server Error");
    ASSERT_NE(interim, std::string::npos) << posted.output;
    ASSERT_NE(final, std::string::npos) << posted.output;
    EXPECT_LT(interim, final);
    if (sentBody != std::string::npos) {
        EXPECT_LT(interim, sentBody) << posted.output;
    }
    renderer->stop();
    EXPECT_THAT(log.logText(), HasSubstr("method=POST path=/dlna/control/ route=soap_fault status=500 query_bytes=0 body_bytes=4"));
    EXPECT_THAT(log.logText(), HasSubstr("path=/dlna/device.xml route=not_found status=404 query_bytes=3"));
}

TEST_F(RendererNetwork, ConnectionLimitsPerPeerAndInAll)
{
    RendererOptions options;
    options.requestTimeout = 30s; // the stalled connections must outlast the scenario
    startRenderer(options);
    const auto driven = runChildProgram({"/usr/bin/env", "python3", TAVRIN_DLNA_TEST_DIR "/connection_limits.py",
                                         std::to_string(kHttpPort)});
    EXPECT_EQ(driven.exitCode, 0) << driven.output;
    renderer->stop();
    EXPECT_GE(renderer->counters().parseFailures.load(), 1u);
}

// curl posts control requests as controllers do: the answer's status, type and EXT line, and a
// fault as 500.
TEST_F(RendererNetwork, CurlPostsControlRequests)
{
    startRenderer();
    const auto post = [&](std::string_view service, std::string_view action, std::string_view arguments) {
        const std::string body = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:" +
                                 std::string(action) + " xmlns:u=\"urn:x\"><InstanceID>0</InstanceID>" + std::string(arguments) +
                                 "</u:" + std::string(action) + "></s:Body></s:Envelope>";
        return curl({"-i", "-H", "Content-Type: text/xml; charset=\"utf-8\"", "-H",
                     "SOAPACTION: \"urn:schemas-upnp-org:service:AVTransport:1#" + std::string(action) + "\"",
                     "--data-binary", body, url("/dlna/control/" + std::string(service))});
    };
    struct Case {
        std::string service, action, arguments, status, contains;
    };
    const std::vector<Case> cases{
        {"avtransport", "SetAVTransportURI", "<CurrentURI>http://10.0.0.9/a.mp4</CurrentURI>", "HTTP/1.1 200 OK",
         "<u:SetAVTransportURIResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"></u:SetAVTransportURIResponse>"},
        {"avtransport", "Play", "<Speed>1</Speed>", "HTTP/1.1 200 OK", "PlayResponse"},
        {"avtransport", "GetTransportInfo", "", "HTTP/1.1 200 OK", "<CurrentTransportState>PLAYING</CurrentTransportState>"},
        {"renderingcontrol", "Play", "", "HTTP/1.1 500 Internal Server Error", "<errorCode>401</errorCode><errorDescription>Invalid Action"},
        {"avtransport", "SetAVTransportURI", "<CurrentURI>rtsp://h/a</CurrentURI>", "HTTP/1.1 500 Internal Server Error", "<errorCode>714</errorCode>"},
        {"renderingcontrol", "SetVolume", "<DesiredVolume>101</DesiredVolume>", "HTTP/1.1 500 Internal Server Error", "<errorCode>402</errorCode>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action + " " + c.arguments);
        const auto answer = post(c.service, c.action, c.arguments);
        EXPECT_THAT(answer.output, HasSubstr(c.status + "\r\n"));
        EXPECT_THAT(answer.output, HasSubstr("Content-Type: text/xml; charset=\"utf-8\"\r\n"));
        EXPECT_THAT(answer.output, HasSubstr("\r\nEXT:\r\n"));
        EXPECT_THAT(answer.output, HasSubstr(c.contains));
    }
    renderer->stop();
    EXPECT_THAT(log.logText(), HasSubstr("route=soap status=200"));
    EXPECT_THAT(log.logText(), HasSubstr("route=soap_fault status=500"));
    EXPECT_EQ(renderer->counters().soapRequests.load(), cases.size());
}


std::string headerValue(const std::string& text, const std::string& name)
{
    const auto begin = text.find("\r\n" + name + ": ");
    if (begin == std::string::npos)
        return "<missing>";
    const auto start = begin + name.size() + 4;
    return text.substr(start, text.find("\r\n", start) - start);
}

TEST_F(RendererNetwork, SubscribersGetTheAnswerThenEveryEventInOrder)
{
    startRenderer();
    tavrin::test::RequestListener avListener;
    tavrin::test::RequestListener rcListener;
    const auto subscribe = [&](std::string_view service, std::string callback, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"-i", "-X", "SUBSCRIBE", "-H", "CALLBACK: " + callback, "-H", "NT: upnp:event"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(url("/dlna/event/" + std::string(service)));
        return curl(arguments).output;
    };
    const auto soap = [&](std::string_view service, std::string_view action, std::string_view arguments) {
        const std::string body = "<s:Envelope><s:Body><u:" + std::string(action) + ">" + std::string(arguments) + "</u:" +
                                 std::string(action) + "></s:Body></s:Envelope>";
        return curl({"-i", "-H", "SOAPACTION: \"urn:x#" + std::string(action) + "\"", "--data-binary", body,
                     url("/dlna/control/" + std::string(service))}).output;
    };
    const std::string av = subscribe("avtransport", fmt::format("<http://127.0.0.1:{}/evt>", avListener.port()),
                                     {"-H", "TIMEOUT: Second-30"});
    EXPECT_THAT(av, HasSubstr("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(av, HasSubstr(fmt::format("SID: {}-event-1\r\nTIMEOUT: Second-60\r\n", kUdn)));
    const std::string first = avListener.request(0);
    EXPECT_THAT(first, HasSubstr("NOTIFY /evt HTTP/1.1\r\n"));
    EXPECT_EQ(headerValue(first, "SEQ"), "0");
    EXPECT_EQ(headerValue(first, "SID"), fmt::format("{}-event-1", kUdn));
    EXPECT_EQ(headerValue(first, "HOST"), fmt::format("127.0.0.1:{}", avListener.port()));
    EXPECT_THAT(first, HasSubstr("&lt;TransportState val=&quot;STOPPED&quot;/&gt;"));
    const std::string rc = subscribe("renderingcontrol", fmt::format("<http://127.0.0.1:{}/rc?x=1>", rcListener.port()));
    EXPECT_THAT(rc, HasSubstr("TIMEOUT: Second-1800\r\n"));
    EXPECT_EQ(headerValue(rcListener.request(0), "SEQ"), "0");
    EXPECT_THAT(rcListener.request(0), HasSubstr("NOTIFY /rc?x=1 HTTP/1.1\r\n"));

    EXPECT_THAT(soap("renderingcontrol", "SetVolume", "<DesiredVolume>53</DesiredVolume>"), HasSubstr("200 OK"));
    EXPECT_EQ(headerValue(rcListener.request(1), "SEQ"), "1");
    EXPECT_THAT(rcListener.request(1), HasSubstr("val=&quot;53&quot;"));
    EXPECT_THAT(soap("renderingcontrol", "SetMute", "<DesiredMute>true</DesiredMute>"), HasSubstr("200 OK"));
    EXPECT_THAT(rcListener.request(2), HasSubstr("&lt;Mute channel=&quot;Master&quot; val=&quot;1&quot;/&gt;"));
    soap("avtransport", "SetAVTransportURI", "<CurrentURI>http://127.0.0.1:9/a.mp4</CurrentURI>");
    soap("avtransport", "Play", "");
    soap("avtransport", "Seek", "<Unit>REL_TIME</Unit><Target>00:01:30</Target>");
    EXPECT_EQ(headerValue(avListener.request(3), "SEQ"), "3");
    EXPECT_THAT(avListener.request(3), HasSubstr("&lt;RelativeTimePosition val=&quot;00:01:30&quot;/&gt;"));
    renderer->markStopped();
    const std::string stopped = avListener.request(4);
    EXPECT_EQ(headerValue(stopped, "SEQ"), "4");
    EXPECT_THAT(stopped, HasSubstr("&lt;TransportState val=&quot;STOPPED&quot;/&gt;"));
    EXPECT_THAT(stopped, HasSubstr("&lt;RelativeTimePosition val=&quot;00:00:00&quot;/&gt;"));
    EXPECT_EQ(rcListener.count(), 3u);

    // Refusals: another host, https, no brackets, SID with CALLBACK, a refused connection.
    sock::Handle closed = sock::InvalidHandle;
    ASSERT_EQ(sock::listen(sock::Endpoint::loopback(0), 1, closed), 0);
    std::uint16_t closedPort = 0;
    sock::localPort(closed, closedPort);
    sock::close(closed);
    const std::size_t kept = renderer->subscriptionCount();
    struct Refusal {
        std::string callback;
        std::vector<std::string> extra;
        std::string body;
    };
    const std::vector<Refusal> refusals{
        {fmt::format("<http://127.0.0.2:{}/evt>", avListener.port()), {}, "Invalid event subscription"},
        {fmt::format("<http://localhost:{}/evt>", avListener.port()), {}, "Invalid event subscription"},
        {fmt::format("<https://127.0.0.1:{}/evt>", avListener.port()), {}, "Invalid event subscription"},
        {fmt::format("http://127.0.0.1:{}/evt", avListener.port()), {}, "Invalid event subscription"},
        {fmt::format("<http://127.0.0.1:{}/evt>", avListener.port()), {"-H", "SID: x"}, "Invalid event subscription"},
        {fmt::format("<http://127.0.0.1:{}/evt>", closedPort), {}, "Event callback is unreachable"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.callback);
        const std::string answer = subscribe("avtransport", refusal.callback, refusal.extra);
        EXPECT_THAT(answer, HasSubstr("HTTP/1.1 412 Precondition Failed\r\n"));
        EXPECT_THAT(answer, HasSubstr(refusal.body));
    }
    EXPECT_EQ(renderer->subscriptionCount(), kept);

    // Renewal, and unsubscribing on the wrong service's URL keeps the subscription.
    const std::string sid = fmt::format("{}-event-1", kUdn);
    EXPECT_THAT(curl({"-i", "-X", "SUBSCRIBE", "-H", "SID: " + sid, "-H", "TIMEOUT: Second-infinite",
                      url("/dlna/event/avtransport")}).output,
                HasSubstr("TIMEOUT: Second-86400\r\n"));
    EXPECT_THAT(curl({"-i", "-X", "UNSUBSCRIBE", "-H", "SID: " + sid, url("/dlna/event/renderingcontrol")}).output,
                HasSubstr("412 Precondition Failed\r\n"));
    EXPECT_THAT(curl({"-i", "-X", "UNSUBSCRIBE", "-H", "SID: " + sid, url("/dlna/event/avtransport")}).output,
                HasSubstr("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(renderer->subscriptionCount(), kept - 1);

    // At most 16 subscriptions for one address; renewals still pass.
    for (std::size_t i = renderer->subscriptionCount(); i < 16; ++i)
        EXPECT_THAT(subscribe("connectionmanager", fmt::format("<http://127.0.0.1:{}/cm>", rcListener.port())),
                    HasSubstr("200 OK"));
    EXPECT_THAT(subscribe("connectionmanager", fmt::format("<http://127.0.0.1:{}/cm>", rcListener.port())),
                HasSubstr("412 Precondition Failed"));
    EXPECT_EQ(renderer->subscriptionCount(), 16u);
    renderer->stop();
    EXPECT_EQ(renderer->subscriptionCount(), 0u);
}

bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A python3 peer on the group hears the alive round, runs a table of searches and a flood, and
// hears the byebye round of a stop that falls into a search's delay.
TEST_F(RendererNetwork, DiscoveryAnnouncesAnswersSearchesAndSaysGoodbye)
{
    tavrin::test::TempDir folder;
    const auto ready = folder.path() / "ready";
    const auto searched = folder.path() / "searched";
    tavrin::test::ChildResult peer;
    std::thread peerThread([&] {
        peer = runChildProgram({"/usr/bin/env", "python3", TAVRIN_DLNA_TEST_DIR "/ssdp_peer.py", ready.string(),
                                searched.string(), kUdn, std::to_string(kHttpPort)});
    });
    const bool peerReady = waitForFile(ready, 10s);
    if (peerReady) {
        startRenderer();
        EXPECT_TRUE(waitForFile(searched, 60s)) << "the peer's searches within 60 s";
        const auto stopping = std::chrono::steady_clock::now();
        renderer->stop();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s) << "stop during a search delay";
    }
    peerThread.join();
    ASSERT_TRUE(peerReady) << "the python3 peer listening within 10 s: " << peer.output;
    EXPECT_EQ(peer.exitCode, 0) << peer.output;
    std::cout << peer.output;
    const std::string text = log.logText();
    EXPECT_THAT(text, HasSubstr("dlna ssdp notify state=alive interfaces=1"));
    EXPECT_THAT(text, HasSubstr("dlna ssdp notify state=byebye interfaces=1"));
    EXPECT_THAT(text, HasSubstr("dlna ssdp search=1 st=ssdp:all responses_sent"));
    EXPECT_THAT(text, HasSubstr("st=UPNP:ROOTDEVICE responses_sent"));
    EXPECT_THAT(text, Not(HasSubstr("st=ssdp:all responses_sent\ndlna ssdp search=2 st=ssdp:all")));
}

TEST_F(RendererNetwork, ATakenPortFailsAtBindLeavingNoThreadAndAStartAfterAStopWorks)
{
    sock::Handle squatter = sock::InvalidHandle;
    ASSERT_EQ(sock::listen(sock::Endpoint::anyIpv4(kHttpPort), 4, squatter), 0);
    // The process layer starts its own helper thread with the first child; start it before counting.
    ASSERT_EQ(runChildProgram({"/bin/true"}).exitCode, 0);
    const std::size_t threadsBefore = threadCount();
    auto taken = DlnaRenderer::create();
    EXPECT_FALSE(taken->start(kName, kUdn, kHttpPort, kSsdpPort, log.logOnly()));
    EXPECT_THAT(log.logText(), HasSubstr("dlna startup failed stage=http_bind_or_listen port=8090 winsock=10048"));
    EXPECT_THAT(log.logText(), HasSubstr("dlna summary http_requests=0"));
    EXPECT_EQ(threadCount(), threadsBefore);
    sock::close(squatter);

    startRenderer();
    EXPECT_THAT(log.logText(), HasSubstr("dlna multicast joined interface_index=1"));
    EXPECT_THAT(log.logText(), HasSubstr("dlna renderer ready name_bytes=16 uuid_bytes=41 http_port=8090 ssdp_port=1900"));
    ASSERT_EQ(curl({"-o", "/dev/null", url("/dlna/device.xml")}).exitCode, 0);
    renderer->stop();
    ASSERT_TRUE(renderer->start(kName, kUdn, kHttpPort, kSsdpPort, log.logOnly()));
    const auto again = curl({"-o", "/dev/null", "-w", "%{http_code}", url("/dlna/device.xml")});
    EXPECT_EQ(again.output, "200");
    DlnaRenderer::destroy(std::move(renderer));
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST_F(RendererNetwork, StopEndsStalledConnectionsPromptly)
{
    RendererOptions options;
    options.maxConnectionsPerAddress = 32;
    const std::size_t threadsBefore = threadCount();
    startRenderer(options);
    std::vector<sock::Handle> clients;
    for (int i = 0; i < 32; ++i) {
        sock::Handle client = sock::InvalidHandle;
        ASSERT_EQ(sock::open(sock::Endpoint::loopback(kHttpPort), client), 0);
        ASSERT_EQ(sock::connectStart(client, sock::Endpoint::loopback(kHttpPort)), 0);
        sock::send(client, "GET / HTTP/1.1\r\n", 16);
        clients.push_back(client);
    }
    // Until every connection has a worker reading it.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    // The accept, discovery and event threads and 32 workers.
    while (threadCount() < threadsBefore + 35 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(threadCount(), threadsBefore + 35) << "waited for the renderer's three threads and 32 workers";
    const auto started = std::chrono::steady_clock::now();
    renderer->stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // Every wait is at most 100 ms long, so the stop is seen within one; a second is a wide margin
    // for a loaded machine (the figure itself is printed).
    EXPECT_LT(took, 1000ms);
    std::printf("stop with 32 stalled connections: %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_EQ(renderer->counters().parseFailures.load(), 32u);
    for (const auto client : clients)
        sock::close(client);
}

TEST_F(RendererNetwork, ThirtyTwoClientsWhileStopRuns)
{
    RendererOptions options;
    options.maxConnectionsPerAddress = 32;
    startRenderer(options);
    std::atomic<bool> finished{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 32; ++i) {
        clients.emplace_back([&] {
            // Requests until the listener is gone; every step is bounded by the socket time-outs.
            while (!finished.load()) {
                sock::Handle client = sock::InvalidHandle;
                if (sock::open(sock::Endpoint::loopback(kHttpPort), client) != 0)
                    return;
                sock::setSendTimeout(client, 2000);
                sock::setReceiveTimeout(client, 2000);
                if (sock::connectStart(client, sock::Endpoint::loopback(kHttpPort)) != 0) {
                    sock::close(client);
                    return;
                }
                const std::string_view get = "GET /dlna/avtransport.xml HTTP/1.1\r\n\r\n";
                sock::send(client, get.data(), get.size());
                char buffer[512];
                if (sock::receive(client, buffer, sizeof buffer).bytes > 0)
                    answered.fetch_add(1);
                sock::close(client);
            }
        });
    }
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (answered.load() < 64 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(answered.load(), 64) << "waited for the clients to be served";
    renderer->stop();
    finished = true;
    for (auto& client : clients)
        client.join();
    const auto& counters = renderer->counters();
    EXPECT_EQ(counters.httpRequests.load(), counters.responses.load() + counters.parseFailures.load());
}

std::string soapRequest(std::string_view service, std::string_view action, std::string_view arguments)
{
    const std::string body = fmt::format("<s:Envelope><s:Body><u:{0}><InstanceID>0</InstanceID>{1}</u:{0}></s:Body></s:Envelope>",
                                         action, arguments);
    return fmt::format("POST /dlna/control/{} HTTP/1.1\r\nSOAPACTION: \"urn:x#{}\"\r\nContent-Length: {}\r\n\r\n{}", service,
                       action, body.size(), body);
}

// A new subscriber's initial event waits until it has read its answer (its SID): the renderer
// sends it once the SUBSCRIBE connection is closed, or when the grace is over for a subscriber
// that keeps the connection open.
TEST_F(RendererNetwork, TheInitialEventFollowsTheSubscribersCloseOrTheGrace)
{
    tavrin::test::RequestListener listener;
    const std::string subscribe = fmt::format(
        "SUBSCRIBE /dlna/event/avtransport HTTP/1.1\r\nCALLBACK: <http://127.0.0.1:{}/evt>\r\nNT: upnp:event\r\n\r\n",
        listener.port());
    // Sends the SUBSCRIBE and reads the answer to its end; the connection stays open.
    const auto subscribeAndRead = [&](sock::Handle& client) {
        EXPECT_EQ(sock::open(sock::Endpoint::loopback(kHttpPort), client), 0);
        sock::setReceiveTimeout(client, 5000);
        EXPECT_EQ(sock::connectStart(client, sock::Endpoint::loopback(kHttpPort)), 0);
        sock::send(client, subscribe.data(), subscribe.size());
        std::string answer;
        char buffer[1024];
        for (long got = 0; (got = sock::receive(client, buffer, sizeof buffer).bytes) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
        return answer;
    };

    // Closed at once: the event comes although the grace is a minute.
    RendererOptions patient;
    patient.subscriberReadGrace = 60s;
    startRenderer(patient);
    sock::Handle client = sock::InvalidHandle;
    EXPECT_THAT(subscribeAndRead(client), HasSubstr("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(listener.count(), 0u) << "no event before the subscriber is done with its answer";
    sock::close(client);
    EXPECT_EQ(headerValue(listener.request(0), "SEQ"), "0") << "waited for the initial event after the close";
    renderer->stop();

    // Kept open: the event comes when the grace is over, not before.
    RendererOptions brief;
    brief.subscriberReadGrace = 300ms;
    startRenderer(brief);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_THAT(subscribeAndRead(client), HasSubstr("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(headerValue(listener.request(1), "SEQ"), "0") << "waited for the initial event after the grace";
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms);
    sock::close(client);
    renderer->stop();
}

// The cap on all subscriptions (128 on the network, 3 here) refuses new ones and lets renewals pass.
TEST_F(RendererNetwork, SubscriptionsBeyondTheCapInAllAreRefusedRenewalsPass)
{
    RendererOptions options;
    options.maxSubscriptions = 3;
    startRenderer(options);
    tavrin::test::RequestListener listener;
    const auto subscribe = [&](std::string_view service) {
        return tavrin::test::requestOnce(
            kHttpPort, fmt::format("SUBSCRIBE /dlna/event/{} HTTP/1.1\r\nCALLBACK: <http://127.0.0.1:{}/e>\r\n"
                                   "NT: upnp:event\r\n\r\n",
                                   service, listener.port()));
    };
    std::string sid;
    for (const char* service : {"avtransport", "renderingcontrol", "connectionmanager"}) {
        const std::string answer = subscribe(service);
        EXPECT_THAT(answer, HasSubstr("HTTP/1.1 200 OK\r\n")) << service;
        sid = headerValue(answer, "SID");
    }
    const std::string refused = subscribe("avtransport");
    EXPECT_THAT(refused, HasSubstr("HTTP/1.1 412 Precondition Failed\r\n"));
    EXPECT_THAT(refused, HasSubstr("Invalid event subscription"));
    EXPECT_THAT(tavrin::test::requestOnce(kHttpPort, fmt::format("SUBSCRIBE /dlna/event/connectionmanager HTTP/1.1\r\n"
                                                                 "SID: {}\r\nTIMEOUT: Second-120\r\n\r\n",
                                                                 sid)),
                HasSubstr("TIMEOUT: Second-120\r\n"));
    EXPECT_EQ(renderer->subscriptionCount(), 3u);
    renderer->stop();
}

// Control actions from four controllers, two subscribers that subscribe, renew and leave, and the
// core stopping the media, all at once and while the renderer stops (run under ThreadSanitizer
// too): every request is answered or refused whole, and nothing is left once the stop returns.
TEST_F(RendererNetwork, ActionsSubscriptionsAStopOfTheMediaAndTheStopAtOnce)
{
    RendererOptions options;
    options.maxConnectionsPerAddress = 32;
    startRenderer(options);
    tavrin::test::RequestListener listener;
    std::atomic<bool> finished{false};
    std::atomic<int> answered{0};
    std::atomic<int> subscribed{0};
    std::atomic<int> marked{0};
    std::vector<std::thread> threads;
    const std::vector<std::string> actions{
        soapRequest("avtransport", "SetAVTransportURI", "<CurrentURI>http://127.0.0.1:9/a.mp4</CurrentURI>"),
        soapRequest("avtransport", "Play", "<Speed>1</Speed>"),
        soapRequest("avtransport", "Seek", "<Unit>REL_TIME</Unit><Target>00:00:42</Target>"),
        soapRequest("avtransport", "Pause", ""),
        soapRequest("renderingcontrol", "SetVolume", "<Channel>Master</Channel><DesiredVolume>53</DesiredVolume>"),
        soapRequest("renderingcontrol", "SetMute", "<Channel>Master</Channel><DesiredMute>1</DesiredMute>"),
        soapRequest("avtransport", "GetPositionInfo", ""),
        soapRequest("avtransport", "Stop", ""),
    };
    for (int controller = 0; controller < 4; ++controller) {
        threads.emplace_back([&, controller] {
            for (std::size_t i = static_cast<std::size_t>(controller); !finished.load(); ++i) {
                const std::string answer = tavrin::test::requestOnce(kHttpPort, actions[i % actions.size()], 2s);
                if (answer.starts_with("HTTP/1.1 200 OK"))
                    answered.fetch_add(1);
            }
        });
    }
    for (const char* service : {"avtransport", "renderingcontrol"}) {
        threads.emplace_back([&, service] {
            const std::string subscribe = fmt::format(
                "SUBSCRIBE /dlna/event/{} HTTP/1.1\r\nCALLBACK: <http://127.0.0.1:{}/evt>\r\nNT: upnp:event\r\n"
                "TIMEOUT: Second-300\r\n\r\n",
                service, listener.port());
            while (!finished.load()) {
                const std::string answer = tavrin::test::requestOnce(kHttpPort, subscribe, 2s);
                const std::string sid = headerValue(answer, "SID");
                if (sid == "<missing>")
                    continue;
                subscribed.fetch_add(1);
                tavrin::test::requestOnce(
                    kHttpPort, fmt::format("SUBSCRIBE /dlna/event/{} HTTP/1.1\r\nSID: {}\r\nTIMEOUT: Second-60\r\n\r\n", service, sid),
                    2s);
                tavrin::test::requestOnce(
                    kHttpPort, fmt::format("UNSUBSCRIBE /dlna/event/{} HTTP/1.1\r\nSID: {}\r\n\r\n", service, sid), 2s);
            }
        });
    }
    threads.emplace_back([&] {
        while (!finished.load()) {
            renderer->markStopped();
            marked.fetch_add(1);
            std::this_thread::sleep_for(2ms);
        }
    });
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while ((answered.load() < 200 || subscribed.load() < 20) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(answered.load(), 200) << "waited for the controllers' actions to be answered";
    EXPECT_GE(subscribed.load(), 20) << "waited for the subscribers to come and go";
    renderer->stop();
    EXPECT_EQ(renderer->subscriptionCount(), 0u);
    finished = true;
    for (auto& thread : threads)
        thread.join();
    const auto& counters = renderer->counters();
    EXPECT_EQ(counters.httpRequests.load(), counters.responses.load() + counters.parseFailures.load());
    EXPECT_GT(listener.count(), 0u);
    std::printf("at once: %d actions answered, %d subscriptions, %d stops of the media, %zu events\n", answered.load(),
                subscribed.load(), marked.load(), listener.count());
}

// A second namespace joined by a veth link holds a peer: the renderer finds the link's address,
// joins the discovery group there and on loopback, announces itself on each interface with that
// interface's own address, says goodbye on each, and curl fetches the description across.
TEST_F(RendererNetwork, APeerInASecondNamespaceOverVeth)
{
    tavrin::test::VethPeerNamespace peer("dlna", "veth-host", "10.54.0.1", "veth-peer", "10.54.0.2");
    ASSERT_TRUE(peer.ready()) << "could not link a second namespace: " << peer.failure();
    tavrin::test::TempDir folder;
    const auto listen = [&](const std::string& side, std::vector<std::string> addresses) {
        std::vector<std::string> argv{"/usr/bin/env", "python3", TAVRIN_DLNA_TEST_DIR "/interface_listener.py",
                                      (folder.path() / (side + ".ready")).string(),
                                      (folder.path() / (side + ".alive")).string(), kUdn, std::to_string(kHttpPort)};
        argv.insert(argv.end(), addresses.begin(), addresses.end());
        return argv;
    };
    tavrin::test::ChildResult here;
    tavrin::test::ChildResult there;
    std::thread hereThread([&] { here = runChildProgram(listen("here", {"10.54.0.1", "127.0.0.1"}), 60s); });
    std::thread thereThread([&] { there = peer.run(listen("there", {"10.54.0.2=10.54.0.1"}), 60s); });
    const bool listening = waitForFile(folder.path() / "here.ready", 10s) && waitForFile(folder.path() / "there.ready", 10s);
    if (listening) {
        startRenderer();
        EXPECT_TRUE(waitForFile(folder.path() / "here.alive", 10s) && waitForFile(folder.path() / "there.alive", 10s))
            << "waited for six alive messages on every interface";
        EXPECT_EQ(renderer->interfaces(), (std::vector<std::string>{"10.54.0.1", "127.0.0.1"}));
        const auto fetched = peer.run({"/usr/bin/curl", "-sS", "--max-time", "10", "-o", "/dev/null", "-w",
                                       "%{http_code}", "http://10.54.0.1:8090/dlna/device.xml"});
        EXPECT_EQ(fetched.output, "200");
        renderer->stop();
    }
    hereThread.join();
    thereThread.join();
    ASSERT_TRUE(listening) << "the listeners within 10 s:\n" << here.output << there.output;
    EXPECT_EQ(here.exitCode, 0) << here.output;
    EXPECT_EQ(there.exitCode, 0) << there.output;
    std::cout << here.output << there.output;
    EXPECT_THAT(log.logText(), HasSubstr("dlna multicast joined interface_index=1\n"));
    EXPECT_THAT(log.logText(), HasSubstr("dlna multicast joined interface_index=2\n"));
    EXPECT_THAT(log.logText(), HasSubstr("dlna ssdp notify state=alive interfaces=2"));
    EXPECT_THAT(log.logText(), HasSubstr("dlna ssdp notify state=byebye interfaces=2"));
}

} // namespace

int main(int argc, char** argv)
{
    tavrin::test::enterPrivateLoopbackNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
