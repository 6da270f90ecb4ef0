#pragma once
// Device instance ids of Apple phones as the device tree writes them
// ("USB\VID_05AC&PID_12A8\<serial>") and the serial fold that matches them against a serial
// written with dashes or in another case.
#include <string>
#include <string_view>

namespace transport {

// Letters and digits only, lower-cased (C locale).
std::string foldSerial(std::string_view serial);
// "USB\VID_05AC&PID_" + four hex digits, '\' at position 21, a non-empty tail without '\', and
// no "&MI_" anywhere (that would be an interface of a composite device).
bool isAppleDeviceInstanceId(std::string_view instanceId);
// An Apple device instance id whose product id is one of SupportedAppleProductIds.
bool isSupportedAppleProductInstance(std::string_view instanceId);
// An Apple device instance id whose tail folds to the serial's non-empty fold.
bool instanceIdMatchesSerial(std::string_view instanceId, std::string_view serial);

std::string upperAscii(std::string_view text);

} // namespace transport
