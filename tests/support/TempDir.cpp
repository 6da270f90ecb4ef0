#include "support/TempDir.h"

#include "platform/paths.h"

#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace tavrin::test {

TempDir::TempDir()
{
    std::string pattern = (platform::paths::temporaryDirectory() / "tavrin-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace tavrin::test
