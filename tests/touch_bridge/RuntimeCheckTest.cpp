// The runtime self-test: its checks against the real libraries of this machine, the registry's
// order and first failure, and the program's mode, also with libusb 0.1 hidden.
#include "runtime_check/BridgeRuntimeCheck.h"

#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using bridge::RuntimeCheckError;

TEST(RuntimeCheck, StandAloneChecksPassOnThisMachine)
{
    EXPECT_EQ(bridge::check_usb_backends(), (std::vector<std::string>{"usb_backend_libusb0", "usb_backend_libusb1"}));
    EXPECT_NO_THROW(bridge::check_aes_gcm_roundtrip());
    EXPECT_NO_THROW(bridge::check_ca_store(bridge::kSystemCaBundle));
    EXPECT_NO_THROW(bridge::check_userspace_tunnel());
    // Twice: the process's one userspace stack takes a second interface after the first is gone.
    EXPECT_NO_THROW(bridge::check_userspace_tunnel());
    EXPECT_NO_THROW(bridge::check_xpc_roundtrip());
    EXPECT_NO_THROW(bridge::check_quic_library());
    EXPECT_NO_THROW(bridge::check_quic_initial_encryption());
    EXPECT_NO_THROW(bridge::check_ddi_async_http_transport());
    EXPECT_NO_THROW(bridge::check_lzfse_roundtrip());
    EXPECT_NO_THROW(bridge::check_cryptex_owned_channels());
}

// What this build registers: the components whose code it holds load for real, and the checks it
// holds run for real; the first component it lacks is where the mode ends.
TEST(RuntimeCheck, TheRegistryRunsTheRealComponentsAndChecksOfThisBuild)
{
    std::vector<std::string> loaded;
    std::string firstMissing;
    for (const auto& component : bridge::runtimeComponents()) {
        if (!component.load) {
            if (firstMissing.empty())
                firstMissing = component.name;
            continue;
        }
        EXPECT_NO_THROW(component.load()) << component.name;
        loaded.push_back(component.name);
    }
    EXPECT_EQ(loaded, (std::vector<std::string>{"userspace_tunnel", "cryptex_service", "ddi_repository_client", "quic",
                                                "usb_backend_libusb0", "usb_backend_libusb1"}));
    EXPECT_EQ(firstMissing, "screen_stream_service");

    std::vector<std::string> passed;
    std::vector<std::string> failed;
    for (const auto& check : bridge::functionalChecks()) {
        try {
            check.run();
            passed.insert(passed.end(), check.ids.begin(), check.ids.end());
        } catch (const RuntimeCheckError& error) {
            failed.push_back(error.what());
        }
    }
    EXPECT_EQ(passed, (std::vector<std::string>{"wda_usb_backend", "usb_backend_libusb0", "usb_backend_libusb1", "xpc_roundtrip",
                                                "five_slot_hid_reports", "simultaneous_contacts_independent_release",
                                                "quic_initial_encryption", "aes_gcm_roundtrip", "lzfse_roundtrip",
                                                "ca_store", "ddi_async_http_transport", "cryptex_owned_channels"}));
    EXPECT_TRUE(failed.empty()) << failed.front();
}

// The cryptex check fails with the text of what broke: an answer the listing cannot read or a
// refusal, and a channel that keeps its writer after its owner closed it.
TEST(RuntimeCheck, TheCryptexCheckNamesWhatBroke)
{
    using namespace bridge::remote;
    struct Case {
        const char* name;
        bridge::CryptexCheckPeer peer;
        const char* message;
    };
    const Case cases[] = {
        {"refusal", {XpcDictionary{{"error", std::int64_t{2}}, {"argv", XpcDictionary{}}}}, "Cryptex inventory parsing failed"},
        {"no dictionary", {XpcObject("nothing")}, "Cryptex inventory parsing failed"},
        {"entry without version",
         {XpcDictionary{{"error", std::int64_t{0}},
                        {"argv", XpcDictionary{{"remote-cryptex-array",
                                                XpcArray{XpcDictionary{{"remote-cryptex-identifier", "x"}}}}}}}},
         "Cryptex inventory parsing failed"},
        {"a listed cryptex", {XpcDictionary{{"argv", XpcDictionary{{"remote-cryptex-array",
                                                                    XpcArray{XpcDictionary{{"remote-cryptex-identifier", "x"},
                                                                                           {"remote-cryptex-version", "1"}}}}}}}},
         "Cryptex inventory parsing failed"},
        {"writer kept", {bridge::CryptexCheckPeer{}.answer, true}, "Cryptex channel ownership failed"},
    };
    for (const Case& row : cases) {
        try {
            bridge::check_cryptex_owned_channels(row.peer);
            ADD_FAILURE() << row.name << " passed";
        } catch (const RuntimeCheckError& error) {
            EXPECT_STREQ(error.what(), row.message) << row.name;
        }
    }
}

TEST(RuntimeCheck, AnEmptyOrMissingCaBundleFails)
{
    tavrin::test::TempDir folder;
    const std::string empty = (folder / "empty.pem").string();
    std::ofstream(empty) << "";
    for (const std::string& bundle : {empty, (folder / "absent.pem").string()}) {
        try {
            bridge::check_ca_store(bundle);
            ADD_FAILURE() << bundle << " passed";
        } catch (const RuntimeCheckError& error) {
            EXPECT_NE(std::string(error.what()).find("certificate store is empty"), std::string::npos) << error.what();
        }
    }
}

TEST(RuntimeCheck, LoadsInOrderAndStopsAtTheFirstFailure)
{
    std::vector<std::string> ran;
    const auto component = [&](std::string name) {
        return bridge::RuntimeComponent{name, [&ran, name] { ran.push_back(name); }};
    };
    const auto check = [&](std::vector<std::string> ids, bool passes) {
        return bridge::FunctionalCheck{ids, [&ran, ids, passes] {
                                           ran.push_back(ids.front());
                                           if (!passes)
                                               throw RuntimeCheckError(ids.front() + " failed");
                                       }};
    };
    const auto outcome = bridge::check_runtime({component("a"), component("b")},
                                               {check({"one", "two"}, true), check({"three"}, true)});
    EXPECT_EQ(outcome.modules, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(outcome.functionalChecks, (std::vector<std::string>{"one", "two", "three"}));

    ran.clear();
    EXPECT_THROW(bridge::check_runtime({component("a")}, {check({"one"}, false), check({"two"}, true)}),
                 RuntimeCheckError);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "one"}));

    ran.clear();
    try {
        bridge::check_runtime({bridge::RuntimeComponent{"tunnel", {}}, component("b")}, {});
        ADD_FAILURE() << "a missing component passed";
    } catch (const RuntimeCheckError& error) {
        EXPECT_STREQ(error.what(), "runtime component tunnel is not part of this build");
    }
    EXPECT_TRUE(ran.empty());
}

TEST(RuntimeCheck, TheRegistryHoldsTwelveComponentsAndTheChecksInTheirOrder)
{
    EXPECT_EQ(bridge::runtimeComponents().size(), 12U);
    std::vector<std::string> ids;
    for (const auto& check : bridge::functionalChecks())
        ids.insert(ids.end(), check.ids.begin(), check.ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"wda_usb_backend", "usb_backend_libusb0", "usb_backend_libusb1",
                                             "xpc_roundtrip", "five_slot_hid_reports",
                                             "simultaneous_contacts_independent_release", "quic_initial_encryption",
                                             "aes_gcm_roundtrip", "lzfse_roundtrip", "ca_store",
                                             "ddi_async_http_transport", "cryptex_owned_channels"}));
}

// The mode prints nothing on standard output when it fails, here also with libusb 0.1 hidden
// by a bind mount in a private mount namespace; standard error names the first missing component.
TEST(RuntimeCheck, TheModeExitsOneWithNothingOnStandardOutput)
{
    const std::string bridgePath = TAVRIN_TOUCH_BRIDGE_PATH;
    const auto plain = tavrin::test::runChildProgram({"/bin/sh", "-c", "exec \"$0\" --check-runtime 2>/dev/null", bridgePath},
                                                     std::chrono::seconds(30));
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_EQ(plain.output, "");
    const auto errors = tavrin::test::runChildProgram(
        {"/bin/sh", "-c", "exec \"$0\" --check-runtime 2>&1 >/dev/null", bridgePath}, std::chrono::seconds(30));
    EXPECT_EQ(errors.exitCode, 1);
    EXPECT_NE(errors.output.find("runtime component screen_stream_service is not part of this build"), std::string::npos)
        << errors.output;
    const auto unshare = tavrin::test::findProgram("unshare");
    const std::string libusb0 = "/usr/lib/x86_64-linux-gnu/libusb-0.1.so.4";
    if (!unshare || geteuid() != 0 || !std::filesystem::exists(libusb0))
        GTEST_SKIP() << "a private mount namespace needs root and unshare";
    const auto hidden = tavrin::test::runChildProgram(
        {unshare->string(), "-m", "/bin/sh", "-c",
         "mount --bind /dev/null \"$1\" && exec \"$0\" --check-runtime 2>/dev/null", bridgePath, libusb0},
        std::chrono::seconds(30));
    EXPECT_EQ(hidden.exitCode, 1);
    EXPECT_EQ(hidden.output, "");
}

} // namespace
