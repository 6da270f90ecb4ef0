#pragma once
// The shape of every setter on a live session: an unknown handle or a stopped session is refused,
// otherwise the change is made under the context lock held exclusively.
#include "TavrinCore.h"
#include "api/ApiFailure.h"
#include "api/SessionRegistry.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace api {

template <typename Apply>
std::int32_t withLiveSession(std::uint64_t handle, Apply&& apply)
{
    const auto context = lookupSession(handle);
    if (!context)
        return api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
    std::unique_lock lock(context->contextLock);
    if (!context->session || context->stopped)
        return api_failure(IM_RESULT_INVALID_ARGUMENT, "Session is stopped");
    apply(*context);
    return IM_RESULT_OK;
}

} // namespace api
