#pragma once
// How the HID start tells its failures apart: which mean the phone has no (usable) Universal HID
// yet, which allow the direct fallback without the media stream, and which an optional gate
// step may shrug off. All read the failure's text ignoring case, and its kind.
#include <exception>

namespace bridge {

bool _is_hid_service_unavailable(const std::exception_ptr& failure);
bool _is_hid_candidate_failure(const std::exception_ptr& failure);
bool _is_remote_control_unsupported_ios(const std::exception_ptr& failure);
bool _can_fallback_to_direct_hid(const std::exception_ptr& failure);
bool _is_optional_session_failure(const std::exception_ptr& failure);
// The gate's stream started and then failed: never a reason for the direct path.
bool isMediaAuthenticationFailure(const std::exception_ptr& failure);

} // namespace bridge
