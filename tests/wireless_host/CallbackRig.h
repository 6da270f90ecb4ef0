#pragma once
// An AirPlayCallback on a real PipeChannel whose far end records everything it reads, on a clock
// the test moves: what the callback sends is read back as headers, payloads and log lines.
#include "AirPlayCallback.h"
#include "ChannelPeer.h"
#include "PipeChannel.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace wireless_host_test {

struct RecordedMessage {
    HubMessageHeader header;
    std::vector<std::uint8_t> payload;
    HubMessageType type() const { return static_cast<HubMessageType>(header.type); }
    std::string text() const { return std::string(payload.begin(), payload.end()); }
};

class CallbackRig {
public:
    CallbackRig() : channel(peer.hostEnd()), callback(channel, clock) { peer.drain(); }

    // Waits until every queued message is written or was given up for a newer one.
    bool settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto& c = channel.counters();
        while (c.written + c.replacedVideo + c.droppedAudio + c.droppedVideo + c.droppedLog + c.droppedOther
               < c.enqueued) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return peer.waitForMessages(c.written, std::chrono::seconds(10));
    }
    // Everything the callback queued so far, read back once written.
    std::vector<RecordedMessage> messages()
    {
        EXPECT_TRUE(settle()) << "waited for the channel to write out what was queued";
        const auto headers = peer.headers();
        const auto payloads = peer.payloads();
        std::vector<RecordedMessage> out;
        for (std::size_t i = 0; i < headers.size(); ++i)
            out.push_back({headers[i], payloads[i]});
        return out;
    }
    std::vector<RecordedMessage> messagesOf(HubMessageType type)
    {
        std::vector<RecordedMessage> out;
        for (auto& m : messages())
            if (m.type() == type)
                out.push_back(std::move(m));
        return out;
    }
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (const auto& m : messagesOf(HubMessageType::HostLog))
            out.push_back(m.text());
        return out;
    }
    std::string lastLine()
    {
        const auto all = lines();
        return all.empty() ? std::string() : all.back();
    }
    // Messages other than log lines.
    std::vector<RecordedMessage> commands()
    {
        std::vector<RecordedMessage> out;
        for (auto& m : messages())
            if (m.type() != HubMessageType::HostLog)
                out.push_back(std::move(m));
        return out;
    }

    ChannelPeer peer;
    tavrin::test::ManualClock clock;
    wireless_host::PipeChannel channel;
    wireless_host::AirPlayCallback callback;
};

} // namespace wireless_host_test
