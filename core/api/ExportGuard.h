#pragma once
// No exception leaves an export: whatever the body throws becomes -100 with the exception's text.
#include "TavrinCore.h"
#include "api/ApiFailure.h"

#include <exception>

namespace api {

template <typename Body>
std::int32_t guardExport(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& error) {
        try {
            return api_failure(IM_RESULT_INTERNAL, exceptionText(error));
        } catch (...) {
            return IM_RESULT_INTERNAL;
        }
    } catch (...) {
        return api_failure(IM_RESULT_INTERNAL, "Unknown exception");
    }
}

} // namespace api
