#pragma once
// File names of the core library and its sibling programs in the runtime folder.
namespace coreRuntime {

inline constexpr char coreLibraryFile[] = "libTavrin.Core.so";
inline constexpr char wirelessHostPath[] = "Wireless/Tavrin.WirelessHost";
inline constexpr char wirelessHostExecutable[] = "Tavrin.WirelessHost";
inline constexpr char touchBridgeExecutable[] = "tools/UsbTouchBridge";
inline constexpr char configurationSwitchExecutable[] = "Tavrin.UsbConfigurationSwitch";
inline constexpr char driverManagerExecutable[] = "Tavrin.Driver";

} // namespace coreRuntime
