#include "ServiceRegistration.h"

namespace airplay_standin {

void announceServices(const ServiceSettings&) {}

void withdrawServices() {}

} // namespace airplay_standin
