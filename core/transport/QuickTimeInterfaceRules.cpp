#include "transport/QuickTimeInterfaceRules.h"

#include <algorithm>

namespace transport {
namespace {

constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kTransferTypeMask = 0x03;
constexpr std::uint8_t kTransferTypeBulk = 0x02;

bool isValid(const QuickTimeInterface& candidate)
{
    return candidate.configurationValue != 0 && candidate.inEndpoint != 0 &&
           (candidate.inEndpoint & kDirectionIn) != 0 && candidate.outEndpoint != 0 &&
           (candidate.outEndpoint & kDirectionIn) == 0;
}

std::uint16_t smallerPacketSize(const QuickTimeInterface& candidate)
{
    return std::min(candidate.inMaxPacketSize, candidate.outMaxPacketSize);
}

} // namespace

void BulkPipeAccumulator::offerEndpoint(std::uint8_t address, std::uint8_t attributes, std::uint16_t maxPacketSize)
{
    if ((attributes & kTransferTypeMask) != kTransferTypeBulk)
        return;
    if ((address & kDirectionIn) != 0) {
        if (!haveIn_ || maxPacketSize >= inSize_) {
            haveIn_ = true;
            inEndpoint_ = address;
            inSize_ = maxPacketSize;
        }
    } else if (!haveOut_ || maxPacketSize >= outSize_) {
        haveOut_ = true;
        outEndpoint_ = address;
        outSize_ = maxPacketSize;
    }
}

QuickTimeInterface BulkPipeAccumulator::interfaceRecord(std::uint8_t configurationValue, std::uint8_t interfaceNumber,
                                                        std::uint8_t alternateSetting) const
{
    return {configurationValue, interfaceNumber, alternateSetting, inEndpoint_, outEndpoint_, inSize_, outSize_};
}

QuickTimeInterface bestQuickTimeInterface(const std::vector<QuickTimeInterface>& interfaces)
{
    QuickTimeInterface best;
    bool haveBest = false;
    for (const QuickTimeInterface& candidate : interfaces) {
        if (!isValid(candidate))
            continue;
        const bool better = !haveBest || candidate.configurationValue > best.configurationValue ||
                            (candidate.configurationValue == best.configurationValue &&
                             smallerPacketSize(candidate) > smallerPacketSize(best));
        if (better) {
            best = candidate;
            haveBest = true;
        }
    }
    return best;
}

bool isQuickTimeConfigurationActive(const UsbDeviceIdentity& identity)
{
    return identity.quickTimeInterfacePresent != 0 && identity.activeConfigurationKnown != 0 &&
           identity.activeConfiguration != 0 &&
           identity.activeConfiguration == identity.quickTimeInterface.configurationValue;
}

UsbCaptureTarget makeCaptureTarget(const UsbDeviceIdentity& identity)
{
    UsbCaptureTarget target{identity.serial, identity.topology, identity.productId, 0};
    if (identity.quickTimeInterface.configurationValue != 0)
        target.quickTimeConfiguration = identity.quickTimeInterface.configurationValue;
    else if (identity.highestConfigurationValue >= 1 && identity.highestConfigurationValue <= 254)
        // A phone adds the screen-capture configuration after its highest normal one.
        target.quickTimeConfiguration = static_cast<std::uint8_t>(identity.highestConfigurationValue + 1);
    return target;
}

bool identityConfirmsQuickTime(UsbMatchKind matchKind, const UsbDeviceIdentity& identity,
                               const QuickTimeInterface& interface)
{
    const QuickTimeInterface& known = identity.quickTimeInterface;
    return matchKind == UsbMatchKind::ExactSerial && isQuickTimeConfigurationActive(identity) &&
           interface.configurationValue != 0 && interface.inEndpoint != 0 && interface.outEndpoint != 0 &&
           interface.configurationValue == known.configurationValue &&
           interface.interfaceNumber == known.interfaceNumber &&
           interface.alternateSetting == known.alternateSetting && interface.inEndpoint == known.inEndpoint &&
           interface.outEndpoint == known.outEndpoint;
}

} // namespace transport
