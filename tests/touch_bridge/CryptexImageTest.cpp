// The cryptex developer image: a bundle's validation against its pins and its own manifest, and
// the preparation on the simulated phone's cryptex service with the stand-in signing server —
// an installed cryptex left alone, the install and its confirmation, the service's faults, and
// every channel the service opened closed within its limit whatever happened.
#include "LoopRunner.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "ddi/CryptexBundle.h"
#include "ddi/CryptexChannels.h"
#include "ddi/CryptexImagePreparation.h"
#include "ddi/DdiDigests.h"
#include "ddi/DdiFiles.h"
#include "ddi/DdiSettings.h"
#include "sim/cryptex/CryptexBundleFixture.h"
#include "sim/cryptex/SimCryptexPhone.h"
#include "sim/ddi_server/DdiTestBed.h"
#include "sim/ddi_server/SigningServerHost.h"
#include "support/TempDir.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

// GCC 12 pairs a coroutine frame's sized delete with the wrong allocation (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

namespace fs = std::filesystem;
using bridge::ddi::CryptexPins;
using tavrin::sim::SimCryptexPhone;
using tavrin::sim::SimCryptexState;

// ---- Validation ----

struct ValidationCase {
    const char* name;
    std::function<void(const fs::path& folder, CryptexPins& pins)> spoil;
    const char* cause; // empty: valid
};

class CryptexValidation : public testing::TestWithParam<ValidationCase> {};

TEST_P(CryptexValidation, AcceptsOnlyThePinnedBundle)
{
    tavrin::test::TempDir temp;
    CryptexPins pins = tavrin::sim::writeCryptexBundle(temp.path() / "bundle");
    GetParam().spoil(temp.path() / "bundle", pins);
    std::string cause;
    try {
        bridge::ddi::validate_cryptex_bundle(temp.path() / "bundle", pins);
    } catch (const bridge::BridgePrerequisiteError& error) {
        EXPECT_EQ(error.code(), "developer_image_bundle_invalid");
        EXPECT_TRUE(std::string(error.what()).starts_with("Cryptex DDI validation failed (")) << error.what();
        cause = bridge::failureText(bridge::failureCause(std::current_exception()));
    }
    if (std::string_view(GetParam().cause) == "*")
        EXPECT_FALSE(cause.empty()) << "no cause was kept";
    else
        EXPECT_EQ(cause, GetParam().cause);
}

const auto manifestOf = [](const fs::path& folder) { return folder / "BuildManifest.plist"; };

// Re-pins the manifest after it was changed, so only the manifest's own checks can fail.
void repinManifest(const fs::path& folder, CryptexPins& pins)
{
    pins.files[0].size = static_cast<std::int64_t>(fs::file_size(manifestOf(folder)));
    pins.files[0].sha256 = bridge::ddi::sha256File(manifestOf(folder));
}

void replaceInManifest(const fs::path& folder, CryptexPins& pins, const std::string& from, const std::string& to)
{
    tavrin::sim::rewriteFile(manifestOf(folder), [&](std::string& text) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    });
    repinManifest(folder, pins);
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, CryptexValidation,
    testing::Values(
        ValidationCase{"pinned", [](const fs::path&, CryptexPins&) {}, ""},
        ValidationCase{"one_altered_byte",
                       [](const fs::path& folder, CryptexPins&) {
                           tavrin::sim::rewriteFile(folder / "Image.dmg", [](std::string& bytes) { bytes[100] ^= 1; });
                       },
                       "Cryptex DDI size/hash mismatch"},
        ValidationCase{"one_byte_short",
                       [](const fs::path& folder, CryptexPins&) {
                           tavrin::sim::rewriteFile(folder / "Image.dmg.root_hash", [](std::string& bytes) { bytes.pop_back(); });
                       },
                       "Cryptex DDI size/hash mismatch"},
        ValidationCase{"no_digests_configured",
                       [](const fs::path&, CryptexPins& pins) {
                           for (auto& file : pins.files)
                               file.sha256.clear();
                       },
                       "Cryptex DDI size/hash mismatch"},
        ValidationCase{"missing_file", [](const fs::path& folder, CryptexPins&) { fs::remove(folder / "Image.dmg.trustcache"); },
                       "*"},
        ValidationCase{"other_build",
                       [](const fs::path& folder, CryptexPins& pins) {
                           replaceInManifest(folder, pins, "<string>27A5228h</string>", "<string>27A5229a</string>");
                       },
                       "Cryptex DDI build mismatch"},
        ValidationCase{"no_developer_identity",
                       [](const fs::path& folder, CryptexPins& pins) {
                           replaceInManifest(folder, pins, "Developer Disk Image Cryptex", "Developer Disk Image Other");
                       },
                       "Cryptex DDI has no developer cryptex build identity"},
        ValidationCase{"payload_path",
                       [](const fs::path& folder, CryptexPins& pins) {
                           replaceInManifest(folder, pins, "<string>Image.dmg.root_hash</string>",
                                             "<string>Image.dmg.root_hash2</string>");
                       },
                       "Cryptex payload path/digest mismatch"},
        ValidationCase{"payload_digest",
                       [](const fs::path& folder, CryptexPins& pins) {
                           // The trust cache changes and is re-pinned; the manifest still names the old digest.
                           tavrin::sim::rewriteFile(folder / "Image.dmg.trustcache", [](std::string& bytes) { bytes[0] ^= 1; });
                           pins.files[2].sha256 = bridge::ddi::sha256File(folder / "Image.dmg.trustcache");
                       },
                       "Cryptex payload path/digest mismatch"},
        ValidationCase{"digest_of_wrong_type",
                       [](const fs::path& folder, CryptexPins& pins) {
                           replaceInManifest(folder, pins, "<key>Digest</key><data>", "<key>Digest</key><string>");
                           tavrin::sim::rewriteFile(manifestOf(folder), [](std::string& text) {
                               const auto at = text.find("</data>");
                               text.replace(at, 7, "</string>");
                           });
                           repinManifest(folder, pins);
                       },
                       "Cryptex payload path/digest mismatch"},
        ValidationCase{"manifest_does_not_parse",
                       [](const fs::path& folder, CryptexPins& pins) {
                           tavrin::sim::rewriteFile(manifestOf(folder), [](std::string& text) { text.resize(text.size() / 2); });
                           repinManifest(folder, pins);
                       },
                       "*"}),
    [](const testing::TestParamInfo<ValidationCase>& row) { return std::string(row.param.name); });

TEST(CryptexSettings, PinsComeFromTheSettingsWithTheTableSizes)
{
    tavrin::test::TempDir temp;
    const std::string digest(64, 'a');
    std::ofstream(temp.path() / "ddi_sources.json")
        << R"({"owner":"o","repository":"r","api_host":"a","raw_host":"w","pinned":{"revision":"0123456789abcdef0123456789abcdef01234567","assets":{}},)"
        << R"("cryptex":{"files":{"Image.dmg":{"sha256":")" << digest << R"("},"Image.dmg.root_hash":{"sha256":"BAD"}}}})";
    const bridge::ddi::DdiSettings settings = bridge::ddi::loadDdiSettings(temp.path() / "ddi_sources.json");
    ASSERT_EQ(settings.cryptex.files.size(), 5u);
    EXPECT_EQ(settings.cryptex.build, "27A5228h");
    EXPECT_EQ(settings.cryptex.files[1].name, "Image.dmg");
    EXPECT_EQ(settings.cryptex.files[1].size, 15895040);
    EXPECT_EQ(settings.cryptex.files[1].sha256, digest);
    EXPECT_EQ(settings.cryptex.files[4].sha256, "") << "a malformed digest pins nothing";
    EXPECT_EQ(settings.cryptex.files[0].size, 804946);
}

// ---- Preparation on the simulated phone ----

struct PreparationCase {
    const char* name;
    std::function<void(SimCryptexState&)> script;
    std::vector<std::string> signing; // the stand-in server's answers; empty: never asked
    const char* code;                 // empty: prepared
    std::vector<std::string> statuses;
};

const std::vector<std::string> kAllStatuses = {"downloading_developer_image", "personalizing_developer_image",
                                               "uploading_developer_image", "verifying_developer_image"};

class CryptexPreparationOnPhone : public testing::TestWithParam<PreparationCase> {};

TEST_P(CryptexPreparationOnPhone, EndsWithItsCodeAndEveryChannelClosed)
{
    const PreparationCase& row = GetParam();
    tavrin::test::DdiTestBed bed(1000);
    ASSERT_TRUE(bed.ready()) << "openssl could not make the test CA";
    const CryptexPins pins = tavrin::sim::writeCryptexBundle(bed.folder() / "cryptex");
    const nlohmann::json expect = {{"kind", "cryptex"},
                                   {"nonce", std::string(64, '5')},
                                   {"nonce_domain", tavrin::sim::kFixtureNonceDomain},
                                   {"identifiers", {{"ApChipID", 0x8120}, {"ApECID", 0x1234567890}}},
                                   {"entries", {"Cryptex1,GenericDmg", "Cryptex1,GenericTrustCache",
                                                "Cryptex1,CryptexInfoPlist", "Cryptex1,GenericVolume"}}};
    std::unique_ptr<tavrin::test::SigningServerHost> server;
    if (!row.signing.empty()) {
        server = std::make_unique<tavrin::test::SigningServerHost>(bed.folder(), bed.certificate(), bed.certificateKey(),
                                                                   row.signing, expect);
        ASSERT_TRUE(server->started()) << "the stand-in signing server did not start within 15 s";
    }

    auto state = std::make_shared<SimCryptexState>();
    state->nonce = std::string(32, '\x55');
    row.script(*state);
    SimCryptexPhone phone(state);
    const auto rsd = phone.rsd();

    bridge::ddi::CryptexPreparation preparation;
    preparation.limits = bridge::BridgeLimits{}.scaled(0.02);
    preparation.limits.tssRequest = std::chrono::seconds(6);
    preparation.limits.tssRead = std::chrono::seconds(3);
    preparation.signingServer = {server ? server->url() : "https://127.0.0.1:9/", bed.folder() / "pki" / "ca.pem"};
    int fetches = 0;
    preparation.fetchBundle = [&bed, &fetches, pins](const std::atomic<bool>&) {
        ++fetches;
        bridge::ddi::validate_cryptex_bundle(bed.folder() / "cryptex", pins);
        return bed.folder() / "cryptex";
    };
    std::vector<std::string> statuses;
    const bridge::ddi::CryptexStatusReporter report = [&statuses](const std::string& code) -> asio::awaitable<void> {
        statuses.push_back(code);
        co_return;
    };
    std::string version;
    std::string code;
    std::string message;
    asio::io_context loop;
    const auto ran = tavrin::test::runOnLoop(
        loop,
        [&]() -> asio::awaitable<void> {
            try {
                version = co_await bridge::ddi::prepare_cryptex_ddi(*rsd, phone, preparation, report);
            } catch (const bridge::BridgePrerequisiteError& error) {
                code = error.code();
                message = std::string(error.what()) + " / " + bridge::failureText(bridge::failureCause(std::current_exception()));
            }
        }(),
        std::chrono::seconds(30));
    tavrin::test::expectNoFailure(ran);
    EXPECT_EQ(code, row.code) << message << (server ? nlohmann::json(server->requests()).dump() : "");
    EXPECT_EQ(statuses, row.statuses);
    if (code.empty()) {
        EXPECT_EQ(version, "27A5228h");
    }
    EXPECT_EQ(state->channelsWithWriter, 0) << "a channel kept its writer";
    EXPECT_EQ(state->channelsClosed + state->channelsAborted, state->channelsOpened);
    if (server) {
        for (const auto& request : server->requests())
            EXPECT_EQ(request["problems"], nlohmann::json::array()) << request.dump();
    }
    if (!state->tickets.empty()) {
        EXPECT_EQ(state->tickets.back(), "ticket-for-" + std::to_string(0x1234567890));
        EXPECT_EQ(state->nonceDomains, std::vector<std::int64_t>{tavrin::sim::kFixtureNonceDomain});
        EXPECT_EQ(state->installedImageBytes, 65536u);
    }
    EXPECT_EQ(fetches, std::count(row.statuses.begin(), row.statuses.end(), "downloading_developer_image"));
}

INSTANTIATE_TEST_SUITE_P(
    Phones, CryptexPreparationOnPhone,
    testing::Values(
        PreparationCase{"installed_already",
                        [](SimCryptexState& s) { s.inventory = {{"com.apple.other", "1"}, {tavrin::sim::kSimDeveloperCryptex, "27A5228h"}}; },
                        {}, "", {}},
        PreparationCase{"installs_and_confirms", [](SimCryptexState&) {}, {"ok"}, "", kAllStatuses},
        PreparationCase{"not_advertised", [](SimCryptexState& s) { s.advertised = false; }, {},
                        "developer_image_service_unavailable", {}},
        PreparationCase{"inventory_stays_empty", [](SimCryptexState& s) { s.publishOnInstall = false; }, {"ok"},
                        "developer_image_verification_failed", kAllStatuses},
        PreparationCase{"listing_never_answers", [](SimCryptexState& s) { s.hangs = {"list"}; }, {},
                        "developer_image_service_timeout", {}},
        PreparationCase{"nonce_never_answers", [](SimCryptexState& s) { s.hangs = {"nonce"}; }, {},
                        "developer_image_service_timeout",
                        {"downloading_developer_image", "personalizing_developer_image"}},
        PreparationCase{"install_never_ends", [](SimCryptexState& s) { s.hangs = {"install"}; }, {"ok"},
                        "developer_image_upload_timeout",
                        {"downloading_developer_image", "personalizing_developer_image", "uploading_developer_image"}},
        PreparationCase{"channel_closes_hang", [](SimCryptexState& s) { s.hangs = {"close"}; }, {"ok"}, "", kAllStatuses},
        PreparationCase{"channel_refused", [](SimCryptexState& s) { s.refusedChannels = {1}; }, {},
                        "apple_connection_lost", {}},
        PreparationCase{"ticket_refused", [](SimCryptexState&) {}, {"status94"}, "developer_image_tss_rejected",
                        {"downloading_developer_image", "personalizing_developer_image"}}),
    [](const testing::TestParamInfo<PreparationCase>& row) { return std::string(row.param.name); });

// ---- Channel ownership ----

TEST(CryptexChannelOwner, ACancelledCloseStillClosesTheRemainingChannels)
{
    auto state = std::make_shared<SimCryptexState>();
    SimCryptexPhone phone(state);
    const auto rsd = phone.rsd();
    bridge::ddi::CryptexRsd owner(*rsd, std::chrono::seconds(2));
    asio::io_context loop;
    asio::cancellation_signal cancel;
    bool cancelled = false;
    int closesStarted = 0;
    // The first close is cancelled while it runs; the others are still closed.
    state->onCloseStarted = [&] {
        if (++closesStarted == 1)
            asio::post(loop, [&] { cancel.emit(asio::cancellation_type::terminal); });
    };
    state->hangs = {"close"};
    bool done = false;
    asio::co_spawn(
        loop,
        [&]() -> asio::awaitable<void> {
            for (int i = 0; i < 3; ++i)
                co_await owner.start_remote_service(tavrin::sim::kSimCryptexService);
            co_await owner.close();
        },
        asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr failure) {
            done = true;
            cancelled = bridge::isCancellation(failure);
        }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline)
        loop.run_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(done) << "the owner's close did not end within 20 s";
    EXPECT_TRUE(cancelled) << "the cancellation was lost";
    EXPECT_EQ(closesStarted, 3);
    EXPECT_EQ(state->channelsOpened, 3);
    EXPECT_EQ(state->channelsWithWriter, 0);
    EXPECT_TRUE(owner.channels().empty());
}

TEST(CryptexChannelOwner, AFailedOpeningClosesItsChannel)
{
    auto state = std::make_shared<SimCryptexState>();
    state->refusedChannels = {1};
    SimCryptexPhone phone(state);
    const auto rsd = phone.rsd();
    bridge::ddi::CryptexRsd owner(*rsd, std::chrono::seconds(2));
    asio::io_context loop;
    std::string kind;
    const auto ran = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
        const auto channel = co_await owner.start_remote_service(tavrin::sim::kSimCryptexService);
        try {
            co_await channel->connect();
        } catch (const bridge::DeviceFailure& failure) {
            kind = failure.typeName();
        }
    }());
    tavrin::test::expectNoFailure(ran);
    EXPECT_EQ(kind, "ConnectionFailedError");
    EXPECT_EQ(state->channelsClosed, 1);
    EXPECT_FALSE(owner.channels().front()->hasWriter());
}

} // namespace
