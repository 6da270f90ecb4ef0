#include "api/WiredSessionFactory.h"

#include <stdexcept>

namespace api {

std::shared_ptr<capture::ICaptureSession> createWiredSession(const std::string&, const SessionSettings&,
                                                             const std::u16string&)
{
    throw std::runtime_error("the wired capture session is not part of this build");
}

} // namespace api
