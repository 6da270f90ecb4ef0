#pragma once
// Handle bookkeeping shared by every export that creates or reaches a session.
#include "api/MultiSessionContext.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

namespace api {

// The UDID as UTF-8 with A..Z lowered and nothing else changed; none when it is not valid UTF-16.
std::optional<std::string> deviceKey(std::u16string_view udid);

// The context behind a handle, or empty. The copy keeps the context alive while the caller uses it.
std::shared_ptr<MultiSessionContext> lookupSession(std::uint64_t handle);

// Takes the next handle and registers the context under it. The caller holds the registry mutex.
std::uint64_t registerSessionLocked(std::shared_ptr<MultiSessionContext> context);

// The product type the device refresh last saw for a device key; empty when it saw none.
std::u16string cachedProductType(const std::string& key);

// Moves every preview renderer out of the context under its preview mutex; the caller destroys
// them after the mutex is released (each joins its render thread).
std::vector<std::unique_ptr<media::PreviewRenderer>> takePreviews(MultiSessionContext& context);

// Calls `apply` for every attached renderer under the context's preview mutex.
void forEachPreview(MultiSessionContext& context, const std::function<void(media::PreviewRenderer&)>& apply);

// Takes a preview window from every owner but `skip` (the implicit preview included). The caller
// holds the preview-attach mutex and destroys what is returned once its own locks allow.
std::vector<std::unique_ptr<media::PreviewRenderer>> takeWindowFromOwners(platform::WindowHandle window,
                                                                          const MultiSessionContext* skip);

// Takes the session out of the context and marks it stopped; stops it (outside the context lock)
// unless it was already stopped. Shared by destroy and shutdown.
void retireSession(MultiSessionContext& context);

} // namespace api
