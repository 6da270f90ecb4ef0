#pragma once
// A phone's HID services that record every call in order, with failures and slow sends the test
// arms, and the session host the input appliers run against.
#include "BridgeErrors.h"
#include "input/HidInputHost.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::sim {

struct HidCall {
    enum Kind { Report, CreateKeyboard, Keyboard, IndigoOpen, Button, Close } kind = Report;
    std::uint64_t target = 0;          // surface or keyboard service id
    std::vector<std::uint8_t> bytes;   // the report, or the keyboard usages
    std::optional<std::uint64_t> stamp;
    std::uint32_t usagePage = 0;
    std::uint32_t usageCode = 0;
    int state = 0;
    std::string product;
    std::string manufacturer;
};

class RecordingUniversalHid final : public bridge::UniversalHidService {
public:
    explicit RecordingUniversalHid(std::vector<HidCall>& calls) : calls_(calls) {}

    std::string name() const override { return "com.apple.coredevice.hid.universalhidservice"; }
    asio::awaitable<void> close() override;
    asio::awaitable<void> sendReport(std::uint64_t surface, std::vector<std::uint8_t> report) override;
    asio::awaitable<std::uint64_t> createKeyboard(std::string product, std::string manufacturer) override;
    asio::awaitable<void> sendKeyboard(std::uint64_t service, std::vector<std::uint8_t> usages,
                                       std::optional<std::uint64_t> stamp) override;

    // The next `count` sends of any kind fail with a connection failure.
    int failures = 0;
    // Every send takes this long before it completes.
    std::chrono::steady_clock::duration delay{};
    std::uint64_t createdKeyboard = 4711;

    std::vector<HidCall> reports() const;

private:
    asio::awaitable<void> pass();
    std::vector<HidCall>& calls_;
};

class RecordingIndigo final : public bridge::IndigoHidService {
public:
    explicit RecordingIndigo(std::vector<HidCall>& calls) : calls_(calls) {}
    std::string name() const override { return "com.apple.coredevice.indigohid"; }
    asio::awaitable<void> close() override;
    asio::awaitable<void> open() override;
    asio::awaitable<void> sendButton(std::uint32_t usagePage, std::uint32_t usageCode, int state) override;

    bool failOpen = false;

private:
    std::vector<HidCall>& calls_;
};

class RecordingHidHost final : public bridge::HidInputHost {
public:
    RecordingHidHost();

    std::shared_ptr<bridge::UniversalHidService> universalHid() override { return connected ? hid : nullptr; }
    std::optional<std::uint64_t>& keyboardServiceId() override { return keyboard; }
    std::shared_ptr<bridge::IndigoHidService> makeIndigo() override;
    asio::awaitable<void> closeRemoteService(std::shared_ptr<bridge::RemoteService> service, std::string stage) override;
    asio::awaitable<void> checkMediaAuth() override;
    bool servingInput() const override { return serving; }
    asio::awaitable<void> emit(const nlohmann::ordered_json& event) override;

    std::vector<HidCall> calls;
    std::shared_ptr<RecordingUniversalHid> hid;
    bool connected = true;
    std::optional<std::uint64_t> keyboard;
    bool serving = true;
    bool indigoFailsOpen = false;
    int indigosMade = 0;
    std::vector<std::string> closedStages;
    // Media checks that still pass; the next one fails with a media-authentication failure.
    std::optional<int> mediaChecksLeft;
    std::vector<nlohmann::ordered_json> events;
};

} // namespace tavrin::sim
