#pragma once
// Closing what a failed operation still owns, also when the failure is a cancellation: the
// task's cancellation state is reset first so that the bounded close can wait, and the caller
// passes the original failure on afterwards.
#include "services/ServiceConnection.h"
#include "session/TouchSessionLimits.h"

#include <asio/awaitable.hpp>

namespace bridge {

asio::awaitable<void> closeAfterFailure(services::ServiceConnection& connection, TouchSessionLimits::Duration limit);

} // namespace bridge
