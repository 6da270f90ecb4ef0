#pragma once
// A whole file as bytes (empty when it cannot be read), for tests that look at what a program wrote.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavrin::test {

inline std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tavrin::test
