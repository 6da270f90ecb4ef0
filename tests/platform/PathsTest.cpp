#include "platform/paths.h"

#include "platform/environment.h"
#include "support/TempDir.h"

#include <fstream>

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

// The first executable file of that name along $PATH wins; folders, files without the execute
// bit and names with a slash are never answers.
TEST(Paths, ExecutablesAreFoundAlongTheSearchPath)
{
    tavrin::test::TempDir root;
    const auto plain = root / "plain";
    const auto first = root / "first";
    const auto second = root / "second";
    for (const auto& folder : {plain, first, second})
        std::filesystem::create_directories(folder);
    auto makeFile = [](const std::filesystem::path& path, bool executable) {
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    };
    makeFile(plain / "tool", false);
    makeFile(first / "tool", true);
    makeFile(second / "tool", true);
    std::filesystem::create_directories(first / "folder");

    const auto saved = platform::env::get("PATH");
    platform::env::set("PATH", plain.string() + "::" + first.string() + ":" + second.string());
    EXPECT_EQ(platform::paths::findExecutable("tool"), first / "tool");
    EXPECT_TRUE(platform::paths::findExecutable("folder").empty());
    EXPECT_TRUE(platform::paths::findExecutable("missing").empty());
    EXPECT_TRUE(platform::paths::findExecutable("first/tool").empty());
    EXPECT_TRUE(platform::paths::findExecutable("").empty());
    platform::env::set("PATH", saved.value_or(std::string()));
}

} // namespace
