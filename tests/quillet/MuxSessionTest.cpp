// usbmux over USB against the simulated phone's mux side: handshake, connections, windows,
// the phone's faults, checkpoints and resuming on a second transport.
#include "MuxBed.h"

#include "sim/usbmux_phone/MuxPortService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quillet::Bytes;
using quillet::ConnectionRefused;
using quillet::MuxError;
using tavrin::test::kEchoPort;
using tavrin::test::MuxBed;

Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 5);
    return bytes;
}

// Reads until `size` bytes came or the connection closed, each read bounded.
Bytes receiveAll(quillet::MuxConnection& connection, std::size_t size)
{
    Bytes all;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (all.size() < size && std::chrono::steady_clock::now() < deadline) {
        const Bytes piece = connection.recv(65536, 200ms);
        if (piece.empty() && connection.closed())
            break;
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::uint8_t tcpFlags(const Bytes& packet, std::size_t header) { return packet[header + 13]; }
std::uint32_t tcpAck(const Bytes& packet, std::size_t header) { return quillet::readBigEndian32(packet.data() + header + 8); }

TEST(MuxHandshake, VersionOnePhoneGetsNoSetupAndOnlyShortHeaders)
{
    MuxBed bed(1);
    auto& transport = bed.started();
    EXPECT_EQ(transport.mux()->version(), 1);
    auto connection = transport.mux()->connect(kEchoPort);
    const Bytes data = pattern(1000);
    connection->send(data);
    EXPECT_EQ(receiveAll(*connection, data.size()), data);
    const auto counters = bed.phone.counters();
    EXPECT_EQ(counters.setupPackets, 0U);
    EXPECT_EQ(counters.wrongHeaders, 0U);
}

TEST(MuxHandshake, VersionTwoPhoneGetsSetupWithFreshCounters)
{
    MuxBed bed(2);
    auto& transport = bed.started();
    EXPECT_EQ(transport.mux()->version(), 2);
    ASSERT_TRUE(eventually([&] { return bed.phone.counters().setupPackets == 1; })) << "waiting for SETUP";
    auto counters = bed.phone.counters();
    EXPECT_EQ(counters.setupTxSeq, 0);
    EXPECT_EQ(counters.setupRxSeq, 0xFFFF);
    auto connection = transport.mux()->connect(kEchoPort);
    counters = bed.phone.counters();
    EXPECT_GE(counters.lastHostTxSeq, 1);
    EXPECT_EQ(counters.wrongHeaders, 0U);
}

struct HandshakeFault {
    const char* name;
    tavrin::sim::MuxPhoneFaults faults;
};

class MuxHandshakeFault : public ::testing::TestWithParam<HandshakeFault> {};

TEST_P(MuxHandshakeFault, StartFailsWithoutAnAgreedVersion)
{
    MuxBed bed(2);
    bed.phone.setFaults(GetParam().faults);
    bed.transport = bed.makeTransport();
    try {
        bed.transport->start();
        FAIL() << "start succeeded";
    } catch (const MuxError& error) {
        EXPECT_STREQ(error.what(), "device did not answer usbmux VERSION packet");
    }
    EXPECT_THROW(bed.transport->mux()->connect(kEchoPort, 50ms), MuxError);
}

INSTANTIATE_TEST_SUITE_P(Faults, MuxHandshakeFault,
                         ::testing::Values(HandshakeFault{"NoVersion", {.noVersionAnswer = true}},
                                           HandshakeFault{"MajorThree", {.versionMajor = 3}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MuxConnections, EchoCarriesDataBothWaysInWholeSegments)
{
    MuxBed bed;
    auto connection = bed.started().mux()->connect(kEchoPort);
    const Bytes data = pattern(700000);
    std::thread sender([&] { connection->send(data); });
    const Bytes back = receiveAll(*connection, data.size());
    sender.join();
    EXPECT_EQ(back, data);
    EXPECT_EQ(connection->bytes_tx(), data.size());
    EXPECT_EQ(connection->bytes_rx(), data.size());
}

struct ZeroLengthCase {
    std::size_t data;
    std::uint64_t zeroLengthWrites;
};

class MuxZeroLengthWrite : public ::testing::TestWithParam<ZeroLengthCase> {};

TEST_P(MuxZeroLengthWrite, FollowsOnlyPacketsOfWholeMaxPackets)
{
    MuxBed bed;
    auto connection = bed.started().mux()->connect(kEchoPort);
    const auto before = bed.phone.counters().zeroLengthWrites;
    // 16-byte mux header + 20-byte segment header + data.
    connection->send(pattern(GetParam().data));
    receiveAll(*connection, GetParam().data);
    EXPECT_EQ(bed.phone.counters().zeroLengthWrites - before, GetParam().zeroLengthWrites);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MuxZeroLengthWrite,
                         // Two full segments of a long send fall one byte short of a whole packet.
                         ::testing::Values(ZeroLengthCase{476, 1}, ZeroLengthCase{477, 0}, ZeroLengthCase{988, 1},
                                           ZeroLengthCase{2 * (quillet::MAX_SEGMENT_DATA - 1), 0}));

TEST(MuxConnections, HostPortsCountUpAndWrapPastZero)
{
    MuxBed bed;
    auto transport = bed.makeTransport();
    nlohmann::json state = {{"schema", 1}, {"serial", "00008110-001A2C3E0E81801E"}, {"bus", 1}, {"address", 7},
                            {"product", 0x12A8}, {"configuration", 5}, {"version", 2}, {"tx", 0}, {"rx", 0}, {"port", 65534}};
    // The phone knows this session: it answered VERSION once before.
    auto first = bed.makeTransport();
    first->start();
    first->close();
    ASSERT_TRUE(transport->import_checkpoint(state));
    transport->start();
    auto a = transport->mux()->connect(kEchoPort);
    auto b = transport->mux()->connect(kEchoPort);
    auto c = transport->mux()->connect(kEchoPort);
    EXPECT_EQ(a->sport(), 65534);
    EXPECT_EQ(b->sport(), 65535);
    EXPECT_EQ(c->sport(), 1);
    transport->close();
}

TEST(MuxConnections, SegmentForAnUnknownPortIsAnsweredWithRst)
{
    MuxBed bed;
    bed.started();
    const auto before = bed.phone.hostPackets().size();
    bed.phone.sendSegment(9000, 4242, quillet::TH_ACK, {1, 2, 3});
    ASSERT_TRUE(eventually([&] { return bed.phone.hostPackets().size() > before; })) << "waiting for the RST";
    const Bytes rst = bed.phone.hostPackets().back();
    EXPECT_EQ(tcpFlags(rst, 16), quillet::TH_RST);
    EXPECT_EQ(tcpAck(rst, 16), 1000U);
    // An RST for such a port is not answered.
    const auto after = bed.phone.hostPackets().size();
    bed.phone.sendSegment(9000, 4243, quillet::TH_RST);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(bed.phone.hostPackets().size(), after);
}

TEST(MuxConnections, DataWithFinIsDeliveredThenTheConnectionReadsClosed)
{
    MuxBed bed;
    auto connection = bed.started().mux()->connect(kEchoPort);
    const auto before = bed.phone.hostPackets().size();
    bed.phone.finish(connection->sport(), {'b', 'y', 'e'});
    EXPECT_EQ(receiveAll(*connection, 3), (Bytes{'b', 'y', 'e'}));
    ASSERT_TRUE(eventually([&] { return connection->closed(); })) << "waiting for the FIN to close it";
    EXPECT_TRUE(connection->recv(65536, 10ms).empty());
    EXPECT_EQ(connection->close_reason(), "device sent FIN");
    const auto packets = bed.phone.hostPackets();
    ASSERT_EQ(packets.size(), before + 1) << "exactly one ACK";
    EXPECT_EQ(tcpFlags(packets.back(), 16), quillet::TH_ACK);
    EXPECT_EQ(tcpAck(packets.back(), 16), 1U + 3U + 1U);
    // The reader thread marks the connection closed before it drops it from the table.
    EXPECT_TRUE(eventually([&] { return bed.transport->mux()->liveConnections() == 0U; }))
        << "waiting for the closed connection to leave the table";
}

TEST(MuxConnections, ClosedWindowStallsSendUntilABareAckOpensIt)
{
    MuxBed bed;
    bed.phone.setFaults({.advertisedWindow = 0});
    auto connection = bed.started().mux()->connect(kEchoPort);
    try {
        connection->send(pattern(10), 200ms);
        FAIL() << "send went out into a closed window";
    } catch (const MuxError& error) {
        EXPECT_STREQ(error.what(), "send window stalled");
    }
    EXPECT_EQ(connection->close_reason(), "send window stalled (device win 0, inflight 0)");
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        connection->send(pattern(10), 10s);
        sent = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(sent);
    bed.phone.openWindow(262144);
    EXPECT_TRUE(eventually([&] { return sent.load(); })) << "waiting for the window to release send";
    sender.join();
}

TEST(MuxConnections, RefusedAndUnansweredConnectsAreToldApart)
{
    MuxBed bed;
    auto& transport = bed.started();
    try {
        transport.mux()->connect(5);
        FAIL();
    } catch (const ConnectionRefused& error) {
        EXPECT_STREQ(error.what(), "connect to device port 5 refused");
    }
    bed.phone.setFaults({.ignoreTcp = true});
    try {
        transport.mux()->connect(kEchoPort, 100ms);
        FAIL();
    } catch (const ConnectionRefused& error) {
        EXPECT_STREQ(error.what(), "connect to device port 7 failed");
    }
    EXPECT_EQ(transport.mux()->liveConnections(), 0U);
}

TEST(MuxConnections, ControlPacketsAreIgnored)
{
    MuxBed bed;
    auto connection = bed.started().mux()->connect(kEchoPort);
    bed.phone.sendControl({1, 2, 3, 4});
    connection->send(pattern(64));
    EXPECT_EQ(receiveAll(*connection, 64), pattern(64));
    EXPECT_FALSE(bed.transport->failure_reason());
}

struct MuxFailureCase {
    const char* name;
    bool badLength;
    const char* reasonPrefix;
};

class MuxFailure : public ::testing::TestWithParam<MuxFailureCase> {};

TEST_P(MuxFailure, FailsTheMuxAndEveryConnection)
{
    MuxBed bed;
    auto connection = bed.started().mux()->connect(kEchoPort);
    if (GetParam().badLength)
        bed.phone.sendRawPacket({0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 0});
    else
        bed.usb->failReads(-4);
    ASSERT_TRUE(eventually([&] { return bed.transport->failure_reason().has_value(); })) << "waiting for the mux to fail";
    EXPECT_EQ(bed.transport->failure_reason()->rfind(GetParam().reasonPrefix, 0), 0U) << *bed.transport->failure_reason();
    EXPECT_TRUE(connection->closed());
    EXPECT_THROW(connection->send(pattern(4)), MuxError);
    EXPECT_THROW(bed.transport->mux()->connect(kEchoPort), MuxError);
}

INSTANTIATE_TEST_SUITE_P(Failures, MuxFailure,
                         ::testing::Values(MuxFailureCase{"BadLength", true, "bad mux length 7"},
                                           MuxFailureCase{"ReadError", false, "USB read failed: "}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MuxInbox, SlowReaderHoldsAtMostTheLimitAndLosesNothing)
{
    MuxBed bed;
    constexpr std::size_t total = 4 * 1048576;
    constexpr std::uint16_t sourcePort = 9;
    bed.phone.addService(sourcePort, tavrin::sim::sourceService(total));
    auto connection = bed.started().mux()->connect(sourcePort);
    ASSERT_TRUE(eventually([&] { return connection->inboxSize() >= bed.limits.inboxFullWindowBelow; }))
        << "waiting for the phone to fill the inbox";
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(connection->inboxSize(), bed.limits.inboxLimit);
    Bytes all;
    std::size_t most = 0;
    while (all.size() < total) {
        most = std::max(most, connection->inboxSize());
        const Bytes piece = connection->recv(16384, 2s);
        ASSERT_FALSE(piece.empty()) << "the phone stopped sending after " << all.size() << " bytes";
        all.insert(all.end(), piece.begin(), piece.end());
    }
    EXPECT_LE(most, bed.limits.inboxLimit);
    EXPECT_FALSE(connection->closed());
    for (std::size_t i = 0; i < total; i += 4093)
        ASSERT_EQ(all[i], tavrin::sim::sourcePatternByte(i)) << "at " << i;
}

TEST(MuxInbox, APhoneThatOverrunsTheWindowGetsRst)
{
    quillet::MuxLimits limits = tavrin::test::fastMuxLimits();
    limits.inboxFullWindowBelow = 48 * 1024;
    limits.inboxLimit = 64 * 1024;
    MuxBed bed(2, {}, limits);
    auto connection = bed.started().mux()->connect(kEchoPort);
    for (int i = 0; i < 3; ++i)
        bed.phone.sendSegment(kEchoPort, connection->sport(), quillet::TH_ACK, Bytes(30000, 1));
    ASSERT_TRUE(eventually([&] { return connection->closed(); })) << "waiting for the overrun to end the connection";
    EXPECT_EQ(connection->close_reason(), "device overran receive window");
    ASSERT_TRUE(eventually([&] { return bed.phone.counters().rstsFromHost == 1; })) << "waiting for the RST";
}

TEST(MuxCheckpoint, RefusedWhileTheReaderRunsOrAConnectionIsOpen)
{
    MuxBed bed;
    auto& transport = bed.started();
    EXPECT_THROW(transport.export_checkpoint(), MuxError);
    auto connection = transport.mux()->connect(kEchoPort);
    bed.transport->close();
    // close() closed the connection: the table is empty, so the export goes through now.
    const auto state = transport.export_checkpoint();
    EXPECT_EQ(state.dump(), R"({"schema":1,"serial":"00008110-001A2C3E0E81801E","bus":1,"address":7,"product":4776,)"
                            R"("configuration":5,"version":2,"tx":)"
                                + std::to_string(transport.mux()->counters().tx_seq) + R"(,"rx":)"
                                + std::to_string(transport.mux()->counters().rx_seq) + R"(,"port":2})");
}

class MuxCheckpointImport : public ::testing::TestWithParam<std::pair<const char*, nlohmann::json>> {};

TEST_P(MuxCheckpointImport, RefusesAnythingButAnExactMatch)
{
    MuxBed bed;
    auto transport = bed.makeTransport();
    nlohmann::json state = {{"schema", 1}, {"serial", "00008110-001A2C3E0E81801E"}, {"bus", 1}, {"address", 7},
                            {"product", 4776}, {"configuration", 5}, {"version", 2}, {"tx", 3}, {"rx", 4}, {"port", 5}};
    for (const auto& [key, value] : GetParam().second.items())
        state[key] = value;
    EXPECT_FALSE(transport->import_checkpoint(state));
    EXPECT_EQ(transport->mux()->version(), 0);
    EXPECT_FALSE(transport->resumed());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, MuxCheckpointImport,
    ::testing::Values(std::make_pair("TxBoolean", nlohmann::json{{"tx", true}}),
                      std::make_pair("Port65536", nlohmann::json{{"port", 65536}}),
                      std::make_pair("Version3", nlohmann::json{{"version", 3}}),
                      std::make_pair("OtherConfiguration", nlohmann::json{{"configuration", 4}}),
                      std::make_pair("SerialInOtherCase", nlohmann::json{{"serial", "00008110-001a2c3e0e81801e"}}),
                      std::make_pair("SchemaText", nlohmann::json{{"schema", "1"}}),
                      std::make_pair("NegativeRx", nlohmann::json{{"rx", -1}})),
    [](const auto& param) { return std::string(param.param.first); });

TEST(MuxResume, SecondTransportContinuesWithoutVersionAndAStaleOneFailsFast)
{
    MuxBed bed;
    auto first = bed.makeTransport();
    first->start();
    first->mux()->connect(kEchoPort)->close();
    first->close();

    auto second = bed.makeTransport();
    second->resume_from(*first);
    second->start();
    EXPECT_TRUE(second->resumed());
    EXPECT_EQ(bed.phone.counters().versionRequests, 1U);
    auto connection = second->mux()->connect(kEchoPort);
    EXPECT_EQ(connection->sport(), 2);
    connection->send(pattern(100));
    EXPECT_EQ(receiveAll(*connection, 100), pattern(100));
    second->close();
    const auto checkpoint = second->export_checkpoint();

    // Through the checkpoint, as the next bridge process would.
    auto third = bed.makeTransport();
    ASSERT_TRUE(third->import_checkpoint(checkpoint));
    third->start();
    EXPECT_EQ(bed.phone.counters().versionRequests, 1U);
    EXPECT_EQ(third->mux()->connect(kEchoPort)->sport(), 3);
    third->close();

    // The phone's mux restarted meanwhile: the first attempt gives up after the short probe.
    bed.phone.loseState();
    auto fourth = bed.makeTransport();
    ASSERT_TRUE(fourth->import_checkpoint(third->export_checkpoint()));
    fourth->start();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_THROW(fourth->mux()->connect(kEchoPort), ConnectionRefused);
    EXPECT_LT(std::chrono::steady_clock::now() - began, bed.limits.connect);
    fourth->close();
}

TEST(MuxResume, RefusedWhileTheOldReaderLivesOrBeforeNegotiation)
{
    MuxBed bed;
    auto first = bed.makeTransport();
    auto second = bed.makeTransport();
    EXPECT_THROW(second->resume_from(*first), MuxError);
    first->start();
    EXPECT_THROW(second->resume_from(*first), MuxError);
    first->close();
}

} // namespace

namespace {

TEST(MuxConnections, LargeEchoWithAReaderThatKeepsUp)
{
    MuxBed bed;
    auto connection = bed.started().mux()->connect(kEchoPort);
    const Bytes data = pattern(16 * 1048576);
    std::thread sender([&] {
        for (std::size_t offset = 0; offset < data.size(); offset += 65536)
            connection->send(std::span<const std::uint8_t>(data).subspan(offset, std::min<std::size_t>(65536, data.size() - offset)));
    });
    const Bytes back = receiveAll(*connection, data.size());
    sender.join();
    EXPECT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);
}

} // namespace
