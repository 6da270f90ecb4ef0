#pragma once
// The RemotePairing records on this PC: one file per phone in a per-user folder of mode 0700,
// each file of mode 0600, since it holds this PC's private key for that phone. A record is made
// by pair setup over USB and read by every later verification.
#include "pairing/PairingCrypto.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bridge::pairing {

struct RemotePairingRecord {
    std::string identifier;       // the phone's, as it names itself (its UDID)
    std::string hostIdentifier;   // this PC's name towards that phone
    Bytes hostPrivateKey;         // Ed25519 seed
    Bytes hostPublicKey;
    Bytes devicePublicKey;        // the phone's long-term Ed25519 key
};

class RemotePairingRecords {
public:
    // "<user data folder>/tavrin/remote_pairing" unless a folder is given.
    explicit RemotePairingRecords(std::filesystem::path folder = defaultFolder());
    static std::filesystem::path defaultFolder();

    // The identifiers of the records, in name order; a folder that cannot be read throws its
    // std::filesystem error.
    std::vector<std::string> identifiers() const;
    std::optional<RemotePairingRecord> load(const std::string& identifier) const;
    // Replaces the phone's record; a failure throws BridgeFailure "PairRecordStoreError".
    void save(const RemotePairingRecord& record) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path fileOf(const std::string& identifier) const;
    std::filesystem::path folder_;
};

// Whether the identifier is, without '-', 24 or 40 hexadecimal digits (a phone's UDID).
bool isUsableRecordIdentifier(const std::string& identifier);

} // namespace bridge::pairing
