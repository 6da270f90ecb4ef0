#pragma once
// The local API's one credential: 64 lowercase hexadecimal digits, kept under "localApi.key"
// only in protected form (Base64 of the per-user data protection's output).
#include <QString>

#include <filesystem>

class LocalConfigStore;

namespace localapi {

// The stored key, unprotected. A plain 64-digit value is taken as the key and stored protected
// at once; an empty, unreadable or refused value makes a new key, stored protected. Empty only
// when no key can be made.
QString loadOrMakeKey(LocalConfigStore& store, const std::filesystem::path& keyFile);

// Two random identifiers' digits side by side: a new key.
QString makeKey();

// A random identifier's 32 lowercase hexadecimal digits; empty when the random source fails.
QString randomHexId();

} // namespace localapi
