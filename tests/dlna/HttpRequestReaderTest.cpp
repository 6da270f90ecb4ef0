// The HTTP reader's bounds and framing over a loopback connection: what a request may look like,
// and every way it is refused without an answer.
#include "HttpRequestReader.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace wireless_host::dlna;
namespace sock = platform::socket;

// A connected loopback pair on an ephemeral port: the client blocks, the server side does not.
struct LoopbackPair {
    LoopbackPair()
    {
        sock::Handle listener = sock::InvalidHandle;
        EXPECT_EQ(sock::listen(sock::Endpoint::loopback(0), 4, listener), 0);
        std::uint16_t port = 0;
        sock::localPort(listener, port);
        EXPECT_EQ(sock::open(sock::Endpoint::loopback(port), client), 0);
        EXPECT_EQ(sock::connectStart(client, sock::Endpoint::loopback(port)), 0);
        EXPECT_EQ(sock::accept(listener, server), 0);
        sock::close(listener);
        EXPECT_EQ(sock::setBlocking(server, false), 0);
    }
    ~LoopbackPair()
    {
        sock::close(client);
        sock::close(server);
    }
    void send(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            const auto sent = sock::send(client, bytes.data(), bytes.size());
            ASSERT_GT(sent.bytes, 0) << "send to the reader failed, error " << sent.error;
            bytes.remove_prefix(static_cast<std::size_t>(sent.bytes));
        }
    }
    std::string receiveSome(int timeoutMs) const
    {
        sock::setReceiveTimeout(client, timeoutMs);
        char buffer[256];
        const auto got = sock::receive(client, buffer, sizeof buffer);
        return got.bytes > 0 ? std::string(buffer, static_cast<std::size_t>(got.bytes)) : std::string();
    }
    sock::Handle client = sock::InvalidHandle;
    sock::Handle server = sock::InvalidHandle;
};

RendererOptions quick()
{
    RendererOptions options;
    options.requestTimeout = 1500ms;
    options.sendTimeout = 1500ms;
    return options;
}

std::optional<HttpRequest> readAll(std::string_view bytes, bool closeAfter = true)
{
    LoopbackPair pair;
    pair.send(bytes);
    if (closeAfter)
        sock::shutdownSend(pair.client);
    std::atomic<bool> stopping{false};
    return readHttpRequest(pair.server, stopping, quick());
}

TEST(HttpRequestReader, FramingTable)
{
    const std::string big(1048576, 'b');
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> body; // none: refused
    } cases[] = {
        {"plain GET", "GET /dlna/device.xml HTTP/1.1\r\nHost: x\r\n\r\n", ""},
        {"content length", "POST /p HTTP/1.1\r\nContent-Length: 4\r\n\r\nWikiEXTRA", "Wiki"},
        {"limit body", "POST /p HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + big, big},
        {"over limit", "POST /p HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", std::nullopt},
        {"same length twice", "POST /p HTTP/1.1\r\nContent-Length: 10\r\ncontent-length: 10\r\n\r\n0123456789",
         "0123456789"},
        {"two lengths", "POST /p HTTP/1.1\r\nContent-Length: 10\r\nContent-Length: 11\r\n\r\n0123456789x", std::nullopt},
        {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", std::nullopt},
        {"signed length", "POST /p HTTP/1.1\r\nContent-Length: +4\r\n\r\nWiki", std::nullopt},
        {"empty length", "POST /p HTTP/1.1\r\nContent-Length:\r\n\r\n", std::nullopt},
        {"empty name", "GET / HTTP/1.1\r\n: v\r\n\r\n", std::nullopt},
        {"line without colon skipped", "GET / HTTP/1.1\r\nnonsense\r\n\r\n", ""},
        {"gzip", "POST /p HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", std::nullopt},
        {"chunked mixed case", "POST /p HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n", "Wiki"},
        {"chunked and length", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n4\r\nWiki\r\n0\r\n\r\n",
         std::nullopt},
        {"chunk extension", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4;x=1\r\nWiki\r\n0\r\n\r\n", "Wiki"},
        {"two chunks and trailer",
         "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nWi\r\na\r\nkipedia!!!\r\n0\r\nT: 1\r\n\r\n",
         "Wikipedia!!!"},
        {"chunk without CRLF", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWikiXX0\r\n\r\n", std::nullopt},
        {"bad chunk size", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", std::nullopt},
        {"chunk over limit", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n", std::nullopt},
        {"chunk size overflow", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n", std::nullopt},
        {"one space only", "GET /x\r\n\r\n", std::nullopt},
        {"closed before the body", "POST /p HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", std::nullopt},
        {"closed in the headers", "GET / HTTP/1.1\r\nHost: x\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = readAll(c.bytes);
        ASSERT_EQ(request.has_value(), c.body.has_value());
        if (request) {
            EXPECT_EQ(request->body, *c.body);
        }
    }
}

TEST(HttpRequestReader, KeepsMethodTargetAndTrimmedLowerCasedHeaders)
{
    const auto request = readAll("get /dlna/device.xml?x=1 HTTP/1.0\r\n  X-Thing :  v a  \r\nHOST: h\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "get");
    EXPECT_EQ(request->target, "/dlna/device.xml?x=1");
    const std::map<std::string, std::string> expected{{"host", "h"}, {"x-thing", "v a"}};
    EXPECT_EQ(request->headers, expected);
}

TEST(HttpRequestReader, RefusesAHeaderBlockOf64KiB)
{
    const std::string block = "GET / HTTP/1.1\r\nX: " + std::string(65536, 'a');
    EXPECT_FALSE(readAll(block, false));
}

TEST(HttpRequestReader, ReadsHeadersInPiecesAndDropsAStalledRequest)
{
    LoopbackPair pair;
    std::atomic<bool> stopping{false};
    auto reading = std::async(std::launch::async, [&] { return readHttpRequest(pair.server, stopping, quick()); });
    for (const char* piece : {"GE", "T / HT", "TP/1.1\r\nHo", "st: x\r", "\n\r\n"}) {
        pair.send(piece);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready) << "waited for the reader of a request sent in pieces";
    EXPECT_TRUE(reading.get());

    LoopbackPair stalled;
    stalled.send("GET / HTTP/1.1\r\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(readHttpRequest(stalled.server, stopping, quick()));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1400ms);
}

TEST(HttpRequestReader, AStopEndsAWaitingRead)
{
    LoopbackPair pair;
    std::atomic<bool> stopping{false};
    auto reading = std::async(std::launch::async, [&] { return readHttpRequest(pair.server, stopping, quick()); });
    std::this_thread::sleep_for(50ms);
    stopping = true;
    ASSERT_EQ(reading.wait_for(1s), std::future_status::ready) << "waited for the reader to see the stop";
    EXPECT_FALSE(reading.get());
}

TEST(HttpRequestReader, ExpectContinueIsAnsweredBeforeTheBody)
{
    const struct {
        const char* head;
        bool continues;
    } cases[] = {
        {"POST /p HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 4\r\n\r\n", true},
        {"POST /p HTTP/1.1\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n", true},
        {"POST /p HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        LoopbackPair pair;
        std::atomic<bool> stopping{false};
        auto reading = std::async(std::launch::async, [&] { return readHttpRequest(pair.server, stopping, quick()); });
        pair.send(c.head);
        const std::string answer = pair.receiveSome(c.continues ? 2000 : 300);
        EXPECT_EQ(answer, c.continues ? "HTTP/1.1 100 Continue\r\n\r\n" : "");
        if (c.continues)
            pair.send(std::string_view(c.head).find("chunked") != std::string_view::npos ? "4\r\nWiki\r\n0\r\n\r\n" : "Wiki");
        ASSERT_EQ(reading.wait_for(5s), std::future_status::ready) << "waited for the body after 100 Continue";
        const auto request = reading.get();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->body, c.continues ? "Wiki" : "");
    }
}

TEST(HttpRequestReader, ResponseFormat)
{
    EXPECT_EQ(formatHttpResponse(404, "Not Found", "text/plain", "Not Found"),
              "HTTP/1.1 404 Not Found\r\nServer: Windows/10.0 UPnP/1.0 Tavrin/1.0\r\nContent-Type: text/plain\r\n"
              "Content-Length: 9\r\nConnection: close\r\n\r\nNot Found");
    EXPECT_EQ(formatHttpResponse(200, "OK", "t", "", "EXT:\r\n"),
              "HTTP/1.1 200 OK\r\nServer: Windows/10.0 UPnP/1.0 Tavrin/1.0\r\nContent-Type: t\r\n"
              "Content-Length: 0\r\nConnection: close\r\nEXT:\r\n\r\n");
}

} // namespace
