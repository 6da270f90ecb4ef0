// GoogleTest main of test programs that use the simulated USB bus.
#include "sim/phone_usb/UsbEmulation.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    tavrin::sim::restartUnderUsbEmulationIfNeeded(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
