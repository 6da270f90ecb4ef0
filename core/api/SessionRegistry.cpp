#include "api/SessionRegistry.h"

#include "api/ApiState.h"
#include "api/Utf16.h"

#include <mutex>

namespace api {

std::optional<std::string> deviceKey(std::u16string_view udid)
{
    auto key = toUtf8(udid);
    if (!key)
        return std::nullopt;
    for (char& byte : *key)
        if (byte >= 'A' && byte <= 'Z')
            byte = char(byte - 'A' + 'a');
    return key;
}

std::shared_ptr<MultiSessionContext> lookupSession(std::uint64_t handle)
{
    auto& state = apiState();
    std::lock_guard registry(state.registryMutex);
    const auto found = state.registry.find(handle);
    return found == state.registry.end() ? nullptr : found->second;
}

std::uint64_t registerSessionLocked(std::shared_ptr<MultiSessionContext> context)
{
    auto& state = apiState();
    const std::uint64_t handle = state.nextHandle++;
    state.registry.emplace(handle, std::move(context));
    return handle;
}

std::u16string cachedProductType(const std::string& key)
{
    auto& state = apiState();
    std::lock_guard cache(state.productTypeMutex);
    const auto found = state.productTypes.find(key);
    return found == state.productTypes.end() ? std::u16string() : found->second;
}

void retireSession(MultiSessionContext& context)
{
    context.previewsAllowed = false;
    std::shared_ptr<capture::ICaptureSession> session;
    bool wasStopped = false;
    {
        std::unique_lock lock(context.contextLock);
        session = std::move(context.session);
        context.session.reset();
        wasStopped = context.stopped;
        context.stopped = true;
    }
    if (session && !wasStopped)
        session->stop();
}

} // namespace api
