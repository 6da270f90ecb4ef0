#pragma once
// One plain ASCII line per call, ended by a line feed and written at once.
#include <cstdio>
#include <string_view>

namespace usb_switch {

inline void writeLine(std::FILE* stream, std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

inline void printLine(std::string_view line)
{
    writeLine(stdout, line);
}

inline void errorLine(std::string_view line)
{
    writeLine(stderr, line);
}

inline const char* flag(bool value)
{
    return value ? "1" : "0";
}

} // namespace usb_switch
