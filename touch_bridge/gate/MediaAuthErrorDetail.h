#pragma once
// The detail of a refused media stream, for the direct-fallback warning: domain, code, reason
// and description of the phone's error, read from the reply's "CoreDevice.error" dictionary and
// from the keyed archive of its user info. The archive is the phone's bytes: it is read as a
// property list, and its references are followed one level into "$objects", nothing more.
#include "remote/XpcObject.h"

#include <string>

namespace bridge {

inline constexpr char StartMediaStreamErrorMarker[] = "com.apple.coredevice.feature.startmediastream. Got error: ";

// "domain=<v> code=<v> reason=<v> description=<v>" with the labels found; without a readable
// error dictionary in `reply` (or none found), the first 180 characters of `failureText`.
std::string _media_auth_error_detail(const std::string& failureText, const remote::XpcObject* reply);

} // namespace bridge
