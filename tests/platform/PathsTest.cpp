#include "platform/paths.h"

#include <gtest/gtest.h>

namespace {

TEST(Paths, ExecutableAndModuleFoldersAgreeForTheTestProgram)
{
    const auto exe = platform::paths::executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(std::filesystem::exists(exe));
    static int marker = 0;
    EXPECT_EQ(platform::paths::moduleDirectory(&marker), exe.parent_path());
}

TEST(Paths, TemporaryDirectoryExists)
{
    EXPECT_TRUE(std::filesystem::is_directory(platform::paths::temporaryDirectory()));
}

} // namespace
