#include "api/ApiFailure.h"

#include "api/Utf16.h"
#include "log/DiagnosticLog.h"

#include <fmt/format.h>

#include <exception>

namespace api {
namespace {

std::u16string& threadLastError()
{
    thread_local std::u16string text;
    return text;
}

} // namespace

std::int32_t api_failure(std::int32_t code, std::u16string message) noexcept
{
    try {
        const std::string utf8 = toUtf8(message).value_or(std::string());
        diagnostics::logWithLevel(diagnostics::Warn, "api",
                                  fmt::format("api_failure result={} message={}", code, utf8));
    } catch (...) {
    }
    threadLastError() = std::move(message);
    return code;
}

std::int32_t api_failure(std::int32_t code, std::string_view utf8Message) noexcept
{
    try {
        return api_failure(code, toUtf16(utf8Message));
    } catch (...) {
        return code;
    }
}

void clearLastError() noexcept
{
    threadLastError().clear();
}

const char16_t* lastErrorText() noexcept
{
    return threadLastError().c_str();
}

std::u16string exceptionText(const std::exception& error)
{
    const char* what = error.what();
    if (what == nullptr || *what == '\0')
        return u"Unknown exception";
    return toUtf16(what);
}

} // namespace api
