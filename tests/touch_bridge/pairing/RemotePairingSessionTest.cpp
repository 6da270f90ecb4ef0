// Pair setup and pair verify of the bridge against the simulated phone written apart in Python,
// the record they leave on this PC, and the encrypted request for the tunnel's listener.
#include "pairing/RemotePairingService.h"
#include "pairing/RemotePairingSession.h"

#include "pairing/SimulatedPairingPhone.h"
#include "touch_bridge/LoopRunner.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "support/FileText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace bridge::pairing {
namespace {

constexpr char kUdid[] = "00008110-000A1D2C3E4F5061";

asio::awaitable<std::unique_ptr<services::ServiceConnection>> dial(std::uint16_t port)
{
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    co_await socket.async_connect({asio::ip::make_address_v4("127.0.0.1"), port}, asio::use_awaitable);
    co_return std::make_unique<services::ServiceConnection>(services::StreamSocket(std::move(socket)));
}

std::string failureType(const std::exception_ptr& failure)
{
    return failure ? failureTypeName(failure) : "none";
}

unsigned modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class RemotePairingSessionTest : public ::testing::Test {
protected:
    tavrin::test::TempDir dir_;
    RemotePairingRecords records_{dir_.path() / "records"};

    // One connection: connect with `autopair`, then, when verified, the listener's port.
    std::pair<std::exception_ptr, std::uint16_t> run(std::uint16_t port, bool autopair, std::string identifier = kUdid)
    {
        asio::io_context loop;
        std::uint16_t listener = 0;
        const auto outcome = tavrin::test::runOnLoop(
            loop,
            [&]() -> asio::awaitable<void> {
                auto connection = co_await dial(port);
                RemotePairingSession session(*connection, records_, identifier);
                co_await session.connect(autopair);
                EXPECT_TRUE(session.verified());
                listener = co_await session.createListener(randomBytes(32));
                co_await connection->close();
            }(),
            std::chrono::seconds(30));
        return {outcome.failure, listener};
    }
};

TEST_F(RemotePairingSessionTest, PairsOnceThenVerifiesAndAsksForTheListener)
{
    tavrin::test::SimulatedPairingPhone phone(kUdid, dir_.path() / "phone.json");
    ASSERT_NE(phone.port(), 0);

    const auto [notPaired, none] = run(phone.port(), false);
    EXPECT_EQ(failureType(notPaired), "RemotePairingError") << "without autopair nothing is paired anew";
    EXPECT_TRUE(records_.identifiers().empty());

    const auto [paired, unused] = run(phone.port(), true, "");
    EXPECT_EQ(failureType(paired), "RemotePairingCompletedError");
    ASSERT_EQ(records_.identifiers(), std::vector<std::string>{kUdid});
    EXPECT_EQ(modeOf(records_.folder()), 0700u);
    EXPECT_EQ(modeOf(records_.folder() / (std::string(kUdid) + ".json")), 0600u) << "the record holds a private key";
    // What the phone read of the host's "Info" in pair setup (its decoder is the phone's own).
    const std::string host = records_.load(kUdid)->hostIdentifier;
    const nlohmann::json info = nlohmann::json::parse(tavrin::test::fileText(dir_.path() / "phone.json"))["info"][host];
    EXPECT_EQ(info.value("accountID", ""), host);
    EXPECT_EQ(info.value("altIRK", "").size(), 32u) << "16 bytes, as hex";
    EXPECT_EQ(info.value("mac", "").size(), 12u) << "6 bytes, as hex";
    EXPECT_EQ(info.value("btAddr", "").size(), 17u);
    EXPECT_EQ(info.value("model", ""), "computer-model");
    EXPECT_FALSE(info.value("name", "").empty());
    EXPECT_FALSE(info.value("remotepairing_serial_number", "").empty());

    const auto [verified, port] = run(phone.port(), false);
    EXPECT_EQ(failureType(verified), "none") << (verified ? failureText(verified) : "");
    EXPECT_NE(port, 0) << "the verified channel's encrypted request gave no listener port";
}

TEST_F(RemotePairingSessionTest, APhoneThatForgotThisPcRefusesTheRecord)
{
    {
        tavrin::test::SimulatedPairingPhone phone(kUdid, dir_.path() / "first.json");
        ASSERT_NE(phone.port(), 0);
        EXPECT_EQ(failureType(run(phone.port(), true).first), "RemotePairingCompletedError");
    }
    tavrin::test::SimulatedPairingPhone forgetful(kUdid, dir_.path() / "second.json");
    ASSERT_NE(forgetful.port(), 0);
    EXPECT_EQ(failureType(run(forgetful.port(), false).first), "RemotePairingError");
    // The phone signs with a key other than the recorded one: refused before this PC proves itself.
    EXPECT_EQ(failureType(run(forgetful.port(), true).first), "RemotePairingError");
}

// The provisioning stages on the phone's pairing service as lockdown hands it over: pair (the
// phone then closes), reopen, verify the new record.
TEST_F(RemotePairingSessionTest, ProvisioningPairsThenVerifiesTheNewRecordOnAReopenedService)
{
    tavrin::test::SimulatedPairingPhone phone(kUdid, dir_.path() / "phone.json");
    ASSERT_NE(phone.port(), 0);
    asio::io_context loop;
    std::vector<std::string> stages;
    const auto outcome = tavrin::test::runOnLoop(
        loop,
        [&]() -> asio::awaitable<void> {
            RemotePairingLockdownService service([&] { return dial(phone.port()); }, kUdid, records_);
            stages.push_back("open_usb_pairing_service");
            try {
                co_await service.connect(true);
                stages.push_back("verified at once");
            } catch (const RemotePairingCompleted&) {
                stages.push_back("create_or_verify_pair_record");
            }
            co_await service.close();
            stages.push_back("reopen_usb_pairing_service");
            co_await service.connect(false);
            EXPECT_TRUE(service.verified());
            stages.push_back("verify_new_pair_record");
            co_await service.close();
        }(),
        std::chrono::seconds(30));
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(stages, (std::vector<std::string>{"open_usb_pairing_service", "create_or_verify_pair_record",
                                                "reopen_usb_pairing_service", "verify_new_pair_record"}));
}

} // namespace
} // namespace bridge::pairing
