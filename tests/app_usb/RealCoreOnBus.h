#pragma once
// What a test of the real core over the emulated USB bus loads once: the built core library (a
// log file of its own unless whoever runs the test chose one, kept for reading afterwards) and
// the phone-sized video fixture the simulated phone streams.
#include "devices/MirrorCoreBridge.h"
#include "platform/environment.h"
#include "sim/phone_stream/VideoFixture.h"
#include "support/TempDir.h"

#include <QString>

#include <memory>

namespace tavrin::test {

struct RealCoreOnBus {
    // Empty when the core is loaded, else why it is not.
    QString load()
    {
        if (!platform::env::isDefined("TAVRIN_LOG_FILE"))
            platform::env::set("TAVRIN_LOG_FILE", (scratch.path() / "tavrin.log").string());
        logPath = QString::fromStdString(platform::env::get("TAVRIN_LOG_FILE").value_or(""));
        platform::env::set("TAVRIN_RUNTIME_DIR", TAVRIN_CORE_RUNTIME_DIR);
        bridge = std::make_unique<MirrorCoreBridge>();
        if (!bridge->isLoaded())
            return bridge->loadError();
        fixture = ::sim::VideoFixture::load("h264_high_1170x2532");
        return {};
    }

    TempDir scratch;
    QString logPath;
    ::sim::VideoFixture fixture;
    std::unique_ptr<MirrorCoreBridge> bridge;
};

} // namespace tavrin::test
