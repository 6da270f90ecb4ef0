#pragma once
// The hub's end of the pipe, served by a test: a named pipe and stop event in a private runtime
// folder, a reader thread that keeps every message the host sends, and the host process itself.
#include "HubProtocol.h"

#include "platform/named_event.h"
#include "platform/named_pipe.h"
#include "platform/process.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wireless_host_test {

struct ReceivedMessage {
    HubMessageHeader header{};
    std::string payload;
};

class ServedHubPipe {
public:
    static constexpr const char* kPipeName = "\\\\.\\pipe\\Tavrin-AirPlay-Hub-test";
    static constexpr const char* kStopEventName = "Local\\Tavrin-AirPlay-Hub-Stop-test";

    // Serves the pipe and creates the stop event in the current runtime folder.
    ServedHubPipe();
    ~ServedHubPipe();

    // Starts `program` with `arguments`; the process environment is handed over as it is now.
    void startHost(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    // The host's exit code once it ended within `limit`; nothing when it did not (it is killed).
    std::optional<int> waitForExit(std::chrono::milliseconds limit);
    platform::process::Process* host() { return host_.get(); }

    // Whether the host's pipe client has connected by now.
    bool connected();
    bool waitForLine(const std::string& text, std::chrono::milliseconds limit);
    bool waitForMessageType(HubMessageType type, std::chrono::milliseconds limit);
    // Waits until the host closed its end (every message it wrote has been read).
    bool waitForEnd(std::chrono::milliseconds limit);
    std::vector<ReceivedMessage> messages();
    // The payloads of the HostLog messages, in order.
    std::vector<std::string> lines();
    // The first line that begins with `prefix`, or empty.
    std::string lineStartingWith(const std::string& prefix);

    bool setStopEvent() { return stopEvent_.set(); }
    // Sends raw bytes to the host; false when the write failed.
    bool sendToHost(const HubMessageHeader& header, const std::string& payload = {});
    // Closes the hub's end of the connection, as a hub that goes away does.
    void closeConnection();

private:
    void serve();

    platform::pipe::PipeServer server_;
    platform::event::NamedEvent stopEvent_;
    std::shared_ptr<platform::pipe::PipeConnection> connection_;
    std::unique_ptr<platform::process::Process> host_;
    std::optional<int> exitCode_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedMessage> messages_;
    bool connected_ = false;
    bool ended_ = false;
    std::thread reader_;
};

} // namespace wireless_host_test
