#pragma once
// Where the C interface gets its wired capture sessions. The library links exactly one
// definition; test programs that assemble the core from its static libraries link their own.
#include "api/MultiSessionContext.h"

#include <memory>
#include <string>

namespace api {

// Builds and starts the wired session for a phone; throws a standard exception with a readable
// message when it cannot. May wait while another capture holds the USB capture token.
std::shared_ptr<capture::ICaptureSession> createWiredSession(const std::string& udid, const SessionSettings& settings,
                                                             const std::u16string& productType);

} // namespace api
