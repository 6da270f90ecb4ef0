#pragma once
// The outer half of a test that needs Debian's usbmuxd in a private namespace: it runs the
// inner test there and expects it to pass, or skips where no such namespace can be made.
#include "support/PrivateUsbmuxd.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::test {

inline void expectPassesInsidePrivateUsbmuxd(const std::string& innerTest)
{
    if (insidePrivateUsbmuxd())
        GTEST_SKIP() << "already inside";
    const PrivateUsbmuxdRun run = rerunInsidePrivateUsbmuxd(innerTest);
    if (run.skipped)
        GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    EXPECT_NE(run.result.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.result.output;
    EXPECT_EQ(run.result.output.find("SKIPPED"), std::string::npos) << run.result.output;
}

} // namespace tavrin::test
