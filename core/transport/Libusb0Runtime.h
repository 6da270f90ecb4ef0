#pragma once
// Whether the libusb-0.1 runtime is installed where the system loader takes libraries from.
namespace transport {

// The library loads through the system loader's own search; it is released at once.
bool isLibusb0RuntimePresent();
// The file the system loader would take exists and is a regular file.
bool libusb0FileInSystemDirectory();

} // namespace transport
