#pragma once
// How the fake core's sessions answer once a test has set a script (fake_core_script_session);
// shared by the fake library and the tests that drive it. Before a script is set the session
// exports keep their fixed answers.
#include <cstdint>

struct FakeSessionScript {
    std::int32_t createResult = 0;
    std::uint64_t handle = 41;
    std::int32_t statusResult = 0;
    std::uint32_t state = 4;
    std::uint32_t failureKind = 0;
    std::uint32_t failureStage = 0;
    std::int32_t errorCode = 0;
    char16_t message[192] = {};
    // Every time stamp query reports a newer frame.
    bool frames = true;
    std::int32_t sizeQueryResult = -3;
    std::uint32_t neededSize = 0; // 0: height × stride
    std::uint32_t width = 8;
    std::uint32_t height = 16;
    std::uint32_t stride = 0; // 0: 4 × width
    std::uint32_t pixelFormat = 1;
    std::int32_t copyResult = 0;
    std::int32_t stopResult = 0;
    // Audio switches that fail before one succeeds.
    std::uint32_t audioFailures = 0;
    // Each diagnostic line the library takes holds its caller this long.
    std::uint32_t logDelayMs = 0;
};
