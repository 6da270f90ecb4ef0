#pragma once
// The simulated phone's house_arrest: "VendContainer" of an installed application's bundle id
// answers {"Status": "Complete"} and turns the connection into AFC on that application's
// container; an unknown bundle id or any other command is answered with an "Error".
#include "sim/usbmux/SimulatedPhone.h"
#include "sim/wda/SimAfc.h"

#include <map>
#include <memory>
#include <string>

namespace tavrin::sim {

inline constexpr char kHouseArrestServiceName[] = "com.apple.mobile.house_arrest";
inline constexpr std::uint16_t kHouseArrestPort = 49175;

// The containers of the phone's applications, by bundle id.
using SimContainers = std::map<std::string, std::shared_ptr<SimContainer>>;

// Puts house_arrest among the phone's lockdown services.
void addHouseArrest(SimulatedPhone& phone, SimContainers containers);

} // namespace tavrin::sim
