#pragma once
// A host window as the platform names it: on this platform the value carries an X11 window id.
#include <cstdint>

namespace platform {

using WindowHandle = std::uintptr_t;

} // namespace platform
