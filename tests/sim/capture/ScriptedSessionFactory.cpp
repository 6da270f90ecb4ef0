#include "sim/capture/ScriptedSessionFactory.h"

#include "api/WiredSessionFactory.h"

#include "platform/environment.h"

#include <cstdio>
#include <mutex>

namespace tavrin::sim {
namespace {

// A program that loads the library can only choose the played stream before it starts:
// TAVRIN_SCRIPTED_STREAM=<width>x<height>@<frames per second>, e.g. 1170x2532@60.
CaptureScript defaultScript()
{
    CaptureScript playing;
    playing.play = true;
    playing.activationMs = 200;
    const auto stream = platform::env::get("TAVRIN_SCRIPTED_STREAM");
    unsigned width = 0;
    unsigned height = 0;
    unsigned rate = 0;
    char end = 0;
    if (stream && std::sscanf(stream->c_str(), "%ux%u@%u%c", &width, &height, &rate, &end) == 3 && width > 0 &&
        width <= 8192 && height > 0 && height <= 8192 && rate > 0 && rate <= 240) {
        playing.width = width;
        playing.height = height;
        playing.frameIntervalUs = 1'000'000u / rate;
    }
    return playing;
}

struct FactoryState {
    std::mutex mutex;
    CaptureScript script = defaultScript();
    std::weak_ptr<ScriptedCaptureSession> last;
    std::size_t created = 0;
};

FactoryState& factory()
{
    static FactoryState* state = new FactoryState;
    return *state;
}

} // namespace

void setCaptureScript(CaptureScript script)
{
    std::lock_guard lock(factory().mutex);
    factory().script = std::move(script);
}

std::shared_ptr<ScriptedCaptureSession> lastScriptedSession()
{
    std::lock_guard lock(factory().mutex);
    return factory().last.lock();
}

std::size_t scriptedSessionsCreated()
{
    std::lock_guard lock(factory().mutex);
    return factory().created;
}

void noteAudio(const std::string& udid, const char* event, bool enabled)
{
    const auto path = platform::env::get("TAVRIN_SCRIPTED_AUDIO_LOG");
    if (!path || path->empty())
        return;
    static std::mutex writing;
    std::lock_guard lock(writing);
    if (std::FILE* file = std::fopen(path->c_str(), "ae")) {
        std::fprintf(file, "%s %s %d\n", udid.c_str(), event, enabled ? 1 : 0);
        std::fclose(file);
    }
}

} // namespace tavrin::sim

namespace api {

std::shared_ptr<capture::ICaptureSession> createWiredSession(const std::string& udid, const SessionSettings& settings,
                                                             const std::u16string& productType)
{
    auto& state = tavrin::sim::factory();
    std::shared_ptr<tavrin::sim::ScriptedCaptureSession> session;
    {
        std::lock_guard lock(state.mutex);
        session = std::make_shared<tavrin::sim::ScriptedCaptureSession>(udid, settings, productType, state.script);
        state.last = session;
        ++state.created;
    }
    tavrin::sim::noteAudio(udid, "created", settings.playAudio != 0);
    session->start();
    return session;
}

} // namespace api
