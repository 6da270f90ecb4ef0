// GoogleTest main of the orientation observer's run on the emulated bus: under umockdev's preload
// library, with the system's lockdown folder replaced by a folder of the test's own, where the
// test leaves the pair record the loopback usbmuxd server of the real bridge reads.
#include "support/PrivateLockdownFolder.h"
#include "support/TempDir.h"
#include "sim/phone_usb/UsbEmulation.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    tavrin::sim::restartUnderUsbEmulationIfNeeded(argv);
    const tavrin::test::TempDir lockdown;
    tavrin::test::enterPrivateLockdownFolder(lockdown.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
