/*
 * Builds a capture session and starts it before handing it out, so an exception from either step
 * leaves the caller without a session.
 */
#include "api/WiredSessionFactory.h"

#include "capture/CaptureSession.h"

namespace api {

std::shared_ptr<capture::ICaptureSession> createWiredSession(const std::string& udid, const SessionSettings& settings,
                                                             const std::u16string& productType)
{
    auto session = std::make_shared<capture::CaptureSession>(udid, settings, productType);
    session->start();
    return session;
}

} // namespace api
