#pragma once
// The kernel's usbdevfs interface of one device node, emulated under umockdev: control, URB
// submit/reap/discard, claims and settings, answered by a UsbDeviceBehaviour. libusb-1.0 and
// libusb-0.1 (in this process or in a child) reach it through their ordinary ioctls.
#include "sim/phone_usb/UsbDeviceBehaviour.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <umockdev.h>

namespace tavrin::sim {

class SimulatedUsbBus;

class UsbdevfsNode {
public:
    UsbdevfsNode(UMockdevTestbed* testbed, std::string devnode, std::uint8_t deviceAddress,
                 UsbDeviceBehaviour& behaviour, SimulatedUsbBus& bus);
    ~UsbdevfsNode();
    UsbdevfsNode(const UsbdevfsNode&) = delete;
    UsbdevfsNode& operator=(const UsbdevfsNode&) = delete;

    // The device left the bus: transfers in flight end as on a real unplug, everything after
    // that fails with ENODEV.
    void disconnect();
    // New IN bytes may be available.
    void pumpBulkIn();
    const std::string& devnode() const { return devnode_; }

private:
    // umockdev's copies of the host's memory are touched only on umockdev's own thread, in the
    // ioctl being answered; the device side works on this record.
    struct PendingUrb {
        // The file that submitted it: only that file reaps it, as with the kernel.
        UMockdevIoctlClient* submitter = nullptr;
        UMockdevIoctlData* urb = nullptr;
        // Resolved at submit for control and OUT transfers; an IN transfer's buffer is resolved
        // when it is reaped, for the bytes received only.
        UMockdevIoctlData* buffer = nullptr;
        std::uint8_t endpoint = 0;
        std::size_t length = 0;
        std::chrono::steady_clock::time_point eligibleAt;
        std::vector<std::uint8_t> received;
        // For control and OUT transfers; an IN transfer's is what it received.
        std::size_t actualLength = 0;
        int status = 0;
    };

    struct WaitingReaper {
        UMockdevIoctlClient* client = nullptr;
        // 0 for a reap that waits as long as it takes; otherwise the hold that answers a reap
        // which must not block with "nothing yet" when it runs out, or when one of its
        // transfers completes: it then reaps again at once and finds it.
        std::uint64_t hold = 0;
    };

    static gboolean onIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    static void onClientVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    bool handle(UMockdevIoctlClient* client);
    void submitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void reapUrb(UMockdevIoctlClient* client, bool wait);
    void discardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void control(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool release);
    void completeLocked(PendingUrb urb, int status);
    void handOver(UMockdevIoctlClient* reaper, PendingUrb& done);
    static void release(PendingUrb& urb);
    void fillPendingLocked();
    void scheduleLatePump(std::chrono::steady_clock::time_point at);
    void expireHold(std::uint64_t hold);
    void answerNothingYetLocked(std::vector<WaitingReaper>::iterator reaper);

    UMockdevTestbed* testbed_;
    std::string devnode_;
    std::uint8_t deviceAddress_;
    UsbDeviceBehaviour& behaviour_;
    SimulatedUsbBus& bus_;
    UMockdevIoctlBase* handler_ = nullptr;

    std::mutex mutex_;
    bool gone_ = false;
    std::vector<PendingUrb> pendingIn_;
    std::set<std::uint8_t> zeroLengthPacketsOwed_;
    std::deque<PendingUrb> completed_;
    std::vector<WaitingReaper> waitingReapers_;
    std::uint64_t lastHold_ = 0;
    // Where the device's IN bytes land before they join a transfer; kept between reads.
    std::vector<std::uint8_t> inScratch_;
    std::map<UMockdevIoctlClient*, std::set<unsigned int>> claims_;
};

} // namespace tavrin::sim
