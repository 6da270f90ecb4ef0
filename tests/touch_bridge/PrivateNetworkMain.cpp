// The tunnel tests give the simulated phone a TUN device and addresses of its own: each test
// program runs in a network namespace of its own, so nothing meets other tests or the machine.
#include "support/PrivateLoopbackNetwork.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    tavrin::test::enterPrivateLoopbackNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
