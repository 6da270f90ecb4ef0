#include "platform/environment.h"
#include "transport/SocketClient.h"
#include "transport/SocketError.h"
#include "transport/UsbmuxEndpoint.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <thread>

namespace {
namespace sock = platform::socket;
using transport::SocketError;

// A loopback listener on a free port; connections wait in its backlog until accepted.
struct Listener {
    sock::Handle handle = sock::InvalidHandle;
    std::uint16_t port = 0;

    explicit Listener(int backlog = 8)
    {
        EXPECT_EQ(sock::listen(sock::Endpoint::loopback(0), backlog, handle), 0);
        EXPECT_EQ(sock::localPort(handle, port), 0);
    }
    ~Listener() { sock::close(handle); }

    transport::LoopbackSocket accept() const
    {
        sock::Handle connection = sock::InvalidHandle;
        EXPECT_EQ(sock::accept(handle, connection), 0);
        return transport::LoopbackSocket(connection);
    }
};

std::uint16_t unusedPort()
{
    const Listener listener;
    return listener.port; // closed on return: nothing listens there any more
}

template <typename Body>
SocketError socketErrorOf(Body body)
{
    try {
        body();
    } catch (const SocketError& error) {
        return error;
    }
    ADD_FAILURE() << "no SocketError";
    return SocketError("none", 0);
}

auto elapsedSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::steady_clock::now() - start;
}

TEST(SocketError, NamesOperationAndWinsockCode)
{
    const SocketError error("connect timeout", 10060);
    EXPECT_STREQ(error.what(), "connect timeout failed (Winsock 10060)");
    EXPECT_EQ(error.operation(), "connect timeout");
    EXPECT_EQ(error.code(), 10060);
}

TEST(ConnectLoopback, RejectsTimeoutBelowOne)
{
    const SocketError error = socketErrorOf([] { transport::connectLoopback(27015, 0); });
    EXPECT_STREQ(error.what(), "connect timeout must be positive failed (Winsock 10022)");
}

TEST(ConnectLoopback, RefusedPortIsConnectError)
{
    const std::uint16_t port = unusedPort();
    const SocketError error = socketErrorOf([&] { transport::connectLoopback(port, 250); });
    EXPECT_EQ(error.operation(), "connect");
    EXPECT_EQ(error.code(), 10061);
}

TEST(ConnectLoopback, ListenerThatNeverAcceptsTimesOut)
{
    // A full backlog makes the kernel drop further handshakes, so the connect stays pending.
    const Listener listener(0);
    std::vector<transport::LoopbackSocket> queued;
    SocketError error("none", 0);
    const auto start = std::chrono::steady_clock::now();
    for (int attempt = 0; attempt < 8 && error.operation() == "none"; ++attempt) {
        try {
            queued.push_back(transport::connectLoopback(listener.port, 100));
        } catch (const SocketError& failed) {
            error = failed;
        }
    }
    EXPECT_EQ(error.operation(), "connect timeout");
    EXPECT_EQ(error.code(), 10060);
    EXPECT_LT(elapsedSince(start), std::chrono::seconds(2));
}

TEST(ProbeLoopbackPort, TrueOnlyWhereSomethingListens)
{
    const Listener listener;
    EXPECT_TRUE(transport::probeLoopbackPort(listener.port, 250));
    EXPECT_FALSE(transport::probeLoopbackPort(unusedPort(), 250));
    EXPECT_FALSE(transport::probeLoopbackPort(listener.port, 0));
}

TEST(ProbeEndpoint, UnixSocketPathWithNothingBehindIsFalse)
{
    EXPECT_FALSE(transport::probeEndpoint(sock::Endpoint::unixPath("/nonexistent/usbmuxd"), 250));
    EXPECT_FALSE(transport::probeEndpoint(sock::Endpoint(), 250));
}

TEST(ReceiveExact, CountZeroReadsNothing)
{
    const Listener listener;
    const transport::LoopbackSocket client = transport::connectLoopback(listener.port, 250);
    EXPECT_EQ(transport::receiveExact(client, 0), "");
}

TEST(ReceiveExact, PeerCloseIsReceiveClosed)
{
    const Listener listener;
    const transport::LoopbackSocket client = transport::connectLoopback(listener.port, 250);
    {
        transport::LoopbackSocket server = listener.accept();
        transport::sendAll(server, "abc");
    }
    const SocketError error = socketErrorOf([&] { transport::receiveExact(client, 4); });
    EXPECT_STREQ(error.what(), "receive closed failed (Winsock 10054)");
}

TEST(ReceiveExact, SilentPeerIsRecvTimeout)
{
    const Listener listener;
    const transport::LoopbackSocket client = transport::connectLoopback(listener.port, 60);
    const transport::LoopbackSocket server = listener.accept();
    const SocketError error = socketErrorOf([&] { transport::receiveExact(client, 1); });
    EXPECT_STREQ(error.what(), "recv failed (Winsock 10060)");
}

TEST(SendAll, MovesBuffersLargerThanOneCallInOrder)
{
    const Listener listener;
    const transport::LoopbackSocket client = transport::connectLoopback(listener.port, 2000);
    const transport::LoopbackSocket server = listener.accept();
    transport::setSocketTimeouts(server, 2000);
    std::string payload(3 * transport::MaxBytesPerCall + 17, '\0');
    for (std::size_t index = 0; index < payload.size(); ++index)
        payload[index] = static_cast<char>(index * 131 % 251);
    std::string received;
    std::thread reader([&] { received = transport::receiveExact(server, payload.size()); });
    transport::sendAll(client, payload);
    reader.join();
    EXPECT_EQ(received, payload);
}

TEST(SendAll, PeerGoneIsSendError)
{
    const Listener listener;
    const transport::LoopbackSocket client = transport::connectLoopback(listener.port, 250);
    {
        transport::LoopbackSocket server = listener.accept();
        sock::setResetOnClose(server.handle());
    }
    const SocketError error = socketErrorOf([&] {
        for (int round = 0; round < 64; ++round)
            transport::sendAll(client, std::string(65536, 'x'));
    });
    EXPECT_EQ(error.operation(), "send");
    EXPECT_EQ(error.code(), 10054);
}

TEST(CloseGracefully, TrueWhenPeerClosesAfterOurShutdown)
{
    const Listener listener;
    const transport::LoopbackSocket client = transport::connectLoopback(listener.port, 250);
    std::thread peer([server = listener.accept()]() mutable {
        char byte = 0;
        sock::receive(server.handle(), &byte, 1); // our shutdown arrives as end of stream
        server.close();
    });
    EXPECT_TRUE(transport::closeGracefully(client, 500));
    peer.join();
}

TEST(CloseGracefully, FalseWhenPeerStaysOpenUntilTheTimeout)
{
    const Listener listener;
    const transport::LoopbackSocket client = transport::connectLoopback(listener.port, 250);
    const transport::LoopbackSocket server = listener.accept();
    transport::sendAll(server, std::string(2000, 'x')); // discarded, does not count as a close
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport::closeGracefully(client, 150));
    EXPECT_GE(elapsedSince(start), std::chrono::milliseconds(140));
    EXPECT_LT(elapsedSince(start), std::chrono::milliseconds(1000));
}

TEST(CloseGracefully, EmptySocketAndNonPositiveTimeout)
{
    EXPECT_TRUE(transport::closeGracefully(transport::LoopbackSocket(), 500));
    const Listener listener;
    const transport::LoopbackSocket client = transport::connectLoopback(listener.port, 250);
    EXPECT_FALSE(transport::closeGracefully(client, 0));
}

TEST(LoopbackSocket, MovingTransfersOwnership)
{
    const Listener listener;
    transport::LoopbackSocket first = transport::connectLoopback(listener.port, 250);
    const sock::Handle handle = first.handle();
    transport::LoopbackSocket second = std::move(first);
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.handle(), handle);
    second.close();
    second.close();
    EXPECT_FALSE(second.valid());
}

struct AddressCase {
    const char* text;
    sock::Endpoint::Kind kind;
    const char* described;
};

void PrintTo(const AddressCase& value, std::ostream* out)
{
    *out << value.text;
}

class UsbmuxdSocketAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(UsbmuxdSocketAddress, ParsesLikeLibusbmuxd)
{
    const sock::Endpoint endpoint = transport::parseUsbmuxdSocketAddress(GetParam().text);
    EXPECT_EQ(endpoint.kind, GetParam().kind);
    EXPECT_EQ(endpoint.describe(), GetParam().described);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UsbmuxdSocketAddress,
    ::testing::Values(AddressCase{"UNIX:/run/usbmuxd", sock::Endpoint::Kind::Unix, "UNIX:/run/usbmuxd"},
                      AddressCase{"127.0.0.1:27015", sock::Endpoint::Kind::Tcp4, "127.0.0.1:27015"},
                      AddressCase{"localhost:5000", sock::Endpoint::Kind::Tcp4, "127.0.0.1:5000"},
                      AddressCase{"UNIX:", sock::Endpoint::Kind::Invalid, "invalid"},
                      AddressCase{"127.0.0.1", sock::Endpoint::Kind::Invalid, "invalid"},
                      AddressCase{"127.0.0.1:0", sock::Endpoint::Kind::Invalid, "invalid"},
                      AddressCase{"127.0.0.1:70000", sock::Endpoint::Kind::Invalid, "invalid"},
                      AddressCase{"1.2.3:80", sock::Endpoint::Kind::Invalid, "invalid"},
                      AddressCase{"256.0.0.1:80", sock::Endpoint::Kind::Invalid, "invalid"},
                      AddressCase{"example:80", sock::Endpoint::Kind::Invalid, "invalid"}));

TEST(UsbmuxEndpoint, StandardPortIsUsbmuxdSocketAndOthersAreLoopbackTcp)
{
    platform::env::unset(transport::UsbmuxdSocketAddressVariable);
    EXPECT_EQ(transport::usbmuxEndpoint(27015).describe(), "UNIX:/var/run/usbmuxd");
    platform::env::set(transport::UsbmuxdSocketAddressVariable, "127.0.0.1:1234");
    EXPECT_EQ(transport::usbmuxEndpoint(27015).describe(), "127.0.0.1:1234");
    EXPECT_EQ(transport::usbmuxEndpoint(37015).describe(), "127.0.0.1:37015");
    platform::env::unset(transport::UsbmuxdSocketAddressVariable);
}

} // namespace
