// The usbmux tests listen on the capture mux's fixed port 37015, so they run in a network
// namespace of their own when the machine allows it; tests that need the port skip otherwise.
#include "support/PrivateLoopbackNetwork.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    tavrin::test::enterPrivateLoopbackNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
