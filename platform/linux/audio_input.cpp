// The default source through libpulse (PipeWire's pulse server answers the same), asked on a
// private main loop that the caller's time-out bounds.
#include "platform/audio_input.h"

#include <pulse/pulseaudio.h>

#include <memory>

namespace platform::audio {
namespace {

struct Query {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::string defaultName;
    std::optional<InputSource> source;
    bool done = false;
};

void sourceAnswered(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* query = static_cast<Query*>(data);
    if (eol != 0 || info == nullptr) {
        query->done = true;
        return;
    }
    InputSource source;
    source.name = info->name != nullptr ? info->name : "";
    source.description = info->description != nullptr ? info->description : source.name;
    source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    query->source = source;
}

void serverAnswered(pa_context* context, const pa_server_info* info, void* data)
{
    auto* query = static_cast<Query*>(data);
    if (info == nullptr || info->default_source_name == nullptr || *info->default_source_name == '\0') {
        query->done = true;
        return;
    }
    query->defaultName = info->default_source_name;
    pa_operation* operation = pa_context_get_source_info_by_name(context, info->default_source_name, sourceAnswered, query);
    if (operation == nullptr)
        query->done = true;
    else
        pa_operation_unref(operation);
}

void stateChanged(pa_context* context, void* data)
{
    auto* query = static_cast<Query*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        pa_operation* operation = pa_context_get_server_info(context, serverAnswered, query);
        if (operation == nullptr)
            query->done = true;
        else
            pa_operation_unref(operation);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        query->done = true;
        break;
    default:
        break;
    }
}

} // namespace

std::optional<InputSource> defaultInput(std::chrono::milliseconds timeout)
{
    Query query;
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), pa_mainloop_free);
    if (!loop)
        return std::nullopt;
    query.loop = loop.get();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop.get()), "tavrin-input-query");
    if (context == nullptr)
        return std::nullopt;
    query.context = context;
    pa_context_set_state_callback(context, stateChanged, &query);
    // No autospawn: a query must never start a sound server.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        query.done = true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!query.done) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
            pa_mainloop_dispatch(loop.get()) < 0)
            break;
    }
    std::optional<InputSource> result = query.done ? query.source : std::nullopt;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    return result;
}

} // namespace platform::audio
