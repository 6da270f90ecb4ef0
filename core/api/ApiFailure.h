#pragma once
// The calling thread's last error text and the one way an export reports a failure.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace api {

// Logs "api_failure result=<code> message=<text>" (WARN, "api"), stores the text as the calling
// thread's last error and returns the code, so an export can `return api_failure(...)`.
std::int32_t api_failure(std::int32_t code, std::u16string message) noexcept;
std::int32_t api_failure(std::int32_t code, std::string_view utf8Message) noexcept;

void clearLastError() noexcept;
const char16_t* lastErrorText() noexcept;

// The text for a caught exception: its message, or "Unknown exception" when it has none.
std::u16string exceptionText(const std::exception& error);

} // namespace api
