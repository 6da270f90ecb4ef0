#pragma once
// The simulated phone's cryptex service in its wire form: one routine's request
// {"routine", "argv"} answered as {"error", "argv"} (or "cferr" for a routine it does not know)
// out of and into the shared state, and the service on a RemoteXPC connection of its own, its
// install answered once the five offered files arrived on their streams.
#include "sim/coredevice/RemoteXpcPhone.h"
#include "sim/cryptex/SimCryptexPhone.h"

#include "remote/XpcObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tavrin::sim {

// The state's short name of a routine ("list", "identifiers", "nonce", "install"), or the routine.
std::string simCryptexRequestName(const bridge::remote::XpcObject& request);

// `files` are the request's files by transfer id.
bridge::remote::XpcObject answerCryptexRoutine(SimCryptexState& state, const bridge::remote::XpcObject& request,
                                               const std::map<std::uint64_t, std::string>& files);

// Serves `state` on connections of serveRemoteXpc; one connection at a time, as the phone does.
RemoteXpcPhoneBehaviour cryptexServiceBehaviour(std::shared_ptr<SimCryptexState> state);

} // namespace tavrin::sim
