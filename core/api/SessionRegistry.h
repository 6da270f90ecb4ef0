#pragma once
// Handle bookkeeping shared by every export that creates or reaches a session.
#include "api/MultiSessionContext.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace api {

// The UDID as UTF-8 with A..Z lowered and nothing else changed; none when it is not valid UTF-16.
std::optional<std::string> deviceKey(std::u16string_view udid);

// The context behind a handle, or empty. The copy keeps the context alive while the caller uses it.
std::shared_ptr<MultiSessionContext> lookupSession(std::uint64_t handle);

// Takes the next handle and registers the context under it. The caller holds the registry mutex.
std::uint64_t registerSessionLocked(std::shared_ptr<MultiSessionContext> context);

// The product type the device refresh last saw for a device key; empty when it saw none.
std::u16string cachedProductType(const std::string& key);

// Takes the session out of the context and marks it stopped; stops it (outside the context lock)
// unless it was already stopped. Shared by destroy and shutdown.
void retireSession(MultiSessionContext& context);

} // namespace api
