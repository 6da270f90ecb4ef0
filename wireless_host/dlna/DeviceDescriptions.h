#pragma once
// The documents a controller fetches after discovery: the device description (made per request
// from the renderer's name and UDN) and the three service descriptions (made once, then served
// byte for byte the same).
#include <string>
#include <string_view>
#include <vector>

namespace wireless_host::dlna {

struct ScpdArgument {
    std::string_view name;
    std::string_view direction;
    std::string_view relatedStateVariable;
};

std::string deviceDescription(std::string_view friendlyName, std::string_view udn);
const std::string& avTransportScpd();
const std::string& connectionManagerScpd();
const std::string& renderingControlScpd();

std::string scpdDocument(std::string_view actions, std::string_view stateVariables);
std::string scpdAction(std::string_view name, const std::vector<ScpdArgument>& arguments);
std::string scpdStateVariable(std::string_view name, std::string_view dataType, bool sendEvents,
                              std::string_view allowed);

} // namespace wireless_host::dlna
