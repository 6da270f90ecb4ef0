#pragma once
// Text of the switch tool's command lines: arguments quoted by the Windows rules (the launcher
// builds one command-line string and splits it back by the same rules), and ASCII widening.
#include <string>
#include <string_view>

namespace transport {

// Always a quoted argument; "" for an empty text.
std::u16string quoteCommandLineArgument(std::u16string_view argument);
// Each byte below 128 widened. A byte of 128 or more gives the empty text; a NUL ends the text
// when only NULs follow it and gives the empty text otherwise.
std::u16string asciiToWide(std::string_view text);
// An argument of the child's argument vector: ASCII as it is, any other unit as '?' (the
// arguments the launcher builds are ASCII by construction).
std::string narrowArgument(std::u16string_view text);

} // namespace transport
