/*
 * Serves one client on the test pipe and gathers what it sends. A reader thread accepts the
 * connection, reads header and payload in turn and appends each complete message to a list; the
 * list and the connected and ended flags share one mutex, and a condition variable is notified
 * after each change. The wait methods sleep on that variable and search the whole list, so a
 * message that came before the call counts too. The host process is started and awaited by the
 * caller, separately from the pipe.
 */
#include "ServedHubPipe.h"
#include "support/ProcessReaper.h"

#include "wireless/HubPipeChannel.h"

#include <stdexcept>

namespace wireless_host_test {

using namespace std::chrono_literals;

ServedHubPipe::ServedHubPipe() : connection_(std::make_shared<platform::pipe::PipeConnection>())
{
    platform::pipe::PipeServerOptions options;
    options.inputBufferBytes = 8 << 20;
    if (const int error = platform::pipe::PipeServer::create(kPipeName, options, server_); error != 0)
        throw std::runtime_error("could not serve the test pipe: " + std::to_string(error));
    if (const int error = platform::event::NamedEvent::create(kStopEventName, stopEvent_); error != 0)
        throw std::runtime_error("could not create the test stop event: " + std::to_string(error));
    // Started last, when the pipe server and the stop event exist, so a throw above leaves no
    // running thread behind.
    reader_ = std::thread([this] { serve(); });
}

ServedHubPipe::~ServedHubPipe()
{
    if (host_ && !exitCode_)
        waitForExit(2000ms);
    // The reader may be blocked waiting for a client or reading from one, so both are cancelled
    // before the join.
    server_.cancel();
    connection_->cancel();
    reader_.join();
}

void ServedHubPipe::serve()
{
    const bool accepted = server_.waitForClient(*connection_) == 0;
    {
        std::lock_guard lock(mutex_);
        connected_ = accepted;
    }
    changed_.notify_all();
    hub::PipeByteChannel channel(*connection_);
    // Without a client the loop is skipped and ended_ is still set, so waitForEnd returns true in
    // that case as well.
    while (accepted) {
        ReceivedMessage message;
        if (!hub::readHeader(channel, message.header))
            break;
        message.payload.resize(message.header.payloadLength);
        // A message cut off within its payload is dropped, not stored in part.
        if (!hub::readExact(channel, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(message.payload.data()),
                                                           message.payload.size())))
            break;
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
        }
        changed_.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

void ServedHubPipe::startHost(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    platform::process::LaunchOptions launch;
    launch.program = program;
    launch.arguments = arguments;
    launch.output = platform::process::Stream::Null;
    launch.error = platform::process::Stream::Inherit;
    host_ = platform::process::spawn(launch);
}

std::optional<int> ServedHubPipe::waitForExit(std::chrono::milliseconds limit)
{
    // A stored code is returned without waiting again, and when no host was started the result is
    // empty.
    if (exitCode_ || !host_)
        return exitCode_;
    using Outcome = platform::process::WaitResult::Outcome;
    const auto result = host_->wait(limit);
    if (result.outcome == Outcome::Exited) {
        exitCode_ = result.code;
        return exitCode_;
    }
    tavrin::test::endChild(host_.get());
    return std::nullopt;
}

bool ServedHubPipe::connected()
{
    std::lock_guard lock(mutex_);
    return connected_;
}

bool ServedHubPipe::waitForLine(const std::string& text, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        for (const auto& message : messages_) {
            if (message.header.type == static_cast<std::uint16_t>(HubMessageType::HostLog)
                && message.payload.find(text) != std::string::npos)
                return true;
        }
        return false;
    });
}

bool ServedHubPipe::waitForMessageType(HubMessageType type, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        for (const auto& message : messages_) {
            if (message.header.type == static_cast<std::uint16_t>(type))
                return true;
        }
        return false;
    });
}

bool ServedHubPipe::waitForEnd(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_; });
}

std::vector<ReceivedMessage> ServedHubPipe::messages()
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> ServedHubPipe::lines()
{
    std::vector<std::string> out;
    // Works on the copy that messages() returns, so the mutex is not held while the payloads are
    // filtered.
    for (const auto& message : messages()) {
        if (message.header.type == static_cast<std::uint16_t>(HubMessageType::HostLog))
            out.push_back(message.payload);
    }
    return out;
}

std::string ServedHubPipe::lineStartingWith(const std::string& prefix)
{
    for (const auto& line : lines()) {
        if (line.starts_with(prefix))
            return line;
    }
    return {};
}

bool ServedHubPipe::sendToHost(const HubMessageHeader& header, const std::string& payload)
{
    // The header goes out as the caller filled it: payloadLength is not taken from the payload, so
    // the caller has to set it and can also announce a length that differs from what is sent.
    hub::PipeByteChannel channel(*connection_);
    std::uint8_t bytes[hub::kHeaderSize];
    hub::encodeHeader(header, std::span<std::uint8_t, hub::kHeaderSize>(bytes));
    return hub::writeAll(channel, bytes)
        && hub::writeAll(channel, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                                                payload.size()));
}

void ServedHubPipe::closeConnection()
{
    connection_->cancel();
}

} // namespace wireless_host_test
