#pragma once
// No exception leaves an export: the body's result, or -100 with the exception's text.
#include "TavrinCore.h"
#include "api/ApiFailure.h"

#include <cstdint>
#include <exception>

namespace api {

template <typename Body>
std::int32_t guardedExport(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& error) {
        return api_failure(IM_RESULT_INTERNAL, exceptionText(error));
    } catch (...) {
        return api_failure(IM_RESULT_INTERNAL, "Unknown exception");
    }
}

} // namespace api
