#pragma once
// The installation's pairing label: 34 random characters made once, at the first start, and
// kept in a file only the user can read. Mixed into the pairing seed, it keeps the pairing
// identity secret even though the device identifier is public: a label built into the program
// would let anyone compute every receiver's pairing identity from its advertised identifier.
#include <filesystem>
#include <string>

namespace receiver_identity {

inline constexpr std::size_t kPairingLabelBytes = 34;

struct PairingLabel {
    enum class Status {
        Loaded,      // read from an existing file
        Created,     // made now and stored
        Unavailable, // no data folder, or the folder or file could not be made or read
        Invalid,     // the file is not 34 printable ASCII bytes; it is left as it is
    };
    Status status = Status::Unavailable;
    std::string value; // set for Loaded and Created only
};

// <data folder>/tavrin/wireless/pairing-label, the data folder being $XDG_DATA_HOME or
// ~/.local/share; empty when neither is known.
std::filesystem::path pairingLabelPath();

// Reads the label, making it first when the file does not exist yet.
PairingLabel loadOrCreatePairingLabel(const std::filesystem::path& file = pairingLabelPath());

} // namespace receiver_identity
