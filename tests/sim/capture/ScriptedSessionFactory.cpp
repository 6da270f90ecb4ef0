#include "sim/capture/ScriptedSessionFactory.h"

#include "api/WiredSessionFactory.h"

#include <mutex>

namespace tavrin::sim {
namespace {

struct FactoryState {
    std::mutex mutex;
    CaptureScript script = [] {
        CaptureScript playing;
        playing.play = true;
        playing.activationMs = 200;
        return playing;
    }();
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
    session->start();
    return session;
}

} // namespace api
