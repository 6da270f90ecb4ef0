// The session's developer environment against the simulated phone: Developer Mode and its
// reveal, the image mounter's inventory, a mount with a ticket from the stand-in signing server,
// the automatic fetch through the worker hand-off, a refused download recorded and replaced once,
// the cryptex fallback, the refresh and the wireless USB preparation; and libimobiledevice's
// tools as independent clients of the simulated phone's AMFI value and image mounter.
#include "CoreDeviceDoubles.h"
#include "DeveloperImageBundle.h"
#include "LockdownBed.h"

#include "BridgeErrors.h"
#include "ddi/DdiFiles.h"
#include "ddi/ImageMounterClient.h"
#include "session/LockdownConnect.h"
#include "session/TouchSession.h"
#include "ddi/CryptexBundle.h"
#include "ddi/CryptexServiceClient.h"
#include "remote/RsdHandshake.h"
#include "sim/cryptex/CryptexBundleFixture.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "sim/cryptex/SimCryptexPhone.h"
#include "sim/cryptex/SimCryptexService.h"
#include "sim/ddi_server/DdiTestBed.h"
#include "sim/ddi_server/SigningServerHost.h"
#include "support/ChildProgram.h"

#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using tavrin::sim::SimulatedPhone;
using tavrin::test::kBedUdid;
using tavrin::test::LockdownBed;

class PreparingSession : public bridge::TouchSession {
public:
    using TouchSession::TouchSession;
    using TouchSession::_prepare_ddi_for_remote_pairing;
    using TouchSession::_preflight_developer_environment;
    using TouchSession::_refresh_personalized_ddi;
};

std::string readFile(const fs::path& path)
{
    return bridge::ddi::readSmallFile(path, std::size_t{1} << 30);
}

// The scripted automatic fetch: each call hands out the next bundle folder and says it started.
struct ScriptedFetch {
    std::mutex lock;
    std::vector<fs::path> bundles;
    std::vector<bridge::ddi::DdiFetchRequest> requests;
    std::vector<std::string> rejections;
    // The fetch says it started, then runs until the loop stops waiting (at most 10 s).
    bool stall = false;
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> workerLeft{false};

    bridge::ddi::DdiBundlePaths fetch(const bridge::ddi::DdiFetchRequest& request)
    {
        if (stall) {
            if (request.onDownloadStarted)
                request.onDownloadStarted();
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!*request.cancelled && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sawCancel = request.cancelled->load();
            workerLeft = true;
            throw bridge::BridgeFailure("CancelledError", "The fetch was abandoned");
        }
        std::lock_guard guard(lock);
        requests.push_back(request);
        if (requests.size() > bundles.size())
            throw bridge::BridgePrerequisiteError("developer_image_no_new_candidate", "No other bundle.");
        if (request.onDownloadStarted)
            request.onDownloadStarted();
        return bridge::ddi::bundlePathsIn(bundles[requests.size() - 1]);
    }
};

class DeveloperImageSession : public testing::Test {
protected:
    void SetUp() override
    {
        phone.udid = kBedUdid;
        phone.paired = false;
    }

    void startSigning(std::vector<std::string> script = {"ok"})
    {
        ASSERT_TRUE(pki.ready()) << "openssl could not make the test CA";
        signing = std::make_unique<tavrin::test::SigningServerHost>(
            pki.folder(), pki.certificate(), pki.certificateKey(), script,
            tavrin::test::signingExpectation(phone.uniqueChipId, tavrin::test::hexText(phone.developerImage->nonce)));
        ASSERT_TRUE(signing->started()) << "the stand-in signing server did not start within 15 s";
    }

    std::shared_ptr<bridge::ddi::DeveloperImageEnvironment> environment()
    {
        auto made = std::make_shared<bridge::ddi::DeveloperImageEnvironment>();
        made->limits.ddiVerifyPause = std::chrono::milliseconds(30);
        made->limits.tssRetryDelay = std::chrono::milliseconds(50);
        if (limitsHook)
            limitsHook(made->limits);
        made->signingServer = {signing ? signing->url() : "https://127.0.0.1:1/", pki.folder() / "pki" / "ca.pem"};
        made->fetch = [this](const bridge::ddi::DdiFetchRequest& request) { return fetcher.fetch(request); };
        if (cryptex) {
            if (cryptexOverWire)
                made->cryptex = std::make_shared<bridge::ddi::RemoteXpcCryptexClient>();
            else
                made->cryptex = std::make_shared<tavrin::sim::SimCryptexPhone>(cryptex);
            made->fetchCryptexBundle = [this](const std::atomic<bool>&) {
                ++cryptexFetches;
                bridge::ddi::validate_cryptex_bundle(pki.folder() / "cryptex", cryptexPins);
                return pki.folder() / "cryptex";
            };
        }
        made->recordRejection = [this](const bridge::ddi::DdiBundlePaths& bundle, const std::string& code,
                                       const std::optional<std::string>& scope) {
            std::lock_guard guard(fetcher.lock);
            fetcher.rejections.push_back(bundle[0].parent_path().filename().string() + ":" + code + ":" +
                                         (scope ? "scoped" : "unscoped"));
        };
        return made;
    }

    // Runs `body` with a session and a USB lockdown to the phone; the failure's code (or
    // "ok") is the result.
    std::string run(std::function<asio::awaitable<void>(PreparingSession&, bridge::BridgeLockdownClient&)> body,
                    std::string transport = "usb", std::optional<std::string> ddiDir = std::nullopt)
    {
        bed.usbmuxd.addPhone(phone);
        std::string outcome = "ok";
        const auto ran = bed.run(
            [&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
                bridge::TouchSessionDependencies dependencies;
                dependencies.developerImage = environment();
                if (cryptex)
                    dependencies.coreDevice = std::make_shared<tavrin::test::FakeCoreDevice>(coreDevice);
                PreparingSession session(channel, 60, std::string(kBedUdid), transport, ddiDir, std::move(dependencies));
                auto lockdown = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true,
                                                                     std::chrono::seconds(10));
                try {
                    co_await body(session, *lockdown);
                } catch (const std::exception&) {
                    outcome = bridge::bridge_error_code(std::current_exception());
                }
                co_await lockdown->close();
            },
            std::chrono::seconds(60));
        tavrin::test::expectNoFailure(ran);
        return outcome;
    }

    std::vector<std::string> statuses() const
    {
        std::vector<std::string> codes;
        for (const auto& event : bed.output.events()) {
            if (event.value("event", "") == "status")
                codes.push_back(event.value("code", ""));
        }
        return codes;
    }

    std::vector<std::string> warnings() const
    {
        std::vector<std::string> codes;
        for (const auto& event : bed.output.events()) {
            if (event.value("event", "") == "warning")
                codes.push_back(event.value("code", ""));
        }
        return codes;
    }

    // The phone's cryptex service over RemoteXPC on the host's loopback, and RSD there naming it
    // (unless the phone does not advertise it); the session's own cryptex client then reaches it.
    void startCryptexOverWire()
    {
        cryptexOverWire = true;
        cryptexBehaviour = tavrin::sim::cryptexServiceBehaviour(cryptex);
        cryptexService = std::make_unique<tavrin::sim::KernelTcpServer>("::1", 0, [this](int connection) {
            tavrin::sim::serveRemoteXpc(connection, cryptexBehaviour, cryptexLog);
        });
        ASSERT_TRUE(cryptexService->ready()) << "the cryptex service could not listen";
        bridge::remote::RsdHandshake directory{std::string(kBedUdid), "iPhone14,2", phone.productVersion, {}};
        directory.services.push_back({"com.apple.coredevice.hid", 50001});
        if (cryptex->advertised)
            directory.services.push_back({bridge::ddi::kCryptexServiceName, cryptexService->port()});
        rsdBehaviour.greeting = {{bridge::remote::xpc_flags::AlwaysSet, 0, bridge::remote::rsdHandshakeMessage(directory)}};
        rsdService = std::make_unique<tavrin::sim::KernelTcpServer>("::1", 0, [this](int connection) {
            tavrin::sim::serveRemoteXpc(connection, rsdBehaviour, rsdLog);
        });
        ASSERT_TRUE(rsdService->ready()) << "RSD could not listen";
        coreDevice.wireRsdPort = rsdService->port();
    }

    // Every connection to the cryptex service ended with our GOAWAY; waits up to 5 s for the
    // phone's threads to read the last of them.
    void expectCryptexConnectionsClosed()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (cryptexLog.goAways.load() < static_cast<int>(cryptexService->peers().size()) &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(cryptexLog.goAways.load(), static_cast<int>(cryptexService->peers().size()))
            << "a cryptex connection was left open (waited 5 s for the phone to read its GOAWAY)";
        EXPECT_FALSE(cryptexLog.protocolError.load());
        EXPECT_FALSE(rsdLog.protocolError.load());
    }

    static asio::awaitable<void> preflight(PreparingSession& session, bridge::BridgeLockdownClient& lockdown)
    {
        co_await session._preflight_developer_environment(lockdown);
    }

    tavrin::test::DdiTestBed pki{1000};
    LockdownBed bed;
    SimulatedPhone phone;
    std::unique_ptr<tavrin::test::SigningServerHost> signing;
    ScriptedFetch fetcher;
    std::function<void(bridge::BridgeLimits&)> limitsHook;
    // The phone's cryptex service behind RSD, on the CoreDevice road's doubles.
    std::shared_ptr<tavrin::sim::SimCryptexState> cryptex;
    bridge::ddi::CryptexPins cryptexPins;
    tavrin::test::CoreDeviceScript coreDevice;
    std::atomic<int> cryptexFetches{0};
    bool cryptexOverWire = false;
    tavrin::sim::RemoteXpcPhoneBehaviour cryptexBehaviour;
    tavrin::sim::RemoteXpcPhoneBehaviour rsdBehaviour;
    tavrin::sim::RemoteXpcPhoneLog cryptexLog;
    tavrin::sim::RemoteXpcPhoneLog rsdLog;
    std::unique_ptr<tavrin::sim::KernelTcpServer> cryptexService;
    std::unique_ptr<tavrin::sim::KernelTcpServer> rsdService;
};

TEST_F(DeveloperImageSession, MountsALocalBundleWithATicketAndVerifiesIt)
{
    startSigning();
    const fs::path bundle = pki.folder() / "operator";
    tavrin::test::writeDeveloperBundle(bundle);
    EXPECT_EQ(run(preflight, "usb", bundle.string()), "ok");
    const auto& image = *phone.developerImage;
    EXPECT_TRUE(image.isMounted());
    EXPECT_EQ(image.uploads, 1);
    EXPECT_EQ(image.uploadedImage, readFile(bundle / "Image.dmg"));
    EXPECT_EQ(image.mountedSignature, "ticket-for-" + std::to_string(phone.uniqueChipId));
    EXPECT_EQ(image.mountedTrustCache, readFile(bundle / "Image.trustcache"));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"checking_developer_environment", "mounting_developer_image",
                                                    "checking_developer_image_ticket", "personalizing_developer_image",
                                                    "uploading_developer_image", "activating_developer_image",
                                                    "verifying_developer_image"}));
    ASSERT_EQ(signing->requests().size(), 1u);
    EXPECT_EQ(signing->requests()[0]["problems"], nlohmann::json::array()) << signing->requests()[0].dump();
    EXPECT_TRUE(fetcher.requests.empty());
}

TEST_F(DeveloperImageSession, DownloadsWhenNoBundleIsLocalAndUsesAStoredManifest)
{
    const fs::path bundle = pki.folder() / "downloaded";
    tavrin::test::writeDeveloperBundle(bundle);
    fetcher.bundles = {bundle};
    // The phone already holds the image's manifest: no ticket is asked for.
    {
        const std::string image = readFile(bundle / "Image.dmg");
        platform::crypto::Sha384 hash;
        hash.update(image);
        const auto digest = *hash.finish();
        phone.developerImage->storedManifests[std::string(reinterpret_cast<const char*>(digest.data()), digest.size())] =
            "stored-manifest";
    }
    EXPECT_EQ(run(preflight), "ok");
    EXPECT_EQ(phone.developerImage->mountedSignature, "stored-manifest");
    EXPECT_EQ(statuses(), (std::vector<std::string>{"checking_developer_environment", "mounting_developer_image",
                                                    "testing_developer_image_sources", "downloading_developer_image",
                                                    "checking_developer_image_ticket", "uploading_developer_image",
                                                    "activating_developer_image", "verifying_developer_image"}));
    ASSERT_EQ(fetcher.requests.size(), 1u);
    EXPECT_FALSE(fetcher.requests[0].forceRefresh);
    EXPECT_TRUE(fetcher.requests[0].rejectionScope.has_value());
}

TEST_F(DeveloperImageSession, ARefusedDownloadIsRecordedAndReplacedOnce)
{
    startSigning({"status94", "ok"});
    const fs::path first = pki.folder() / "first";
    const fs::path second = pki.folder() / "second";
    tavrin::test::writeDeveloperBundle(first, 100000, 1);
    tavrin::test::writeDeveloperBundle(second, 100000, 2);
    fetcher.bundles = {first, second};
    EXPECT_EQ(run(preflight), "ok");
    ASSERT_EQ(fetcher.requests.size(), 2u);
    EXPECT_TRUE(fetcher.requests[1].forceRefresh);
    EXPECT_EQ(fetcher.requests[1].rejectedBlobs.size(), 3u) << "the refused bundle's three blobs";
    EXPECT_EQ(fetcher.rejections, (std::vector<std::string>{"first:developer_image_tss_rejected:scoped"}));
    EXPECT_EQ(phone.developerImage->uploadedImage, readFile(second / "Image.dmg"));
}

TEST_F(DeveloperImageSession, ARefusedReplacementEndsWithItsFailure)
{
    startSigning({"status94"});
    const fs::path first = pki.folder() / "first";
    tavrin::test::writeDeveloperBundle(first, 100000, 1);
    fetcher.bundles = {first};
    EXPECT_EQ(run(preflight), "developer_image_tss_rejected") << "no bundle differs: the first failure";
    EXPECT_EQ(fetcher.requests.size(), 2u);
    EXPECT_FALSE(phone.developerImage->isMounted());
}

struct ModeCase {
    const char* name;
    std::string transport;
    bool developerMode;
    tavrin::sim::AmfiReveal reveal;
    const char* expected;
};

class DeveloperModeOutcome : public DeveloperImageSession, public testing::WithParamInterface<ModeCase> {};

TEST_P(DeveloperModeOutcome, EndsAsTheRowSays)
{
    const ModeCase& row = GetParam();
    phone.developerMode = row.developerMode;
    phone.amfiReveal = row.reveal;
    phone.developerImage->mounted = true;
    phone.developerImage->mountedType = "Personalized";
    std::string outcome;
    outcome = run(preflight, row.transport);
    EXPECT_EQ(outcome, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeveloperModeOutcome,
    testing::Values(ModeCase{"usb_off_revealed", "usb", false, tavrin::sim::AmfiReveal::Accept, "developer_mode_revealed"},
                    ModeCase{"usb_off_reveal_refused", "usb", false, tavrin::sim::AmfiReveal::Reject,
                             "developer_mode_reveal_failed"},
                    ModeCase{"usb_off_reveal_closed", "usb", false, tavrin::sim::AmfiReveal::Close,
                             "apple_connection_lost"},
                    ModeCase{"wireless_off", "wireless", false, tavrin::sim::AmfiReveal::Accept, "developer_mode_required"},
                    ModeCase{"on_and_mounted", "usb", true, tavrin::sim::AmfiReveal::Accept, "ok"}),
    [](const testing::TestParamInfo<ModeCase>& row) { return std::string(row.param.name); });

// The loop stops waiting for a fetch that does not end: the time-out code, and the worker sees
// its cancel flag.
TEST_F(DeveloperImageSession, AFetchThatOutlivesItsWaitIsCancelled)
{
    fetcher.stall = true;
    limitsHook = [](bridge::BridgeLimits& limits) { limits.ddiFetchWait = std::chrono::milliseconds(400); };
    EXPECT_EQ(run(preflight), "developer_image_download_timeout");
    // The worker polls its flag; it must leave (and so stop touching the fixture) within 5 s.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fetcher.workerLeft && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fetcher.workerLeft) << "the stalled fetch did not end within 5 s of the cancel";
    EXPECT_TRUE(fetcher.sawCancel);
    const auto codes = statuses();
    EXPECT_NE(std::find(codes.begin(), codes.end(), "downloading_developer_image"), codes.end())
        << "the download-started status came through the hand-off";
}

struct LimitCase {
    const char* name;
    const char* stalledCommand;
    const char* expected;
};

class ImageMounterLimits : public DeveloperImageSession, public testing::WithParamInterface<LimitCase> {};

// A phone that never answers one command: each step ends in its own bound with its own code.
TEST_P(ImageMounterLimits, EndsTheStepWithItsCode)
{
    const LimitCase& row = GetParam();
    startSigning();
    const fs::path bundle = pki.folder() / "operator";
    tavrin::test::writeDeveloperBundle(bundle);
    phone.developerImage->stallCommand = row.stalledCommand;
    limitsHook = [](bridge::BridgeLimits& limits) {
        limits.ddiInventory = std::chrono::milliseconds(500);
        limits.ddiService = std::chrono::milliseconds(500);
        limits.ddiUpload = std::chrono::milliseconds(500);
        limits.ddiMountCommand = std::chrono::milliseconds(500);
        limits.ddiMounterClose = std::chrono::milliseconds(200);
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(preflight, "usb", bundle.string()), row.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ImageMounterLimits,
    testing::Values(LimitCase{"lookup", "LookupImage", "developer_image_service_timeout"},
                    LimitCase{"stored_manifest", "QueryPersonalizationManifest", "developer_image_service_timeout"},
                    LimitCase{"identifiers", "QueryPersonalizationIdentifiers", "developer_image_service_timeout"},
                    LimitCase{"upload", "ReceiveBytes", "developer_image_upload_timeout"},
                    LimitCase{"mount", "MountImage", "developer_image_mount_timeout"}),
    [](const testing::TestParamInfo<LimitCase>& row) { return std::string(row.param.name); });

TEST_F(DeveloperImageSession, ALocalBundleTheSignerRefusesIsFollowedByTheDownload)
{
    startSigning({"status94", "ok"});
    const fs::path local = pki.folder() / "operator";
    const fs::path downloaded = pki.folder() / "downloaded";
    tavrin::test::writeDeveloperBundle(local, 100000, 1);
    tavrin::test::writeDeveloperBundle(downloaded, 100000, 2);
    fetcher.bundles = {downloaded};
    EXPECT_EQ(run(preflight, "usb", local.string()), "ok");
    const auto codes = statuses();
    EXPECT_NE(std::find(codes.begin(), codes.end(), "switching_developer_image"), codes.end());
    EXPECT_TRUE(phone.developerImage->uploadedImage == readFile(downloaded / "Image.dmg"));
    EXPECT_TRUE(fetcher.rejections.empty()) << "only downloaded bundles are recorded";
}

// A mount the phone answers with "already mounted" still goes through the three-try check; an
// image that then is not there fails the verification.
TEST_F(DeveloperImageSession, AnAlreadyMountedAnswerIsStillVerified)
{
    startSigning();
    const fs::path bundle = pki.folder() / "operator";
    tavrin::test::writeDeveloperBundle(bundle);
    phone.developerImage->mountError = "InternalError";
    phone.developerImage->mountDetail = "This disk image is already mounted at /System/Developer";
    EXPECT_EQ(run(preflight, "usb", bundle.string()), "developer_image_verification_failed");
    const auto codes = statuses();
    EXPECT_EQ(codes.back(), "verifying_developer_image");
}

TEST_F(DeveloperImageSession, AFoundImageIsNotMountedAgain)
{
    phone.developerImage->lookupOnly = true; // LookupImage says mounted, CopyDevices lists nothing
    EXPECT_EQ(run(preflight), "ok");
    EXPECT_EQ(phone.developerImage->uploads, 0);
    EXPECT_TRUE(fetcher.requests.empty());
}

struct VersionCase {
    const char* name;
    const char* productVersion;
    bool cryptex;
};

class ImageKind : public DeveloperImageSession, public testing::WithParamInterface<VersionCase> {};

// Only major version 27 takes the cryptex image; without the CoreDevice road its preparation
// reports the service unavailable, so the phone gets the personalized image after the warning.
TEST_P(ImageKind, FollowsTheMajorVersion)
{
    phone.productVersion = GetParam().productVersion;
    phone.developerImage->mounted = true;
    phone.developerImage->mountedType = "Personalized";
    EXPECT_EQ(run(preflight), "ok");
    EXPECT_EQ(warnings(), GetParam().cryptex ? std::vector<std::string>{"developer_image_cryptex_fallback"}
                                             : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Versions, ImageKind,
                         testing::Values(VersionCase{"ios27", "27.0", true}, VersionCase{"ios27_bare", "27", true},
                                         VersionCase{"ios26", "26.4", false}, VersionCase{"ios17", "17.4", false},
                                         VersionCase{"unparsable", "beta", false}),
                         [](const testing::TestParamInfo<VersionCase>& row) { return std::string(row.param.name); });

struct CryptexCase {
    const char* name;
    std::function<void(tavrin::sim::SimCryptexState&, tavrin::test::CoreDeviceScript&)> script;
    const char* outcome;
    bool fallback; // the warning and the personalized image (mounted already on this phone)
    int fetches;
    std::size_t tickets;
};

class CryptexOnUsb : public DeveloperImageSession, public testing::WithParamInterface<CryptexCase> {};

// An iOS 27 phone on USB: the cryptex over a tunnel of its own, the program's own cryptex client
// speaking RemoteXPC to the phone's service through RSD, with every piece of that road closed
// however it ends; the codes the personalized image takes over from, and those that end.
TEST_P(CryptexOnUsb, PreparesTheCryptexOrFallsBack)
{
    const CryptexCase& row = GetParam();
    phone.productVersion = "27.0";
    phone.developerImage->mounted = true;
    phone.developerImage->mountedType = "Personalized";
    cryptexPins = tavrin::sim::writeCryptexBundle(pki.folder() / "cryptex");
    cryptex = std::make_shared<tavrin::sim::SimCryptexState>();
    coreDevice.rsdUdid = std::string(kBedUdid);
    row.script(*cryptex, coreDevice);
    startCryptexOverWire();
    ASSERT_TRUE(pki.ready()) << "openssl could not make the test CA";
    signing = std::make_unique<tavrin::test::SigningServerHost>(
        pki.folder(), pki.certificate(), pki.certificateKey(), std::vector<std::string>{"ok"},
        nlohmann::json{{"kind", "cryptex"},
                       {"nonce", tavrin::test::hexText(cryptex->nonce)},
                       {"nonce_domain", tavrin::sim::kFixtureNonceDomain},
                       {"entries", {"Cryptex1,GenericDmg", "Cryptex1,GenericTrustCache", "Cryptex1,CryptexInfoPlist",
                                    "Cryptex1,GenericVolume"}}});
    ASSERT_TRUE(signing->started()) << "the stand-in signing server did not start within 15 s";

    EXPECT_EQ(run(preflight), row.outcome);
    EXPECT_EQ(warnings(), row.fallback ? std::vector<std::string>{"developer_image_cryptex_fallback"}
                                       : std::vector<std::string>{});
    EXPECT_EQ(cryptexFetches, row.fetches);
    expectCryptexConnectionsClosed();
    // The phone's threads wrote what it saw under the state's lock.
    const std::lock_guard seen(cryptex->lock);
    EXPECT_EQ(cryptex->tickets.size(), row.tickets);
    EXPECT_EQ(phone.developerImage->uploads, 0);
    if (row.tickets > 0) {
        EXPECT_EQ(cryptex->tickets.back(), "ticket-for-" + std::to_string(0x1234567890));
        // The five files arrived whole on their transfer streams.
        EXPECT_EQ(cryptex->installedFiles,
                  (std::vector<std::size_t>{65536u, std::filesystem::file_size(pki.folder() / "cryptex" / "Image.dmg.trustcache"),
                                            cryptex->tickets.back().size(),
                                            std::filesystem::file_size(pki.folder() / "cryptex" / "Image.dmg.cryptex_info"),
                                            std::filesystem::file_size(pki.folder() / "cryptex" / "Image.dmg.root_hash")}));
        const auto* index = cryptex->installArguments.find("image-type-index");
        ASSERT_NE(index, nullptr);
        EXPECT_TRUE(*index == bridge::remote::XpcObject(std::int64_t{10}));
    }
    EXPECT_EQ(coreDevice.proxiesClosed, coreDevice.proxiesStarted);
    EXPECT_EQ(coreDevice.tunnelsExited, coreDevice.tunnelsStarted);
    EXPECT_EQ(coreDevice.rsdClosed, coreDevice.rsdOpened);
    EXPECT_EQ(coreDevice.dialPlanesClosed, coreDevice.dialPlanesOpened);
    for (const auto& request : signing->requests())
        EXPECT_EQ(request["problems"], nlohmann::json::array()) << request.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Phones, CryptexOnUsb,
    testing::Values(
        CryptexCase{"installs_and_confirms", [](auto&, auto&) {}, "ok", false, 1, 1},
        CryptexCase{"installed_already",
                    [](tavrin::sim::SimCryptexState& s, auto&) {
                        s.inventory = {{tavrin::sim::kSimDeveloperCryptex, "27A5228h"}};
                    },
                    "ok", false, 0, 0},
        CryptexCase{"not_advertised", [](tavrin::sim::SimCryptexState& s, auto&) { s.advertised = false; }, "ok", true, 0, 0},
        CryptexCase{"install_publishes_nothing",
                    [](tavrin::sim::SimCryptexState& s, auto&) { s.publishOnInstall = false; },
                    "developer_image_verification_failed", false, 1, 1},
        CryptexCase{"rsd_of_another_phone", [](auto&, tavrin::test::CoreDeviceScript& c) { c.rsdUdid = "00008120-OTHER"; },
                    "device_identity_mismatch", false, 0, 0},
        CryptexCase{"no_userspace_stack", [](auto&, tavrin::test::CoreDeviceScript& c) { c.userspaceDial = false; },
                    "userspace_tunnel_unavailable", false, 0, 0},
        CryptexCase{"proxy_refused", [](auto&, tavrin::test::CoreDeviceScript& c) { c.refuseProxy = true; }, "ok", true, 0, 0}),
    [](const testing::TestParamInfo<CryptexCase>& row) { return std::string(row.param.name); });

TEST_F(DeveloperImageSession, AnIos27PhoneOnWirelessGetsNoImageWork)
{
    phone.productVersion = "27.1";
    EXPECT_EQ(run(preflight, "wireless"), "ok");
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(phone.developerImage->uploads, 0);
}

TEST_F(DeveloperImageSession, RefreshUnmountsAndMountsTheReplacement)
{
    startSigning();
    const fs::path bundle = pki.folder() / "operator";
    tavrin::test::writeDeveloperBundle(bundle);
    phone.developerImage->mounted = true;
    phone.developerImage->mountedType = "Personalized";
    phone.developerImage->mountedSignature = "stale";
    EXPECT_EQ(run(
                  [](PreparingSession& session, bridge::BridgeLockdownClient& lockdown) -> asio::awaitable<void> {
                      co_await session._refresh_personalized_ddi(lockdown);
                  },
                  "usb", bundle.string()),
              "ok");
    EXPECT_EQ(phone.developerImage->unmounts, 1);
    EXPECT_EQ(phone.developerImage->mounts, 1);
    EXPECT_EQ(phone.developerImage->mountedSignature, "ticket-for-" + std::to_string(phone.uniqueChipId));
    EXPECT_EQ(statuses().front(), "remounting_developer_image");
}

TEST_F(DeveloperImageSession, TheWirelessUsbPreparationRunsOncePerSession)
{
    phone.developerImage->mounted = true;
    phone.developerImage->mountedType = "Personalized";
    phone.developerImage->lookupOnly = false;
    const fs::path bundle = pki.folder() / "operator";
    tavrin::test::writeDeveloperBundle(bundle);
    startSigning();
    EXPECT_EQ(run(
                  [](PreparingSession& session, bridge::BridgeLockdownClient&) -> asio::awaitable<void> {
                      co_await session._prepare_ddi_for_remote_pairing();
                      co_await session._prepare_ddi_for_remote_pairing();
                  },
                  "wireless", bundle.string()),
              "ok");
    EXPECT_EQ(phone.developerImage->unmounts, 1) << "the found image is refreshed once";
    const auto codes = statuses();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "checking_developer_environment"), 1);
}

TEST_F(DeveloperImageSession, LocalFoldersThatAreOneDirectoryGiveOneCandidate)
{
    const fs::path bundle = pki.folder() / "operator";
    tavrin::test::writeDeveloperBundle(bundle);
    fs::create_directory_symlink(bundle, pki.folder() / "Operator");
    platform::env::set("TAVRIN_DDI_DIR", (pki.folder() / "Operator").string());
    bed.usbmuxd.addPhone(phone);
    std::size_t sameFolder = 0;
    std::size_t otherFolder = 0;
    const auto ran = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        bridge::TouchSessionDependencies dependencies;
        dependencies.developerImage = environment();
        struct Candidates : bridge::TouchSession {
            using TouchSession::TouchSession;
            using TouchSession::_local_ddi_candidates;
        };
        Candidates same(channel, 60, std::string(kBedUdid), "usb", bundle.string(), dependencies);
        sameFolder = same._local_ddi_candidates().size();
        const fs::path copy = pki.folder() / "copy";
        tavrin::test::writeDeveloperBundle(copy);
        Candidates other(channel, 60, std::string(kBedUdid), "usb", copy.string(), dependencies);
        otherFolder = other._local_ddi_candidates().size();
        co_return;
    });
    platform::env::unset("TAVRIN_DDI_DIR");
    tavrin::test::expectNoFailure(ran);
    EXPECT_EQ(sameFolder, 1u);
    EXPECT_EQ(otherFolder, 2u);
}

// libimobiledevice's tools read the simulated phone's AMFI value and use its image mounter.
TEST_F(DeveloperImageSession, LibimobiledeviceToolsAreClientsOfTheSimulatedPhone)
{
    const auto idevicepair = tavrin::test::findProgram("idevicepair");
    const auto ideviceinfo = tavrin::test::findProgram("ideviceinfo");
    const auto mounter = tavrin::test::findProgram("ideviceimagemounter");
    if (!idevicepair || !ideviceinfo || !mounter)
        GTEST_SKIP() << "libimobiledevice-utils is not installed";
    phone.productVersion = "16.7";
    bed.usbmuxd.addPhone(phone);
    const auto paired = tavrin::test::runChildProgram({idevicepair->string(), "-u", kBedUdid, "pair"});
    ASSERT_EQ(paired.exitCode, 0) << paired.output;
    const auto amfi = tavrin::test::runChildProgram(
        {ideviceinfo->string(), "-u", kBedUdid, "-q", "com.apple.security.mac.amfi", "-k", "DeveloperModeStatus"});
    EXPECT_EQ(amfi.exitCode, 0) << amfi.output;
    EXPECT_NE(amfi.output.find("true"), std::string::npos) << amfi.output;

    const fs::path folder = pki.folder() / "legacy";
    tavrin::test::writeDeveloperBundle(folder);
    std::ofstream(folder / "Image.dmg.signature", std::ios::binary) << "legacy-signature";
    const auto mounted = tavrin::test::runChildProgram({mounter->string(), "-u", kBedUdid, (folder / "Image.dmg").string(),
                                                       (folder / "Image.dmg.signature").string()});
    EXPECT_EQ(mounted.exitCode, 0) << mounted.output;
    EXPECT_TRUE(phone.developerImage->uploadedImage == readFile(folder / "Image.dmg")) << "the upload arrived whole";
    EXPECT_EQ(phone.developerImage->mountedSignature, "legacy-signature");
    const auto listed = tavrin::test::runChildProgram({mounter->string(), "-u", kBedUdid, "-l"});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("ImageSignature"), std::string::npos) << listed.output;
}

} // namespace
