#pragma once
// The process's record of which device positions it holds open under which serial: a device
// whose interface this process has claimed cannot be opened again to read its serial string.
#include <string>
#include <string_view>

namespace transport {

bool registerOpenDevice(std::string_view topology, std::string_view serial);
void unregisterOpenDevice(std::string_view topology, std::string_view serial);
std::string lookupOpenDeviceSerial(std::string_view topology);
void discardOpenDeviceEntry(std::string_view topology, std::string_view serial);

} // namespace transport
