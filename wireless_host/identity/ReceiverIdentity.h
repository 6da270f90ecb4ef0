#pragma once
// The receiver's identity as AirPlay senders, the DNS-SD records and DLNA controllers see it.
// Everything here is derived from the computer's name and the installation's pairing label, so
// one computer with one installation keeps the same identity across restarts.
#include <string>
#include <string_view>

namespace receiver_identity {

// The computer's NetBIOS-style name: the host name's first label, ASCII letters upper-cased, at
// most 15 UTF-16 units; "Tavrin" when the host name cannot be read or its first label is empty.
std::u16string netBiosName();
// The same rule applied to a given host name.
std::u16string netBiosNameOf(std::string_view hostName);

// "02:" and five upper-case hexadecimal byte pairs joined by ":", hashed from the name (only the
// low byte of each UTF-16 unit counts).
std::string deviceIdFromName(std::u16string_view netBiosName);
// deviceIdFromName(netBiosName()).
std::string deriveDeviceId();

// SHA-256 over the identifier's bytes followed by the pairing label, as 64 lower-case
// hexadecimal digits; empty when the hash cannot be made or the label is not 34 bytes.
std::string derivePairingSeed(std::string_view deviceId, std::string_view pairingLabel);

// "uuid:" and a version-4-shaped UUID from the seed's first 32 digits; a fixed UUID for a seed
// that is not 64 characters long.
std::string deriveUpnpUdn(std::string_view pairingSeed);

// The DLNA friendly name: the receiver name without a trailing " AirPlay", then " Video".
std::string makeFriendlyName(std::string_view receiverName);

} // namespace receiver_identity
