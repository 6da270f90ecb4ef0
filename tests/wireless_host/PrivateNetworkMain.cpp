// Every test that starts the host runs it in a network namespace of its own: the host's DLNA
// renderer listens on the fixed ports 8090 and 1900 and joins the discovery group, and nothing
// of that may meet other tests or leave the machine.
#include "support/PrivateLoopbackNetwork.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    tavrin::test::enterPrivateLoopbackNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
