#include "device/DeviceListRefresh.h"

#include "device/DeviceStatusText.h"
#include "device/LockdownClient.h"
#include "device/LockdownFrame.h"
#include "SupportedAppleProductIds.h"
#include "device/Utf16Text.h"
#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"
#include "transport/SocketClient.h"
#include "transport/UsbmuxClient.h"
#include "transport/UsbmuxEndpoint.h"

#include <fmt/format.h>

#include <exception>

namespace transport {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[index]) != lower(b[index]))
            return false;
    }
    return true;
}

void copyLearntValues(const DeviceListEntry& from, DeviceListEntry& to)
{
    to.state = from.state;
    to.pairRecordPresent = from.pairRecordPresent;
    to.lockdownAccessible = from.lockdownAccessible;
    to.name = from.name;
    to.productType = from.productType;
    to.productVersion = from.productVersion;
    to.status = from.status;
}

struct PendingEntry {
    const UsbmuxCandidate* candidate;
    DeviceListEntry fresh;
    bool needsMetadata;
};

void logMetadataFailure(const std::string& serial, const char* message)
{
    const std::string fingerprint = anonymizeForLog(serial);
    const std::string details = message == nullptr || *message == '\0'
        ? fmt::format("device_fp={} error=unknown", fingerprint)
        : fmt::format("device_fp={} error={}", fingerprint, message);
    diagnostics::logEvent(diagnostics::Warn, "devices", "metadata_refresh_failed", details);
}

} // namespace

void collectUsbmuxCandidates(std::uint16_t port, UsbmuxCandidates& candidates)
{
    UsbmuxClient client(port);
    for (UsbmuxDevice& device : usbmuxListDevices(client)) {
        if (!isSupportedAppleProductId(device.productId))
            continue;
        if (!device.connectionType.empty() && !equalsIgnoringCase(device.connectionType, "USB"))
            continue;
        UsbmuxCandidate candidate{port, device.deviceId, device.serialNumber, std::move(device.connectionType),
                                  device.productId, device.locationId};
        candidates.insert_or_assign(candidate.serial, std::move(candidate));
    }
}

DeviceListEntry makeDeviceListEntry(const UsbmuxCandidate& candidate)
{
    DeviceListEntry entry;
    entry.deviceId = candidate.deviceId;
    entry.productId = std::uint16_t(candidate.productId);
    entry.usbmuxPort = candidate.usbmuxPort;
    entry.state = DeviceListEntry::Listed;
    entry.usbConnected = 1;
    entry.udid = utf8ToWide(candidate.serial);
    entry.name = u"iPhone";
    entry.connectionType = candidate.connectionType.empty() ? u"USB" : utf8ToWide(candidate.connectionType);
    entry.status = status::UsbConnected;
    return entry;
}

void refreshDeviceMetadata(const UsbmuxCandidate& candidate, DeviceListEntry& entry) noexcept
{
    LoopbackSocket tunnel;
    try {
        UsbmuxClient client(candidate.usbmuxPort);
        tunnel = usbmuxConnect(client, candidate.deviceId, LockdownPort);

        try {
            const bool paired = usbmuxHasPairRecord(client, candidate.serial);
            entry.pairRecordPresent = paired ? 1 : 0;
            if (paired) {
                entry.state = DeviceListEntry::PairRecordHeld;
                entry.status = status::VerifyingSession;
            } else {
                entry.status = status::WaitingForTrust;
            }
        } catch (...) {
        }

        try {
            lockdownGetValues(tunnel, entry);
            if (entry.lockdownAccessible == 1) {
                entry.state = DeviceListEntry::LockdownRead;
                entry.status = entry.pairRecordPresent == 1 ? status::ConnectedAndPaired : status::InformationAvailable;
            }
        } catch (...) {
            if (entry.pairRecordPresent == 1)
                entry.status = status::UnlockAndRefresh;
        }

        const bool peerClosed = closeGracefully(tunnel, TunnelCloseTimeoutMs);
        tunnel.close();
        diagnostics::logEvent(peerClosed ? diagnostics::Info : diagnostics::Warn, "devices", "lockdown_tunnel_close",
                              fmt::format("device_fp={} peer_closed={}", anonymizeForLog(candidate.serial), peerClosed));
    } catch (const std::exception& error) {
        tunnel.close();
        logMetadataFailure(candidate.serial, error.what());
    } catch (...) {
        tunnel.close();
        logMetadataFailure(candidate.serial, nullptr);
    }
}

std::vector<DeviceListEntry> refreshDeviceList(DeviceMetadataCache& cache, bool withMetadata)
{
    UsbmuxCandidates candidates;
    for (const std::uint16_t port : {StandardUsbmuxPort, CaptureUsbmuxPort}) {
        if (!probeUsbmuxPort(port, UsbmuxProbeTimeoutMs))
            continue;
        try {
            collectUsbmuxCandidates(port, candidates);
        } catch (...) {
        }
    }

    std::vector<PendingEntry> pending;
    pending.reserve(candidates.size());
    {
        std::lock_guard guard(cache.mutex);
        for (const auto& [serial, candidate] : candidates) {
            PendingEntry item{&candidate, makeDeviceListEntry(candidate), true};
            const auto cached = cache.entries.find(serial);
            if (!withMetadata && cached != cache.entries.end() && cached->second.lockdownAccessible == 1) {
                item.needsMetadata = cached->second.deviceId != item.fresh.deviceId
                    || cached->second.productId != item.fresh.productId
                    || cached->second.usbmuxPort != item.fresh.usbmuxPort;
                if (!item.needsMetadata)
                    copyLearntValues(cached->second, item.fresh);
            }
            pending.push_back(std::move(item));
        }
    }

    for (PendingEntry& item : pending) {
        if (item.needsMetadata)
            refreshDeviceMetadata(*item.candidate, item.fresh);
    }

    std::vector<DeviceListEntry> result;
    result.reserve(pending.size());
    std::lock_guard guard(cache.mutex);
    for (PendingEntry& item : pending) {
        if (item.needsMetadata) {
            const auto cached = cache.entries.find(item.candidate->serial);
            if (item.fresh.lockdownAccessible == 0 && cached != cache.entries.end()) {
                item.fresh.name = cached->second.name;
                item.fresh.productType = cached->second.productType;
                item.fresh.productVersion = cached->second.productVersion;
            }
            cache.entries.insert_or_assign(item.candidate->serial, item.fresh);
        }
        result.push_back(std::move(item.fresh));
    }
    return result;
}

} // namespace transport
