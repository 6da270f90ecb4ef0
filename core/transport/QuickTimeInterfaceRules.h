#pragma once
// Rules over interface records shared by both USB libraries' descriptor walks.
#include "transport/UsbDeviceIdentity.h"

#include <cstdint>
#include <vector>

namespace transport {

// Gathers the bulk endpoints of one interface setting: per direction the largest packet size
// wins, and of equal sizes the later endpoint.
class BulkPipeAccumulator {
public:
    void offerEndpoint(std::uint8_t address, std::uint8_t attributes, std::uint16_t maxPacketSize);
    bool hasBothDirections() const { return haveIn_ && haveOut_; }
    QuickTimeInterface interfaceRecord(std::uint8_t configurationValue, std::uint8_t interfaceNumber,
                                       std::uint8_t alternateSetting) const;

private:
    bool haveIn_ = false;
    bool haveOut_ = false;
    std::uint8_t inEndpoint_ = 0;
    std::uint8_t outEndpoint_ = 0;
    std::uint16_t inSize_ = 0;
    std::uint16_t outSize_ = 0;
};

// The highest configuration wins; within one configuration the pipe pair with the larger
// smaller packet size. All zero when no record is valid.
QuickTimeInterface bestQuickTimeInterface(const std::vector<QuickTimeInterface>& interfaces);

bool isQuickTimeConfigurationActive(const UsbDeviceIdentity& identity);
UsbCaptureTarget makeCaptureTarget(const UsbDeviceIdentity& identity);
// Forcing a configuration is only allowed on an exact serial match whose descriptors back the
// interface being claimed.
bool identityConfirmsQuickTime(UsbMatchKind matchKind, const UsbDeviceIdentity& identity,
                               const QuickTimeInterface& interface);

} // namespace transport
