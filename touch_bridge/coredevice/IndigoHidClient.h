#pragma once
// The Indigo HID service: the phone's hardware buttons, one CoreDevice feature invocation per
// button state on the service's RemoteXPC connection, opened when the button applier first
// needs it.
#include "coredevice/CoreDeviceFeature.h"
#include "input/HidServices.h"
#include "remote/RsdConnection.h"

#include <memory>
#include <optional>

namespace bridge {

inline constexpr char IndigoHidServiceName[] = "com.apple.coredevice.indigohid";
inline constexpr char IndigoButtonFeature[] = "com.apple.coredevice.feature.indigohid.button";

class IndigoHidClient final : public IndigoHidService {
public:
    // `rsd` outlives the client.
    IndigoHidClient(remote::RsdConnection& rsd, std::string deviceIdentifier);

    std::string name() const override;
    asio::awaitable<void> open() override;
    // {"usagePage", "usage", "state"}: 1 down, 2 up, 3 canceled.
    asio::awaitable<void> sendButton(std::uint32_t usagePage, std::uint32_t usageCode, int state) override;
    asio::awaitable<void> close() override;
    void abort() override;

private:
    remote::RsdConnection& rsd_;
    std::string deviceIdentifier_;
    std::unique_ptr<remote::RemoteXpcConnection> connection_;
    std::optional<CoreDeviceFeatureCaller> caller_;
};

} // namespace bridge
