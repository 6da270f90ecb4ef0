// The stand-in receiver library on its own, loaded as the host loads it: the key it publishes,
// its refusals, and no callback once its stop has returned.
#include "AirServerInterface.h"

#include "platform/crypto.h"
#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

namespace wireless_host_test {
namespace {

using namespace std::chrono_literals;
using namespace airplay_library;

// Counts the calls to all slots together and the pictures separately. The counters are atomic so
// that the library may call from another thread while the test reads them.
class CountingCallback final : public IAirServerCallback {
public:
    void connected(const char*, const char*) override { ++calls; }
    void disconnected(const char*, const char*) override { ++calls; }
    void audioFrame(AirPlayAudioFrame*, const char*, const char*) override { ++calls; }
    void videoFrame(AirPlayVideoFrame* frame, const char*, const char*) override
    {
        ++calls;
        ++videos;
        lastPitch = frame->pitchY;
    }
    void mediaUrl(const char*, double, double) override { ++calls; }
    void playbackState(double*, double*, double*) override { ++calls; }
    void volume(float, const char*, const char*) override { ++calls; }
    void log(int, const char*) override { ++calls; }

    std::atomic<int> calls{0};
    std::atomic<int> videos{0};
    std::atomic<std::uint32_t> lastPitch{0};
};

// Belongs with the public key expected in the first test; the two have to be changed together.
constexpr const char* kSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";

class StandInLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        library_ = platform::DynamicLibrary::open(TAVRIN_STANDIN_LIBRARY);
        ASSERT_TRUE(library_) << library_.error();
        start_ = reinterpret_cast<ServerStart>(library_.resolve(kServerStartSymbol));
        stop_ = reinterpret_cast<ServerStop>(library_.resolve(kServerStopSymbol));
        ASSERT_TRUE(start_ && stop_);
        // The seed has to be in the environment before start_ is called. A public key left from an
        // earlier run is cleared so that it cannot satisfy a test.
        platform::env::set(kPairingSeedVariable, kSeed);
        platform::env::unset(kPublicKeyVariable);
    }
    void TearDown() override
    {
        for (const char* name : {kPairingSeedVariable, kPublicKeyVariable, "TAVRIN_AIRPLAY_STANDIN_SCENARIO"})
            platform::env::unset(name);
    }

    platform::DynamicLibrary library_;
    ServerStart start_ = nullptr;
    ServerStop stop_ = nullptr;
    CountingCallback callback_;
    tavrin::test::TempDir temp_;
};

TEST_F(StandInLibrary, PublishesTheEd25519KeyOfTheSeedAndPlaysNoSenderWithoutAScenario)
{
    void* server = start_("Receiver", 5001, 7001, &callback_);
    ASSERT_NE(server, nullptr);
    // RFC 8032's first test key, in lower-case hexadecimal.
    EXPECT_EQ(platform::env::get(kPublicKeyVariable),
              "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // Gives an unwanted callback time to arrive before the count is checked.
    std::this_thread::sleep_for(50ms);
    stop_(server);
    EXPECT_EQ(callback_.calls, 0);
}

TEST_F(StandInLibrary, RefusesToStartWithoutASeedOrWithABadScenario)
{
    // The seeds are an empty one, one of full length with two characters that are not hexadecimal,
    // and one of just four digits. The count checked at the end covers these starts too, so a
    // refused seed must make no callback.
    for (const char* seed : {"", "zz61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60", "9d61"}) {
        platform::env::set(kPairingSeedVariable, seed);
        EXPECT_EQ(start_("Receiver", 5001, 7001, &callback_), nullptr) << seed;
    }
    platform::env::set(kPairingSeedVariable, kSeed);
    std::ofstream(temp_ / "bad.txt") << "connected\n";
    platform::env::set("TAVRIN_AIRPLAY_STANDIN_SCENARIO", (temp_ / "bad.txt").string());
    EXPECT_EQ(start_("Receiver", 5001, 7001, &callback_), nullptr);
    EXPECT_EQ(callback_.calls, 1) << "the reason went to the log slot";
}

TEST_F(StandInLibrary, NoCallbackArrivesAfterItsStopReturns)
{
    // A 16 by 16 picture at one and a half bytes per pixel: 256 bytes of luma and 64 for each of
    // two chroma planes, 384 in all.
    std::vector<char> picture(16 * 16 * 3 / 2, 9);
    std::ofstream(temp_ / "p.yuv", std::ios::binary).write(picture.data(), static_cast<std::streamsize>(picture.size()));
    std::ofstream scenario(temp_ / "s.txt");
    for (int s = 0; s < 8; ++s)
        scenario << "sender dev-" << s << " Phone " << s << "\nconnected\nvideoloop " << (temp_ / "p.yuv").string()
                 << " 16 16 16 1000 1000000\ndisconnected\n";
    // The stream stays in scope until the test ends, so it is closed here to have the whole
    // scenario in the file before start_ is called.
    scenario.close();
    platform::env::set("TAVRIN_AIRPLAY_STANDIN_SCENARIO", (temp_ / "s.txt").string());
    void* server = start_("Receiver", 5001, 7001, &callback_);
    ASSERT_NE(server, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The check after the stop means something only if callbacks were flowing before it, so 200
    // pictures are awaited, for ten seconds at the longest.
    while (callback_.videos < 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(callback_.videos, 200) << "waited for the senders' pictures";
    // A width of 16 plus a pad of 16 gives the row pitch of 32.
    EXPECT_EQ(callback_.lastPitch, 32u) << "rows widened by the pad";
    stop_(server);
    // Read after stop_ has returned, so callbacks made during the stop are allowed; one that
    // arrives in the following 100 ms changes the count and fails the test.
    const int atStop = callback_.calls;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(callback_.calls, atStop);
}

} // namespace
} // namespace wireless_host_test
