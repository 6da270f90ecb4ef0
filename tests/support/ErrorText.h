#pragma once
// The text of the exception a call throws, or "no error": lets tables of malformed inputs name
// the exact message each one must give.
#include <exception>
#include <string>

namespace tavrin::test {

template <typename Call>
std::string errorOf(Call&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace tavrin::test
