#pragma once
// The record of this computer's pairing with one phone, as usbmux stores it: the host's and the
// root's certificates and keys, the certificate made for the phone, the host id, the system
// BUID and the escrow bag the phone handed back. Certificates and keys are PEM text.
#include "device/PropertyList.h"

#include <optional>
#include <string>

namespace bridge::services {

struct PairRecord {
    std::string hostId;
    std::string systemBuid;
    std::string hostCertificate;
    std::string hostPrivateKey;
    std::string rootCertificate;
    std::string rootPrivateKey;
    std::string deviceCertificate;
    std::string escrowBag; // raw bytes; empty until the phone gave one
    std::string wifiMacAddress;
};

// Nothing when the record lacks the host id, certificate or key that a session needs.
std::optional<PairRecord> pairRecordFromPlist(const plist::Value& record);
// The whole record, private keys included, for usbmux's store.
plist::Value pairRecordToPlist(const PairRecord& record);
// What the Pair and ValidatePair requests carry: no private key.
plist::Value pairRequestRecord(const PairRecord& record);

} // namespace bridge::services
