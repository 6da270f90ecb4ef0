/*
 * Plays a video fixture through a simulated phone and the host's QuickTime session, joined by a
 * loopback driver, and hands out the video samples that come through. Results are kept per fixture
 * name and frame count for the life of the process, so tests that share a pair pay for one run.
 */
#include "PhoneSamples.h"
#include "sim/phone_stream/LoopbackStreamDriver.h"
#include "sim/phone_stream/SimulatedStreamPhone.h"
#include "sim/phone_stream/VideoFixture.h"
#include "support/ManualClock.h"

#include <map>
#include <mutex>
#include <utility>

namespace tavrin::test {

const std::vector<media::SampleBuffer>& phoneVideoSamples(const std::string& fixtureName, std::size_t frames)
{
    static std::mutex lock;
    static std::map<std::pair<std::string, std::size_t>, std::vector<media::SampleBuffer>> cache;
    std::lock_guard guard(lock);
    // Map elements keep their address when later pairs are added, so references handed out earlier
    // stay valid.
    auto& samples = cache[{fixtureName, frames}];
    if (!samples.empty())
        return samples;
    const sim::VideoFixture fixture = sim::VideoFixture::load(fixtureName);
    sim::StreamPhoneOptions options;
    options.video = &fixture;
    options.audio = false;
    options.frameLimit = frames;
    capture::QuickTimeSessionConfig config;
    config.displayWidth = fixture.info.width;
    config.displayHeight = fixture.info.height;
    config.frameRate = 60;
    config.valeria = true;
    ManualClock clock;
    sim::SimulatedStreamPhone phone(options);
    capture::QuickTimeSession session(config, clock);
    sim::LoopbackStreamDriver driver(phone, session);
    phone.start();
    driver.run();
    samples = driver.videoSamples();
    return samples;
}

} // namespace tavrin::test
