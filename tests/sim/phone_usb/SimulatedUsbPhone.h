#pragma once
// A simulated iPhone on the simulated USB bus: its normal and screen-capture configurations,
// serial string, standard requests, the vendor request 0x52 that makes it re-enumerate in the
// other configuration after a delay, the handshake kick, and bulk pipes that lead to a
// BulkEndpointHandler. Fault knobs make it misbehave the ways real phones do.
#include "sim/phone_usb/BulkEndpointHandler.h"
#include "sim/phone_usb/ByteStreamEndpoint.h"
#include "sim/phone_usb/PhoneDescriptors.h"
#include "sim/phone_usb/UsbDeviceBehaviour.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin::sim {

class SimulatedUsbBus;
class UsbdevfsNode;

struct UsbPhoneFaults {
    // The activation request is acknowledged but the phone never re-enumerates.
    bool ignoreActivation = false;
    // The activation request is stalled (the phone stays as it is).
    bool rejectActivation = false;
    // GET_CONFIGURATION is stalled.
    bool stallGetConfiguration = false;
    // The phone comes back from a re-enumeration with another serial string.
    std::optional<std::string> serialAfterReEnumeration;
    // The phone comes back in the capture configuration as far as it tells, while the host
    // side holds no configuration: claims fail until the host sets one.
    bool hostSideUnconfigured = false;
    // After each enumeration the first this many GET_CONFIGURATION requests answer 0, as a
    // phone that has not committed its configuration yet.
    int unsettledConfigurationAnswers = 0;
    // The next this many IN transfers are refused with an I/O error when they are queued.
    int failInSubmits = 0;
    bool stallIn = false;
    bool stallOut = false;
    // Every IN transfer is held back this long after it was submitted.
    std::chrono::milliseconds readLatency{0};
};

struct UsbPhoneOptions {
    std::string serial = "00008110-001A2C3E0E81801E";
    std::uint16_t productId = 0x12A8;
    // Port on the root hub; the libusb-1.0 port path is "1:<port>".
    std::uint8_t port = 1;
    std::uint16_t vendorId = 0x05AC;
    bool startInCaptureMode = false;
    // Settings of the capture interface in configuration 5; empty: a phone without it.
    std::vector<InterfaceSettingModel> captureSettings = defaultCaptureSettings();
    std::chrono::milliseconds reEnumerationDelay{20};
    // How long the phone is off the bus while it re-enumerates (a real one is gone for a while).
    std::chrono::milliseconds reEnumerationAbsence{0};
    UsbPhoneFaults faults;
};

class SimulatedUsbPhone final : private UsbDeviceBehaviour {
public:
    SimulatedUsbPhone(SimulatedUsbBus& bus, UsbPhoneOptions options);
    ~SimulatedUsbPhone() override;

    // Replaces the pipe peer (the default is a ByteStreamEndpoint, stream()).
    void setBulkEndpointHandler(BulkEndpointHandler& handler);
    // The peer of one interface's pipes (the usbmux interface is 1), in place of the one above.
    void setInterfaceHandler(unsigned int interfaceNumber, BulkEndpointHandler& handler);
    ByteStreamEndpoint& stream() { return stream_; }

    void unplug();
    void plugIn();
    void setFaults(const UsbPhoneFaults& faults);

    // On the bus (false while it re-enumerates or is unplugged).
    bool present() const;
    bool inCaptureMode() const;
    std::uint8_t activeConfiguration() const;
    std::uint8_t deviceAddress() const;
    int enumerations() const;
    // Waits until the phone has enumerated `count` times in all.
    bool waitForEnumerations(int count, std::chrono::milliseconds timeout) const;
    int kicks() const;
    std::vector<std::uint16_t> activationRequests() const;
    // Positions as the two libraries name them.
    std::string topologyIdentity() const;
    std::string portPath() const;
    const std::string& serial() const { return options_.serial; }

private:
    ControlAnswer control(const ControlSetup& setup, std::span<const std::uint8_t> outData) override;
    int claimInterface(unsigned int interfaceNumber) override;
    int releaseInterface(unsigned int interfaceNumber) override;
    int setInterface(unsigned int interfaceNumber, unsigned int alternateSetting) override;
    int setConfiguration(int configuration) override;
    int clearHalt(unsigned int endpoint) override;
    BulkAnswer bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> bytes) override;
    BulkAnswer bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> out) override;
    int refuseSubmit(std::uint8_t endpoint) override;
    std::uint16_t maxPacketSize(std::uint8_t endpoint) const override;
    std::chrono::milliseconds readLatency() const override;

    void enumerateLocked(std::unique_lock<std::mutex>& lock);
    void leaveBusLocked(std::unique_lock<std::mutex>& lock);
    void reEnumerate(bool captureMode);
    DeviceModel modelLocked() const;
    std::optional<ConfigurationModel> activeConfigurationModelLocked() const;
    bool hasInterfaceLocked(unsigned int interfaceNumber, std::optional<unsigned int> alternateSetting) const;
    std::string syspathLocked() const;
    std::string hostConfigurationText() const;
    void deviceBytesReady();
    BulkEndpointHandler* handlerForInterfaceLocked(unsigned int interfaceNumber) const;
    BulkEndpointHandler* handlerForEndpointLocked(std::uint8_t endpoint) const;
    std::vector<BulkEndpointHandler*> allHandlersLocked() const;
    // The kernel's interface nodes follow the configuration the host runs.
    void showInterfaces(const std::string& syspath, std::optional<ConfigurationModel> configuration);
    void hideInterfaces(const std::string& syspath);

    SimulatedUsbBus& bus_;
    UsbPhoneOptions options_;
    ByteStreamEndpoint stream_;
    BulkEndpointHandler* handler_ = &stream_;
    std::map<unsigned int, BulkEndpointHandler*> interfaceHandlers_;

    mutable std::mutex mutex_;
    mutable std::condition_variable enumerated_;
    bool captureMode_ = false;
    bool present_ = false;
    std::string reportedSerial_;
    // What GET_CONFIGURATION answers, and whether the host side has a configuration set.
    std::uint8_t activeConfiguration_ = 0;
    bool hostConfigured_ = true;
    int unsettledAnswersLeft_ = 0;
    std::uint8_t address_ = 0;
    int enumerations_ = 0;
    int kicks_ = 0;
    std::vector<std::uint16_t> activationRequests_;
    std::set<unsigned int> claimed_;
    std::set<unsigned int> haltedEndpoints_;
    std::string syspath_;
    // The configuration and interface numbers of the interface nodes on the bus.
    std::uint8_t shownConfiguration_ = 0;
    std::vector<std::uint8_t> shownInterfaces_;
    UsbdevfsNode* node_ = nullptr;
};

} // namespace tavrin::sim
