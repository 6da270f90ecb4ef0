#pragma once
// Sets the disconnect test hook's two variables for one test and removes them afterwards.
#include "session/FaultInjection.h"

#include "platform/environment.h"

namespace tavrin::test {

struct DisconnectPlan {
    DisconnectPlan(const char* seconds, const char* modes)
    {
        platform::env::set(bridge::kDisconnectAfterVariable, seconds);
        platform::env::set(bridge::kDisconnectModesVariable, modes);
    }
    ~DisconnectPlan()
    {
        platform::env::unset(bridge::kDisconnectAfterVariable);
        platform::env::unset(bridge::kDisconnectModesVariable);
    }
    DisconnectPlan(const DisconnectPlan&) = delete;
    DisconnectPlan& operator=(const DisconnectPlan&) = delete;
};

} // namespace tavrin::test
