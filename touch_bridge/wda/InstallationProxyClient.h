#pragma once
// The phone's installation proxy ("com.apple.mobile.installation_proxy") on a lockdown service
// connection: Browse lists the installed applications in chunks until "Complete".
#include "services/ServiceConnection.h"
#include "session/BridgeLockdownClient.h"

#include "device/PropertyList.h"

#include <asio/awaitable.hpp>

#include <map>
#include <string>

namespace bridge::wda {

inline constexpr char kInstallationProxyService[] = "com.apple.mobile.installation_proxy";

// Bundle id → the application's record.
using ApplicationList = std::map<std::string, plist::Value>;

// The phone's applications of every type, each with its "CFBundleIdentifier" and
// "CFBundleExecutable". A reply with "Error" fails as an "InstallationProxyError".
asio::awaitable<ApplicationList> browseApplications(services::ServiceConnection& connection);
// The same listing on a connection of its own, closed afterwards.
asio::awaitable<ApplicationList> installedApplications(BridgeLockdownClient& lockdown);

// Adds one Browse reply's "CurrentList" to `list`; true when the reply ends the listing.
bool takeBrowseReply(const plist::Value& reply, ApplicationList& list);

} // namespace bridge::wda
