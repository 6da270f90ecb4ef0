#pragma once
// Device identifiers never reach a log in clear: they are logged as a salted SHA-256
// fingerprint whose salt is drawn once per process.
#include <string>
#include <string_view>

// "anon-" and 24 lower-case hex digits; "anon-empty", "anon-too-large" or "anon-unavailable"
// for the edge cases. Never throws.
std::string anonymizeForLog(std::string_view identifier) noexcept;
