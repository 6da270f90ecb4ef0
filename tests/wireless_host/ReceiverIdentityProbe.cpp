// Prints the identity this machine's receiver derives, for tests that run it in a UTS namespace
// of their own: "device_id=", "label_status=" and "seed=" lines.
#include "PairingLabel.h"
#include "ReceiverIdentity.h"

#include <cstdio>

int main()
{
    using receiver_identity::PairingLabel;
    const std::string deviceId = receiver_identity::deriveDeviceId();
    const PairingLabel label = receiver_identity::loadOrCreatePairingLabel();
    const char* status = "unavailable";
    if (label.status == PairingLabel::Status::Loaded)
        status = "loaded";
    else if (label.status == PairingLabel::Status::Created)
        status = "created";
    else if (label.status == PairingLabel::Status::Invalid)
        status = "invalid";
    std::printf("device_id=%s\nlabel_status=%s\nseed=%s\n", deviceId.c_str(), status,
                receiver_identity::derivePairingSeed(deviceId, label.value).c_str());
    return 0;
}
