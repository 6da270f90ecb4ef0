#pragma once
// Universal HID under its older service name ("com.apple.coredevice.hid.universalhid") and
// feature: the same requests as the client's own kind, but no virtual keyboard of its own: its
// keyboard calls fail, so text and keys need a service of the client's kind.
#include "coredevice/UniversalHidClient.h"

namespace bridge {

class LegacyUniversalHidService final : public UniversalHidClient {
public:
    // `connection` is open (its channels opened).
    explicit LegacyUniversalHidService(std::unique_ptr<remote::RemoteXpcConnection> connection,
                                       HidGateLimits limits = {});

    asio::awaitable<std::uint64_t> createKeyboard(std::string product, std::string manufacturer) override;
    asio::awaitable<void> sendKeyboard(std::uint64_t service, std::vector<std::uint8_t> usages,
                                       std::optional<std::uint64_t> stamp) override;
};

} // namespace bridge
