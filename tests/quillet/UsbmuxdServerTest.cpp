// The loopback usbmuxd server over the simulated phone's mux: the command phase, pair records
// from a private lockdown folder, Connect and the byte bridge, frame errors, the served user,
// and the server's thread.
#include "MuxBed.h"
#include "UsbmuxdClient.h"

#include "qt/usbmuxd_server/UsbmuxdThread.h"

#include "device/Base64.h"
#include "device/LockdownFrame.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using plist::Value;
using tavrin::test::request;
using tavrin::test::UsbmuxdClient;

constexpr char kUdid[] = "00008110-001A2C3E0E81801E";
constexpr char kOtherUdid[] = "00008027-001A2B3C4D5E6F70";

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::int64_t resultNumber(const std::optional<tavrin::test::UsbmuxdReply>& reply)
{
    if (!reply || !reply->body.find("Number"))
        return -1;
    return reply->body.find("Number")->integer();
}

// Waits up to 5 s for the mux to hold no connection.
bool noConnectionsLeft(const quillet::MuxDevice& mux)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (mux.liveConnections() != 0)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::sleep_for(5ms);
    return true;
}

// Writes the data on a thread of its own while reading back what returns, until as much came
// back or nothing came for 5 s.
std::string echoThrough(UsbmuxdClient& c, const std::string& data)
{
    std::thread writer([&] { asio::write(c.socket(), asio::buffer(data)); });
    std::string back;
    while (back.size() < data.size()) {
        const std::string piece = c.receiveBytes(5000);
        if (piece.empty())
            break;
        back += piece;
    }
    writer.join();
    return back;
}

// Connect's port travels byte-swapped.
std::int64_t wirePort(std::uint16_t port)
{
    return ((port & 0xFF) << 8) | (port >> 8);
}

class LoopbackUsbmuxd : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        writeFile(folder / "SystemConfiguration.plist",
                  plist::serialize(request({{"SystemBUID", Value("7E57B01D-0000-4000-8000-000000000042")}})));
        writeFile(folder / (std::string(kUdid) + ".plist"), "record of this phone");
        writeFile(folder / (std::string(kOtherUdid) + ".plist"), "record of another phone");
        writeFile(temp / "secret.plist", "outside the folder");
        bed.started();
    }

    std::string startServer(quillet::UsbmuxdServerSettings settings = {})
    {
        settings.pairRecordFolder = folder;
        server = std::make_unique<quillet::UsbmuxdThread>(bed.transport->mux(), kUdid, settings);
        address = server->start();
        return address;
    }

    UsbmuxdClient client() { return UsbmuxdClient(tavrin::test::portOf(address)); }

    void TearDown() override
    {
        if (server)
            server->stop();
    }

    tavrin::test::TempDir temp;
    std::filesystem::path folder = temp / "lockdown";
    tavrin::test::MuxBed bed;
    std::unique_ptr<quillet::UsbmuxdThread> server;
    std::string address;
};

TEST_F(LoopbackUsbmuxd, ListsItsOnePhoneAndListenGetsTwoFramesWithOneTag)
{
    EXPECT_EQ(startServer().rfind("127.0.0.1:", 0), 0U);
    auto c = client();
    c.send(3, request({{"MessageType", Value("ListDevices")}}));
    const auto list = c.receive();
    ASSERT_TRUE(list) << "waiting for the device list";
    EXPECT_EQ(list->tag, 3U);
    const Value& entry = list->body.find("DeviceList")->array().at(0);
    EXPECT_EQ(entry.find("DeviceID")->integer(), 1);
    const Value& properties = *entry.find("Properties");
    EXPECT_EQ(properties.find("SerialNumber")->text(), kUdid);
    EXPECT_EQ(properties.find("USBSerialNumber")->text(), "00008110001A2C3E0E81801E");
    EXPECT_EQ(properties.find("ProductID")->integer(), 4776);
    EXPECT_EQ(properties.find("ConnectionSpeed")->integer(), 480000000);

    c.send(4, request({{"MessageType", Value("Listen")}}));
    const auto accepted = c.receive();
    const auto attached = c.receive();
    ASSERT_TRUE(accepted && attached) << "waiting for Listen's two frames";
    EXPECT_EQ(resultNumber(accepted), 0);
    EXPECT_EQ(accepted->tag, 4U);
    EXPECT_EQ(attached->tag, 4U);
    EXPECT_EQ(attached->body.find("MessageType")->text(), "Attached");

    c.send(5, request({{"MessageType", Value("ReadBUID")}}));
    const auto buid = c.receive();
    ASSERT_TRUE(buid) << "waiting for the BUID";
    EXPECT_EQ(buid->body.find("BUID")->text(), "7E57B01D-0000-4000-8000-000000000042");

    c.send(6, request({{"MessageType", Value("Hello")}}));
    EXPECT_EQ(resultNumber(c.receive()), 1);
    c.send(7, request({{"MessageType", Value("ReadBUID")}}));
    EXPECT_TRUE(c.receive()) << "the client stays after an unknown command";
}

TEST_F(LoopbackUsbmuxd, PairRecordsComeOnlyFromThisPhonesFileInTheFolder)
{
    startServer();
    auto c = client();
    const auto read = [&](const std::string& id) {
        c.send(1, request({{"MessageType", Value("ReadPairRecord")}, {"PairRecordID", Value(id)}}));
        const auto reply = c.receive();
        if (!reply || !reply->body.find("PairRecordData"))
            return std::string("Result ") + std::to_string(resultNumber(reply));
        return *plist::decodeBase64(reply->body.find("PairRecordData")->text());
    };
    const std::pair<std::string, std::string> cases[] = {
        {kUdid, "record of this phone"},
        {"00008110001A2C3E0E81801E", "record of this phone"},
        {"00008110-001a2c3e0e81801e", "record of this phone"},
        {kOtherUdid, "Result 2"},
        {"../secret", "Result 2"},
        {"", "Result 2"},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(read(id), expected) << id;

    c.send(2, request({{"MessageType", Value("SavePairRecord")},
                       {"PairRecordID", Value(kUdid)},
                       {"PairRecordData", Value::data(plist::encodeBase64("saved in memory"))}}));
    EXPECT_EQ(resultNumber(c.receive()), 0);
    EXPECT_EQ(read("00008110001a2c3e0e81801e"), "saved in memory");
    EXPECT_EQ(std::filesystem::file_size(folder / (std::string(kUdid) + ".plist")), 20U) << "the file is untouched";
    c.send(3, request({{"MessageType", Value("DeletePairRecord")}, {"PairRecordID", Value(kOtherUdid)}}));
    EXPECT_EQ(resultNumber(c.receive()), 2);
    c.send(4, request({{"MessageType", Value("DeletePairRecord")}, {"PairRecordID", Value(kUdid)}}));
    EXPECT_EQ(resultNumber(c.receive()), 0);
    EXPECT_EQ(read(kUdid), "record of this phone");
}

TEST_F(LoopbackUsbmuxd, ConnectBridgesTheSwappedPortAndOtherDevicesAreRefused)
{
    startServer();
    {
        auto c = client();
        c.send(9, request({{"MessageType", Value("Connect")}, {"DeviceID", Value(1)},
                           {"PortNumber", Value(wirePort(tavrin::test::kEchoPort))}}));
        const auto connected = c.receive();
        EXPECT_EQ(resultNumber(connected), 0);
        EXPECT_EQ(connected->tag, 9U);
        c.sendRaw("through the phone");
        std::string echoed;
        while (echoed.size() < 17) {
            const std::string piece = c.receiveBytes();
            ASSERT_FALSE(piece.empty()) << "waiting for the echo";
            echoed += piece;
        }
        EXPECT_EQ(echoed, "through the phone");
    }
    {
        // 32498 on the wire is the lockdown port 62078.
        auto c = client();
        c.send(1, request({{"MessageType", Value("Connect")}, {"DeviceID", Value(1)}, {"PortNumber", Value(32498)}}));
        ASSERT_EQ(resultNumber(c.receive()), 0);
        c.sendRaw(transport::encodeLockdownFrame(plist::serialize(request({{"Request", Value("QueryType")}}))));
        std::string frame;
        while (frame.size() < 4 || frame.size() < 4 + transport::readBigEndian32(frame)) {
            const std::string piece = c.receiveBytes();
            ASSERT_FALSE(piece.empty()) << "waiting for lockdown's answer";
            frame += piece;
        }
        EXPECT_EQ(plist::parse(frame.substr(4)).find("Type")->text(), "com.apple.mobile.lockdown");
    }
    const std::pair<std::int64_t, std::int64_t> refusals[] = {{2, 2}, {1, 3}};
    for (const auto& [device, number] : refusals) {
        auto c = client();
        c.send(1, request({{"MessageType", Value("Connect")}, {"DeviceID", Value(device)}, {"PortNumber", Value(wirePort(5))}}));
        EXPECT_EQ(resultNumber(c.receive()), number) << "device " << device;
        EXPECT_TRUE(c.closedByServer()) << "waiting for the server to close the client";
    }
    EXPECT_TRUE(noConnectionsLeft(*bed.transport->mux()));
}

TEST_F(LoopbackUsbmuxd, BadFramesEndTheClientWithoutAnswer)
{
    startServer();
    const auto header = [](std::uint32_t length, std::uint32_t kind) {
        std::string bytes;
        for (const std::uint32_t field : {length, 1U, kind, 1U})
            transport::appendLittleEndian32(bytes, field);
        return bytes;
    };
    const std::string frames[] = {header(15, 8), header(1048577, 8), header(16, 7)};
    for (const std::string& frame : frames) {
        auto c = client();
        c.sendRaw(frame);
        EXPECT_FALSE(c.receive(300)) << "an answer to a bad frame";
        EXPECT_TRUE(c.closedByServer());
    }
}

TEST_F(LoopbackUsbmuxd, ReadsBinaryRequests)
{
    startServer();
    auto c = client();
    // {"MessageType": "ListDevices"} as a bplist00 document.
    std::string body = "bplist00";
    body += std::string("\xD1\x01\x02", 3);
    body += "\x5B" "MessageType";
    body += "\x5B" "ListDevices";
    body += std::string("\x08\x0B\x17", 3);
    body += std::string(6, '\0') + std::string("\x01\x01", 2);
    for (const std::uint64_t field : {3ULL, 0ULL, 35ULL})
        for (int shift = 56; shift >= 0; shift -= 8)
            body.push_back(static_cast<char>((field >> shift) & 0xFF));
    c.sendRaw(transport::encodeUsbmuxFrame(1, 8, 2, body));
    const auto reply = c.receive();
    ASSERT_TRUE(reply) << "waiting for the device list";
    EXPECT_TRUE(reply->body.find("DeviceList"));
}

TEST_F(LoopbackUsbmuxd, AnotherUsersClientIsClosedUnanswered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    const auto setpriv = tavrin::test::findProgram("setpriv");
    // The system's interpreter: another user may not reach one installed under a home folder.
    const std::optional<std::filesystem::path> python =
        std::filesystem::exists("/usr/bin/python3") ? std::optional<std::filesystem::path>("/usr/bin/python3") : std::nullopt;
    if (!setpriv || !python)
        GTEST_SKIP() << "setpriv or python3 missing";
    startServer();
    const std::string script =
        "import socket,struct,sys\n"
        "s=socket.create_connection(('127.0.0.1'," + std::to_string(tavrin::test::portOf(address)) + "))\n"
        "s.settimeout(5)\n"
        "body=b'<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>MessageType</key><string>ListDevices</string></dict></plist>'\n"
        "s.sendall(struct.pack('<IIII',16+len(body),1,8,1)+body)\n"
        "try:\n data=s.recv(100)\nexcept ConnectionResetError:\n data=b''\nexcept Exception:\n data=b'timeout'\n"
        "print('answered' if data and data!=b'timeout' else ('closed' if not data else 'timeout'))\n";
    const auto result = tavrin::test::runChildProgram(
        {tavrin::test::findProgram("timeout")->string(), "20", setpriv->string(), "--reuid=65534", "--regid=65534",
         "--clear-groups", python->string(), "-c", script});
    EXPECT_EQ(result.output, "closed\n");
    // The bridge's own user is still served.
    auto c = client();
    c.send(1, request({{"MessageType", Value("ReadBUID")}}));
    EXPECT_TRUE(c.receive());
}

TEST_F(LoopbackUsbmuxd, ClientLeavingDuringConnectLeavesNoConnection)
{
    bed.phone.setFaults({.ignoreTcp = true});
    startServer();
    {
        auto c = client();
        c.send(1, request({{"MessageType", Value("Connect")}, {"DeviceID", Value(1)},
                           {"PortNumber", Value(wirePort(tavrin::test::kEchoPort))}}));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(bed.transport->mux()->liveConnections(), 1U);
    }
    EXPECT_TRUE(noConnectionsLeft(*bed.transport->mux()));
}

TEST_F(LoopbackUsbmuxd, BusyPortFallsBackToOneTheSystemChooses)
{
    asio::io_context context;
    asio::ip::tcp::acceptor holder(context, {asio::ip::make_address("127.0.0.1"), 0});
    const std::uint16_t busy = holder.local_endpoint().port();
    quillet::UsbmuxdServerSettings settings;
    settings.port = busy;
    startServer(settings);
    EXPECT_NE(tavrin::test::portOf(address), busy);
    auto c = client();
    c.send(1, request({{"MessageType", Value("ReadBUID")}}));
    EXPECT_TRUE(c.receive());
}

TEST_F(LoopbackUsbmuxd, ThreadStopsBeforeAndAfterStartAndRacesConnects)
{
    {
        quillet::UsbmuxdThread early(bed.transport->mux(), kUdid);
        early.stop();
        try {
            early.start();
            FAIL() << "started after stop";
        } catch (const quillet::MuxError& error) {
            EXPECT_STREQ(error.what(), "capture usbmux server stopped during startup");
        }
    }
    startServer();
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([port = tavrin::test::portOf(address)] {
            try {
                UsbmuxdClient c(port);
                c.send(1, request({{"MessageType", Value("Connect")}, {"DeviceID", Value(1)},
                                   {"PortNumber", Value(wirePort(tavrin::test::kEchoPort))}}));
                c.receive(2000);
                c.sendRaw("x");
                c.receiveBytes(2000);
            } catch (const std::exception&) {
                // The server went away under the client: what this test provokes.
            }
        });
    std::this_thread::sleep_for(20ms);
    server->stop();
    server.reset();
    for (auto& thread : clients)
        thread.join();
    EXPECT_TRUE(noConnectionsLeft(*bed.transport->mux()));
}

} // namespace

namespace {

TEST_F(LoopbackUsbmuxd, BridgeCarriesALargeEchoBothWays)
{
    startServer();
    auto c = client();
    c.send(1, request({{"MessageType", Value("Connect")}, {"DeviceID", Value(1)},
                       {"PortNumber", Value(wirePort(tavrin::test::kEchoPort))}}));
    ASSERT_EQ(resultNumber(c.receive()), 0);
    std::string data(16 * 1048576, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13 + 1);
    const std::string back = echoThrough(c, data);
    EXPECT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);
}

} // namespace

namespace {

// Eight clients at once, each on its own thread: six bridge an echo of their own pattern through
// the one mux, two ask for the device list and the BUID over and over meanwhile.
TEST_F(LoopbackUsbmuxd, ConcurrentClientsEachGetTheirOwnBytesAndAnswers)
{
    startServer();
    const std::uint16_t port = tavrin::test::portOf(address);
    constexpr int kEchoClients = 6;
    constexpr std::size_t kBytes = 256 * 1024;
    std::vector<std::string> failures(8);
    std::vector<std::thread> clients;
    for (int i = 0; i < kEchoClients; ++i)
        clients.emplace_back([&, i] {
            UsbmuxdClient c(port);
            c.send(static_cast<std::uint32_t>(i), request({{"MessageType", Value("Connect")}, {"DeviceID", Value(1)},
                                                          {"PortNumber", Value(wirePort(tavrin::test::kEchoPort))}}));
            if (resultNumber(c.receive()) != 0) {
                failures[i] = "Connect was not answered with 0";
                return;
            }
            std::string data(kBytes, '\0');
            for (std::size_t k = 0; k < data.size(); ++k)
                data[k] = static_cast<char>(k * (2 * i + 3) + i);
            const std::string back = echoThrough(c, data);
            if (back != data)
                failures[i] = "echo of " + std::to_string(back.size()) + " bytes differs";
        });
    for (int i = kEchoClients; i < 8; ++i)
        clients.emplace_back([&, i] {
            UsbmuxdClient c(port);
            for (std::uint32_t round = 0; round < 50; ++round) {
                c.send(round, request({{"MessageType", Value(round % 2 ? "ReadBUID" : "ListDevices")}}));
                const auto answer = c.receive();
                if (!answer || answer->tag != round) {
                    failures[i] = "no answer to round " + std::to_string(round);
                    return;
                }
            }
        });
    for (auto& thread : clients)
        thread.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(failures[i], "") << "client " << i;
    EXPECT_TRUE(noConnectionsLeft(*bed.transport->mux()));
}

} // namespace
