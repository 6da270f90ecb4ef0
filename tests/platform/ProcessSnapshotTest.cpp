#include "platform/process_info.h"
#include "platform/process_snapshot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

namespace {

TEST(ProcessSnapshot, ListsThisProcessWithItsParentAndFullExecutableName)
{
    const auto snapshot = platform::processSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    const auto self = std::find_if(snapshot->begin(), snapshot->end(), [](const platform::ProcessEntry& entry) {
        return entry.processId == platform::currentProcessId();
    });
    ASSERT_NE(self, snapshot->end());
    EXPECT_EQ(self->parentProcessId, static_cast<std::uint32_t>(::getppid()));
    // Longer than the kernel's 15-byte task name: the name comes from the executable itself.
    EXPECT_EQ(self->executableName, "platform_tests");
}

} // namespace
