#pragma once
// The certificates of a new pairing, made on this computer: a root, a host certificate for this
// computer and a certificate for the phone's own public key, both signed by the root.
#include "services/PairRecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace bridge::services {

// Throws a NotPaired device failure when the phone's key cannot be read, std::runtime_error when
// the cryptographic library fails. A given host key (PEM) is used in place of a new one.
PairRecord makePairRecord(std::string_view devicePublicKeyPem, std::string hostId, std::string systemBuid,
                          const std::optional<std::string>& hostPrivateKeyPem = std::nullopt);

// A new host id in the form the phone keeps ("8-4-4-4-12" upper-case hexadecimal).
std::string makeHostId();

} // namespace bridge::services
