// The bridge's lockdown client against the simulated usbmuxd and phone: pairing with each trust
// answer, the saved pairing, TLS sessions, services with and without TLS, and the failures the
// session tells apart.
#include "LockdownBed.h"

#include "BridgeErrors.h"
#include "services/UsbmuxdConnection.h"
#include "session/LockdownConnect.h"
#include "transport/UsbmuxFrame.h"

#include <gtest/gtest.h>

namespace {

using bridge::DeviceFailureKind;
using tavrin::test::kBedUdid;
using tavrin::test::LockdownBed;
using tavrin::test::unpairedPhone;

std::optional<DeviceFailureKind> kindOf(const std::exception_ptr& failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const bridge::DeviceFailure& error) {
        return error.kind();
    } catch (...) {
        return std::nullopt;
    }
}

asio::awaitable<std::string> echo(bridge::services::ServiceConnection& service, const std::string& bytes)
{
    co_await service.send(bytes);
    co_return co_await service.receive(bytes.size());
}

TEST(BridgeLockdownClient, PairsOpensATlsSessionAndStartsServices)
{
    LockdownBed bed;
    bed.usbmuxd.addPhone(unpairedPhone());
    std::string clientType;
    bool hadSaved = true;
    bool paired = false;
    bool tls = false;
    std::string overTls;
    std::string plain;
    std::string productType;
    const auto outcome = bed.run([&](bridge::BridgeChannel&) -> asio::awaitable<void> {
        auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, std::chrono::seconds(5));
        clientType = client->client_type();
        hadSaved = client->_had_saved_pair_record;
        paired = client->paired();
        tls = client->connection().tlsActive();
        productType = client->allValues().find("ProductType")->textOr("");
        auto secured = co_await client->start_lockdown_service("com.apple.mobile.diagnostics_relay", true);
        overTls = co_await echo(*secured, "over tls");
        co_await bridge::_close_owned_lockdown_service(*secured, std::chrono::seconds(2));
        auto open = co_await client->start_lockdown_service("com.apple.mobile.heartbeat");
        plain = co_await echo(*open, "in the clear");
        co_await bridge::_close_owned_lockdown_service(*open, std::chrono::seconds(2));
        co_await client->close();
    });
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(clientType, "BridgePlistUsbmuxLockdownClient");
    EXPECT_FALSE(hadSaved);
    EXPECT_TRUE(paired);
    EXPECT_TRUE(tls);
    EXPECT_EQ(productType, "iPhone14,2");
    EXPECT_EQ(overTls, "over tls");
    EXPECT_EQ(plain, "in the clear");
    EXPECT_TRUE(bed.usbmuxd.savedPairRecord(kBedUdid).has_value());
    EXPECT_TRUE(bed.usbmuxd.waitUntilIdle(5000)) << "every tunnel closed within 5 s";
}

TEST(BridgeLockdownClient, ASavedPairingOpensTheSessionWithoutAskingAgain)
{
    LockdownBed bed;
    const auto phone = unpairedPhone();
    bed.usbmuxd.addPhone(phone);
    const auto outcome = bed.run([&](bridge::BridgeChannel&) -> asio::awaitable<void> {
        auto first = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, std::chrono::seconds(5));
        co_await first->close();
        auto second = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB");
        EXPECT_TRUE(second->_had_saved_pair_record);
        EXPECT_TRUE(second->paired());
        EXPECT_TRUE(second->connection().tlsActive());
        co_await second->validate_pair();
        co_await second->close();
    });
    tavrin::test::expectNoFailure(outcome);
    std::lock_guard guard(phone.trustStore->lock);
    EXPECT_EQ(phone.trustStore->pairRequests, 1);
    EXPECT_EQ(phone.trustStore->sessions, 2);
}

TEST(BridgeLockdownClient, APhonePresentingAnotherCertificateGetsNoSession)
{
    LockdownBed bed;
    const auto phone = unpairedPhone();
    bed.usbmuxd.addPhone(phone);
    const auto paired = bed.run([&](bridge::BridgeChannel&) -> asio::awaitable<void> {
        auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, std::chrono::seconds(5));
        co_await client->close();
    });
    tavrin::test::expectNoFailure(paired);
    {
        // The phone now answers with a certificate this computer never made for it.
        std::lock_guard guard(phone.trustStore->lock);
        for (auto& [host, certificate] : phone.trustStore->pairedHosts)
            certificate.clear();
    }
    const auto outcome = bed.run([&](bridge::BridgeChannel&) -> asio::awaitable<void> {
        auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB");
        co_await client->close();
    });
    ASSERT_TRUE(outcome.failure) << "a session with an unknown certificate";
    EXPECT_NE(bridge::failureText(outcome.failure).find("certificate verify failed"), std::string::npos)
        << bridge::failureText(outcome.failure);
    EXPECT_TRUE(bed.usbmuxd.waitUntilIdle(5000)) << "the refused connection closed within 5 s";
}

TEST(BridgeLockdownClient, WithoutAutopairAnUnpairedPhoneStaysUnpaired)
{
    LockdownBed bed;
    const auto phone = unpairedPhone();
    bed.usbmuxd.addPhone(phone);
    const auto outcome = bed.run([&](bridge::BridgeChannel&) -> asio::awaitable<void> {
        auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB");
        EXPECT_FALSE(client->paired());
        EXPECT_FALSE(client->_had_saved_pair_record);
        EXPECT_FALSE(client->connection().tlsActive());
        EXPECT_EQ(client->udid(), kBedUdid);
        co_await client->close();
    });
    tavrin::test::expectNoFailure(outcome);
    std::lock_guard guard(phone.trustStore->lock);
    EXPECT_EQ(phone.trustStore->pairRequests, 0) << "no trust dialog without autopair";
}

TEST(BridgeLockdownClient, TrustAnswersBecomeTheirFailureKinds)
{
    struct Case {
        tavrin::sim::TrustAnswer answer;
        int pending;
        std::optional<DeviceFailureKind> kind; // none: pairs
        std::string type;
    };
    const std::vector<Case> cases = {
        {tavrin::sim::TrustAnswer::Accept, 2, std::nullopt, ""},
        {tavrin::sim::TrustAnswer::Pending, 0, DeviceFailureKind::PairingDialogPending, "PairingDialogResponsePendingError"},
        {tavrin::sim::TrustAnswer::Deny, 0, DeviceFailureKind::PairingDenied, "UserDeniedPairingError"},
        {tavrin::sim::TrustAnswer::Locked, 0, DeviceFailureKind::PasscodeProtected, "PasscodeProtectedError"},
    };
    for (const Case& test : cases) {
        LockdownBed bed;
        auto phone = unpairedPhone();
        phone.trust = test.answer;
        phone.pendingPairAnswers = test.pending;
        bed.usbmuxd.addPhone(phone);
        const auto outcome = bed.run([&](bridge::BridgeChannel&) -> asio::awaitable<void> {
            auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, std::chrono::milliseconds(2500));
            co_await client->close();
        });
        EXPECT_EQ(kindOf(outcome.failure), test.kind) << test.type;
        EXPECT_EQ(bridge::failureTypeName(outcome.failure), test.type);
        EXPECT_TRUE(bed.usbmuxd.waitUntilIdle(5000)) << test.type << ": the lockdown tunnel closed within 5 s";
    }
}

TEST(BridgeLockdownClient, PhoneAndDaemonFailuresAreToldApart)
{
    struct Case {
        std::string name;
        std::function<void(LockdownBed&)> arrange;
        std::function<asio::awaitable<void>()> act;
        DeviceFailureKind kind;
    };
    const auto connectPaired = []() -> asio::awaitable<void> {
        auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, std::chrono::seconds(5));
        co_await client->close();
    };
    const std::vector<Case> cases = {
        {"no such phone", [](LockdownBed&) {}, connectPaired, DeviceFailureKind::DeviceNotFound},
        {"usbmuxd absent",
         [](LockdownBed& bed) {
             bed.usbmuxd.addPhone(unpairedPhone());
             platform::env::set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (bed.folder / "absent").string());
         },
         connectPaired, DeviceFailureKind::UsbmuxUnavailable},
        {"lockdown port refused",
         [](LockdownBed& bed) {
             auto phone = unpairedPhone();
             phone.lockdown = tavrin::sim::LockdownBehaviour::RefuseTunnel;
             bed.usbmuxd.addPhone(phone);
         },
         connectPaired, DeviceFailureKind::ConnectionFailed},
        {"prohibited query",
         [](LockdownBed& bed) {
             auto phone = unpairedPhone();
             phone.lockdown = tavrin::sim::LockdownBehaviour::RefuseWithError;
             phone.lockdownError = "GetProhibited";
             bed.usbmuxd.addPhone(phone);
         },
         []() -> asio::awaitable<void> {
             auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB");
             co_await client->close();
         },
         DeviceFailureKind::QueryProhibited},
        {"unknown service",
         [](LockdownBed& bed) { bed.usbmuxd.addPhone(unpairedPhone()); },
         []() -> asio::awaitable<void> {
             auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, std::chrono::seconds(5));
             std::exception_ptr failure;
             try {
                 co_await client->start_lockdown_service("com.apple.no.such.service");
             } catch (...) {
                 failure = std::current_exception();
             }
             co_await client->close();
             std::rethrow_exception(failure);
         },
         DeviceFailureKind::InvalidService},
        {"bad length from lockdown",
         [](LockdownBed& bed) {
             auto phone = unpairedPhone();
             phone.lockdown = tavrin::sim::LockdownBehaviour::BadLength;
             bed.usbmuxd.addPhone(phone);
         },
         []() -> asio::awaitable<void> {
             auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB");
             co_await client->close();
         },
         DeviceFailureKind::MuxProtocol},
    };
    for (const Case& test : cases) {
        LockdownBed bed;
        test.arrange(bed);
        const auto outcome = bed.run([&](bridge::BridgeChannel&) { return test.act(); });
        EXPECT_EQ(kindOf(outcome.failure), test.kind) << test.name << ": " << bridge::failureText(outcome.failure);
        EXPECT_TRUE(bed.usbmuxd.waitUntilIdle(5000)) << test.name << ": every connection closed within 5 s";
    }
}

TEST(UsbmuxReplies, FramesTheClientDoesNotTakeAreProtocolFailures)
{
    const std::string good = transport::encodeUsbmuxFrame(1, 8, 7, plist::serialize(plist::Value(plist::Value::DictionaryType{
                                                                      {"Number", plist::Value(0)}})));
    EXPECT_EQ(bridge::services::usbmuxResultNumber(bridge::services::readUsbmuxReply(good, 7)), 0);
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"another tag", good},
        {"short", good.substr(0, 10)},
        {"not a dictionary", transport::encodeUsbmuxFrame(1, 8, 7, plist::serialize(plist::Value("text")))},
        {"not plist", transport::encodeUsbmuxFrame(1, 8, 7, "<plist")},
        {"binary kind", transport::encodeUsbmuxFrame(1, 1, 7, "x")},
    };
    for (const auto& [name, frame] : bad) {
        const std::uint32_t tag = name == "another tag" ? 8 : 7;
        try {
            bridge::services::readUsbmuxReply(frame, tag);
            ADD_FAILURE() << name << " was taken";
        } catch (const bridge::DeviceFailure& error) {
            EXPECT_EQ(error.kind(), DeviceFailureKind::MuxProtocol) << name;
        }
    }
}

} // namespace
