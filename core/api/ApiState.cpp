#include "api/ApiState.h"

namespace api {

ApiState& apiState()
{
    static ApiState* state = new ApiState;
    return *state;
}

} // namespace api
