#pragma once
// A userspace usbmux layer for the touch session's tests: listed devices, handshakes that fail
// a given number of times, checkpoints, and servers whose address is that of a simulated usbmuxd
// the test runs (one per start, in order), so lockdown really goes through "the capture mux".
#include "session/CaptureMuxLayer.h"

#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::test {

struct ScriptedCaptureMuxState {
    std::vector<bridge::CaptureUsbDevice> devices;
    bool listingFails = false;
    int failingStarts = 0;      // handshakes that fail before one succeeds
    bool acceptCheckpoint = true;
    std::deque<std::string> serverAddresses; // the last one serves every later start
    bridge::CaptureRecoveryScan recovery;
    int transportsMade = 0;
    int transportsClosed = 0;
    int serversStopped = 0;
    int serversRunning = 0;
    std::vector<std::string> importedCheckpoints;
};

class ScriptedCaptureMux final : public bridge::CaptureMuxLayer {
public:
    explicit ScriptedCaptureMux(std::shared_ptr<ScriptedCaptureMuxState> state) : state_(std::move(state)) {}

    std::string backendName() override { return "libusb1"; }

    std::vector<bridge::CaptureUsbDevice> listAppleDevices(const std::optional<std::string>&) override
    {
        if (state_->listingFails)
            throw std::runtime_error("no USB access");
        return state_->devices;
    }

    bridge::CaptureRecoveryScan scanActiveConfigurations(const std::optional<std::string>&) override
    {
        return state_->recovery;
    }

    std::unique_ptr<bridge::CaptureMuxTransport> makeTransport(const bridge::CaptureUsbDevice& device,
                                                               const std::string& serial) override
    {
        return std::make_unique<Transport>(state_, serial.empty() ? device.serial : serial, ++state_->transportsMade);
    }

    std::unique_ptr<bridge::CaptureMuxServer> makeServer(bridge::CaptureMuxTransport&, const std::string&) override
    {
        std::string address = state_->serverAddresses.front();
        if (state_->serverAddresses.size() > 1)
            state_->serverAddresses.pop_front();
        return std::make_unique<Server>(state_, address);
    }

private:
    class Transport final : public bridge::CaptureMuxTransport {
    public:
        Transport(std::shared_ptr<ScriptedCaptureMuxState> state, std::string serial, int number)
            : state_(std::move(state)), serial_(std::move(serial)), number_(number)
        {
        }
        const std::string& serial() const override { return serial_; }
        void start() override
        {
            if (state_->failingStarts > 0) {
                --state_->failingStarts;
                throw std::runtime_error("VERSION was not answered");
            }
        }
        void close() override { ++state_->transportsClosed; }
        bool resumed() const override { return resumed_; }
        void clear_resumed() override { resumed_ = false; }
        std::optional<std::string> failure_reason() const override { return std::nullopt; }
        void resume_from(bridge::CaptureMuxTransport&) override { resumed_ = true; }
        bool import_checkpoint(const nlohmann::json& checkpoint) override
        {
            state_->importedCheckpoints.push_back(checkpoint.dump());
            resumed_ = state_->acceptCheckpoint;
            return resumed_;
        }
        nlohmann::ordered_json export_checkpoint() const override { return {{"transport", number_}}; }

    private:
        std::shared_ptr<ScriptedCaptureMuxState> state_;
        std::string serial_;
        int number_;
        bool resumed_ = false;
    };

    class Server final : public bridge::CaptureMuxServer {
    public:
        Server(std::shared_ptr<ScriptedCaptureMuxState> state, std::string address)
            : state_(std::move(state)), address_(std::move(address))
        {
        }
        std::string start() override
        {
            ++state_->serversRunning;
            return address_;
        }
        void stop() override
        {
            --state_->serversRunning;
            ++state_->serversStopped;
        }

    private:
        std::shared_ptr<ScriptedCaptureMuxState> state_;
        std::string address_;
    };

    std::shared_ptr<ScriptedCaptureMuxState> state_;
};

} // namespace tavrin::test
