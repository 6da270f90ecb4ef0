#pragma once
// Shared by the C interface tests: an initialised core whose log goes to a private file, and
// UTF-16 helpers for the exports' texts.
#include "TavrinCore.h"
#include "platform/environment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::test {

inline std::u16string lastError()
{
    return im_last_error();
}

inline MirrorAbi::CaptureOptions defaultOptions()
{
    MirrorAbi::CaptureOptions options{};
    options.size = sizeof options;
    options.version = 18;
    options.renderFpsLimit = 60;
    options.playAudio = 1;
    options.volume = 1.0f;
    return options;
}

class InitialisedCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::env::set("TAVRIN_LOG_FILE", (folder / "core.log").string());
        ASSERT_EQ(im_initialize(), IM_RESULT_OK);
    }
    void TearDown() override { im_shutdown(); }

    TempDir folder;
};

} // namespace tavrin::test

