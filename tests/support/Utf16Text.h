#pragma once
// The C interface's UTF-16 texts of plain ASCII, both ways, for tests.
#include <string>

namespace tavrin::test {

inline std::string narrow(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

inline std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

} // namespace tavrin::test
