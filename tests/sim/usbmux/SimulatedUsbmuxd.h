#pragma once
// A usbmuxd that speaks the real protocol (version 1, XML property-list messages) on a Unix
// socket or a loopback TCP port, with the phone's lockdown and services behind Connect and a
// store of pair records. Tests script it with phones and faults and read its counters; real
// usbmux clients (libimobiledevice's tools) work against it too.
#include "device/PropertyList.h"
#include "platform/socket.h"
#include "sim/usbmux/PortService.h"
#include "sim/usbmux/SimulatedPhone.h"
#include "sim/usbmux/UsbmuxFault.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::sim {

struct UsbmuxdCounters {
    std::uint64_t connections = 0;
    std::uint64_t listDevices = 0;
    std::uint64_t connectRequests = 0;
    std::uint64_t tunnelsOpened = 0;
    std::uint64_t pairRecordReads = 0;
    std::uint64_t lockdownRequests = 0;
    std::uint64_t pairRecordSaves = 0;
};

// One usbmux request as it arrived.
struct RecordedRequest {
    std::uint32_t version = 0;
    std::uint32_t kind = 0;
    std::uint32_t tag = 0;
    plist::Value message;
};

class SimulatedUsbmuxd {
public:
    // Listens at once; a TCP endpoint with port 0 gets a free port. Throws when it cannot.
    explicit SimulatedUsbmuxd(platform::socket::Endpoint listenOn);
    ~SimulatedUsbmuxd();
    SimulatedUsbmuxd(const SimulatedUsbmuxd&) = delete;
    SimulatedUsbmuxd& operator=(const SimulatedUsbmuxd&) = delete;

    const platform::socket::Endpoint& endpoint() const { return endpoint_; }
    // The endpoint in the form USBMUXD_SOCKET_ADDRESS takes.
    std::string socketAddress() const;

    void addPhone(SimulatedPhone phone);
    void removePhone(const std::string& udid);
    void setPhones(std::vector<SimulatedPhone> phones);
    void setFault(UsbmuxFault fault);
    // The pair record data usbmuxd holds for a phone (what SavePairRecord stored), if any.
    std::optional<std::string> savedPairRecord(const std::string& udid) const;
    UsbmuxdCounters counters() const;
    std::vector<RecordedRequest> requests() const;
    // Connections whose serving has not ended (the client has not closed them yet).
    std::size_t openConnections() const;
    // Waits up to the time-out for every connection to end; true when they did.
    bool waitUntilIdle(int timeoutMs) const;

    // Closes the listener and every open connection and waits for their threads.
    void stop();

private:
    struct Connection;

    void acceptLoop();
    void serve(Connection& connection);
    void servePort(Connection& connection, PortService& service, bool lockdown);
    plist::Value pairRecordReply(const SimulatedPhone* phone, const std::string& udid) const;
    bool applyFault(Connection& connection, const UsbmuxFault& fault, std::uint32_t tag);
    void reapFinished();
    std::vector<SimulatedPhone> phonesSnapshot() const;
    const SimulatedPhone* findPhone(const std::vector<SimulatedPhone>& phones, std::uint32_t deviceId) const;

    platform::socket::Endpoint endpoint_;
    platform::socket::Handle listener_ = platform::socket::InvalidHandle;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex lock_;
    std::vector<SimulatedPhone> phones_;
    UsbmuxFault fault_;
    UsbmuxdCounters counters_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, std::string> savedRecords_; // udid -> Base64 of the record
    std::set<std::string> deletedRecords_;
    std::list<std::unique_ptr<Connection>> connections_;
};

} // namespace tavrin::sim
