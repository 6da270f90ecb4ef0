// Runs alone in its own folder: the process-wide runtime looks for "Wireless" beside the code
// that holds it, which for this test program is the program's own folder.
#include "media/FfmpegRuntime.h"
#include "platform/paths.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(FfmpegRuntimeOnce, AFailedLoadIsNotTriedAgain)
{
    const auto folder = platform::paths::executableDirectory() / "Wireless";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(FAKE_AVUTIL_WRONG_MAJOR, folder / media::ffmpegAvutilFile);
    EXPECT_FALSE(media::isFfmpegRuntimeAvailable());
    std::filesystem::remove_all(folder); // the system's libraries would now load
    EXPECT_FALSE(media::isFfmpegRuntimeAvailable());
    EXPECT_EQ(media::sharedFfmpegRuntime(), nullptr);
}

} // namespace
