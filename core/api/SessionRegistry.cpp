/*
 * Keeps the map from handles to session contexts and moves preview renderers out of those contexts
 * when a window changes hands or a session ends. Lookups hand out shared ownership, so a context
 * outlives its removal from the map while a call still uses it. Renderers are moved out under a
 * lock and returned, which leaves their destruction to the caller, after the lock is released.
 */
#include "api/SessionRegistry.h"

#include "api/ApiState.h"
#include "api/Utf16.h"

#include <mutex>

namespace api {

// Lowers A to Z only; the bytes of characters outside ASCII stay as they are. The result is empty
// if the text cannot be converted.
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

// The caller must hold registryMutex, which guards both the counter and the map. The counter only
// goes up, so a destroyed session's handle is not given to the next one.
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

std::vector<std::unique_ptr<media::PreviewRenderer>> takePreviews(MultiSessionContext& context)
{
    std::vector<std::unique_ptr<media::PreviewRenderer>> taken;
    std::lock_guard lock(context.previewMutex);
    for (auto& entry : context.previews)
        taken.push_back(std::move(entry.second));
    context.previews.clear();
    return taken;
}

std::vector<std::unique_ptr<media::PreviewRenderer>> takeWindowFromOwners(platform::WindowHandle window,
                                                                          const MultiSessionContext* skip)
{
    // The contexts are copied under registryMutex and searched after its release, so it is never
    // held together with a preview mutex. The preview mutexes are taken one at a time.
    auto& state = apiState();
    std::vector<std::unique_ptr<media::PreviewRenderer>> taken;
    std::vector<std::shared_ptr<MultiSessionContext>> contexts;
    {
        std::lock_guard registry(state.registryMutex);
        if (state.implicitPreview && state.implicitPreviewWindow == window) {
            taken.push_back(std::move(state.implicitPreview));
            state.implicitPreviewWindow = 0;
        }
        for (const auto& entry : state.registry)
            contexts.push_back(entry.second);
    }
    for (const auto& context : contexts) {
        // The skipped context is the one attaching, which has already looked through its own map.
        if (context.get() == skip)
            continue;
        std::lock_guard lock(context->previewMutex);
        const auto found = context->previews.find(window);
        if (found != context->previews.end()) {
            taken.push_back(std::move(found->second));
            context->previews.erase(found);
        }
    }
    return taken;
}

void forEachPreview(MultiSessionContext& context, const std::function<void(media::PreviewRenderer&)>& apply)
{
    std::lock_guard lock(context.previewMutex);
    for (auto& entry : context.previews)
        apply(*entry.second);
}

void retireSession(MultiSessionContext& context)
{
    context.previewsAllowed = false;
    // Done before contextLock is taken, as the render threads need that lock to fetch frames.
    takePreviews(context).clear();
    std::shared_ptr<capture::ICaptureSession> session;
    bool wasStopped = false;
    {
        std::unique_lock lock(context.contextLock);
        // Moved out so the session can be stopped without contextLock; from here on the other
        // calls find a null session.
        session = std::move(context.session);
        context.session.reset();
        wasStopped = context.stopped;
        context.stopped = true;
    }
    // A session that im_session_stop has already ended is not stopped twice.
    if (session && !wasStopped)
        session->stop();
}

} // namespace api
