/*
 * Checks the reader of the usbmuxd JSON fixture and the program that serves such a fixture. The
 * first two tests call the parser in process, with one good document and a row of bad ones. The
 * last runs the program as a child and judges it by its exit code and output.
 */
#include "sim/usbmux/UsbmuxdFixture.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {
using namespace tavrin::sim;

TEST(UsbmuxdFixture, ReadsPhonesAndFaultWithDefaults)
{
    const UsbmuxdFixture fixture = parseUsbmuxdFixture(R"({
        "phones": [
            {"udid": "a-serial", "deviceId": 4, "name": "Ann", "productType": "iPad8,1", "paired": false,
             "locked": true, "lockdown": "refuse", "lockdownError": "PasswordProtected", "productId": 4779},
            {"udid": "b-serial"}
        ],
        "fault": {"kind": "slow", "messageType": "ListDevices", "delayMs": 20}
    })");
    ASSERT_EQ(fixture.phones.size(), 2u);
    const SimulatedPhone& first = fixture.phones[0];
    EXPECT_EQ(first.udid, "a-serial");
    EXPECT_EQ(first.deviceId, 4u);
    EXPECT_EQ(first.deviceName, "Ann");
    EXPECT_EQ(first.productType, "iPad8,1");
    // JSON has no hex numbers: 4779 in the fixture is 0x12AB.
    EXPECT_EQ(first.productId, 0x12ABu);
    EXPECT_FALSE(first.paired);
    EXPECT_TRUE(first.locked);
    EXPECT_EQ(first.lockdown, LockdownBehaviour::RefuseWithError);
    EXPECT_EQ(first.lockdownError, "PasswordProtected");
    // The second phone gives only its udid, so these two values are the parser's defaults.
    EXPECT_EQ(fixture.phones[1].connectionType, "USB");
    EXPECT_TRUE(fixture.phones[1].paired);
    EXPECT_EQ(fixture.fault.kind, UsbmuxFaultKind::Slow);
    EXPECT_EQ(fixture.fault.messageType, "ListDevices");
    EXPECT_EQ(fixture.fault.delayMs, 20);
}

TEST(UsbmuxdFixture, RejectsWhatItCannotUseWithAClearError)
{
    for (const char* bad : {"[]", "{\"phones\": {}}", "{\"phones\": [{}]}", "{\"phones\": [{\"udid\": 5}]}",
                            "{\"phones\": [{\"udid\": \"a\", \"lockdown\": \"sometimes\"}]}",
                            "{\"fault\": {\"kind\": \"gremlins\"}}", "{\"phones\": [{\"udid\": \"a\", \"deviceId\": \"x\"}]}",
                            "{not json"}) {
        // Broken JSON, wrong types and unknown words must all end in the same exception type, so a
        // caller needs one handler.
        EXPECT_THROW(parseUsbmuxdFixture(bad), std::invalid_argument) << bad;
    }
}

TEST(SimulatedUsbmuxdProgram, ServesUntilItsInputEnds)
{
    tavrin::test::TempDir folder;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the child reads it.
    std::ofstream(folder / "phones.json") << R"({"phones": [{"udid": "a-serial"}]})";
    const std::string socket = (folder / "usbmuxd").string();
    const auto result = tavrin::test::runChildProgram(
        {TAVRIN_SIM_USBMUXD_PATH, "--listen", "UNIX:" + socket, "--fixture", (folder / "phones.json").string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "listening UNIX:" + socket + "\n");

    const auto usage = tavrin::test::runChildProgram({TAVRIN_SIM_USBMUXD_PATH, "--listen", "nowhere"});
    // Bad arguments give 2, apart from the 0 of a normal end.
    EXPECT_EQ(usage.exitCode, 2);
}

} // namespace
