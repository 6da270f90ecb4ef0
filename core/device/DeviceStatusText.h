#pragma once
// The status texts of the device list, shown to the user as they are.
#include <string_view>

namespace transport::status {

inline constexpr std::u16string_view UsbConnected = u"USB connected";
inline constexpr std::u16string_view VerifyingSession = u"Paired; verifying the device session";
inline constexpr std::u16string_view WaitingForTrust = u"Waiting for this computer to be trusted";
inline constexpr std::u16string_view ConnectedAndPaired = u"Connected and paired";
inline constexpr std::u16string_view InformationAvailable = u"Connected; device information is available";
inline constexpr std::u16string_view UnlockAndRefresh = u"Paired; unlock the iPhone and refresh";
inline constexpr std::u16string_view LockdownRefused = u"设备已连接，但 Lockdown 拒绝访问：";

} // namespace transport::status
