#pragma once
// The AirPlay library reports a sender's mirroring state, picture geometry, device details and
// video diagnostics as structured lines of its log text. These parsers recognise them; any
// text they do not recognise is an ordinary library line.
#include "HubProtocol.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wireless_host {

// "IPHONE_MIRROR_VIDEO_DIAG " and exactly seven signed 32-bit integers separated by single
// spaces (at most one space after them); the first is the event.
std::optional<std::array<std::int32_t, 7>> parseVideoDiagLine(std::string_view text);

// "IPHONE_MIRROR_VIDEO_STATE\t<device>\t<0|1|2>" -> MirrorState, or
// "IPHONE_MIRROR_VIDEO_GEOMETRY\t<device>\t<source w>\t<source h>\t<output w>\t<output h>" ->
// MirrorGeometry, each size 1 to 16384.
std::optional<HubMessageHeader> parseMirrorStatusLine(std::string_view text);

struct DeviceInfo {
    std::string deviceId;
    std::string model;
    std::string osVersion;
};

// "IPHONE_MIRROR_DEVICE_INFO\t<device>\t<model>\t<os version>".
std::optional<DeviceInfo> parseDeviceInfoLine(std::string_view text);

} // namespace wireless_host
