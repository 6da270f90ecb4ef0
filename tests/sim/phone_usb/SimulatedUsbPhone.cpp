/*
 * Plays an iPhone towards UsbdevfsNode, which calls the UsbDeviceBehaviour overrides here for each
 * host ioctl. plugIn puts the device and its interface nodes on the bus, unplug takes them off,
 * and an activation request schedules reEnumerate, which runs both with the mode changed in
 * between. Bulk data passes to and from a BulkEndpointHandler chosen by interface; a handler with
 * new bytes calls deviceBytesReady, which makes the node retry its waiting reads. Methods ending
 * in Locked expect mutex_ to be held, and handlers, the node and most bus calls are used with it
 * released.
 */
#include "sim/phone_usb/SimulatedUsbPhone.h"

#include "sim/phone_usb/SimulatedUsbBus.h"
#include "sim/phone_usb/UsbdevfsNode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tavrin::sim {
namespace {

// In a request type bit 7 set means device to host and the low bits name the recipient: 0x82 is
// 0x80 for IN plus 2 for an endpoint.
constexpr std::uint8_t kStandardIn = 0x80;
constexpr std::uint8_t kStandardInterfaceIn = 0x81;
constexpr std::uint8_t kStandardEndpointIn = 0x82;
constexpr std::uint8_t kStandardOut = 0x00;
constexpr std::uint8_t kStandardEndpointOut = 0x02;
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kRequestGetStatus = 0;
constexpr std::uint8_t kRequestClearFeature = 1;
constexpr std::uint8_t kRequestGetDescriptor = 6;
constexpr std::uint8_t kRequestGetConfiguration = 8;
constexpr std::uint8_t kRequestSetConfiguration = 9;
// The same number as kVendorOut, but this one is compared with the request field and that one with
// the request type.
constexpr std::uint8_t kRequestHandshakeKick = 0x40;
constexpr std::uint8_t kRequestQuickTimeConfiguration = 0x52;
// plugIn makes one of these two values active, so the matching model must hold a configuration
// with that value. Otherwise activeConfigurationModelLocked finds nothing, no interface is shown
// and claims fail.
constexpr std::uint8_t kNormalActiveConfiguration = 4;
constexpr std::uint8_t kCaptureConfiguration = 5;

ControlAnswer stall()
{
    // Linux reports a stalled endpoint or a refused control request as -EPIPE.
    return {-EPIPE, {}};
}

ControlAnswer answer(std::vector<std::uint8_t> data)
{
    return {0, std::move(data)};
}

} // namespace

// The parameter is moved from first, so the later initializers read options_. This relies on
// options_ being declared before captureMode_ and reportedSerial_.
SimulatedUsbPhone::SimulatedUsbPhone(SimulatedUsbBus& bus, UsbPhoneOptions options)
    : bus_(bus), options_(std::move(options)), captureMode_(options_.startInCaptureMode),
      reportedSerial_(options_.serial)
{
    stream_.setDeviceBytesReady([this] { deviceBytesReady(); });
    // The phone is on the bus when the constructor returns, and enumerations() is then already 1.
    plugIn();
}

SimulatedUsbPhone::~SimulatedUsbPhone()
{
    stream_.setDeviceBytesReady({});
}

void SimulatedUsbPhone::setBulkEndpointHandler(BulkEndpointHandler& handler)
{
    handler.setDeviceBytesReady([this] { deviceBytesReady(); });
    std::lock_guard lock(mutex_);
    // Held as a plain pointer: the caller keeps ownership, and the handler must live as long as
    // the phone can still transfer.
    handler_ = &handler;
}

void SimulatedUsbPhone::setInterfaceHandler(unsigned int interfaceNumber, BulkEndpointHandler& handler)
{
    handler.setDeviceBytesReady([this] { deviceBytesReady(); });
    std::lock_guard lock(mutex_);
    interfaceHandlers_[interfaceNumber] = &handler;
}

BulkEndpointHandler* SimulatedUsbPhone::handlerForInterfaceLocked(unsigned int interfaceNumber) const
{
    const auto found = interfaceHandlers_.find(interfaceNumber);
    // The result is never null, because handler_ starts at the phone's own stream and both setters
    // take references. Callers use it unchecked.
    return found == interfaceHandlers_.end() ? handler_ : found->second;
}

BulkEndpointHandler* SimulatedUsbPhone::handlerForEndpointLocked(std::uint8_t endpoint) const
{
    // Without per-interface peers every pipe leads to the one handler, as before, with no
    // descriptor walk on each transfer.
    if (interfaceHandlers_.empty())
        return handler_;
    if (const auto configuration = activeConfigurationModelLocked())
        for (const auto& setting : configuration->settings)
            for (const auto& candidate : setting.endpoints)
                if (candidate.address == endpoint)
                    return handlerForInterfaceLocked(setting.interfaceNumber);
    // Reached when the host has no configuration set or the active one lacks the endpoint.
    return handler_;
}

std::vector<BulkEndpointHandler*> SimulatedUsbPhone::allHandlersLocked() const
{
    // Each handler is listed once, even when it serves the default pipes and several interfaces,
    // so unplug calls pipesClosed on it a single time.
    std::vector<BulkEndpointHandler*> handlers{handler_};
    for (const auto& [number, handler] : interfaceHandlers_)
        if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
            handlers.push_back(handler);
    return handlers;
}

void SimulatedUsbPhone::setFaults(const UsbPhoneFaults& faults)
{
    std::lock_guard lock(mutex_);
    // Stall and refusal faults act on the next transfer. unsettledConfigurationAnswers and
    // hostSideUnconfigured are read by plugIn and so wait for the next enumeration. Endpoints that
    // are already halted stay halted.
    options_.faults = faults;
}

DeviceModel SimulatedUsbPhone::modelLocked() const
{
    // Built anew on each call from the options and the current mode, so a mode change shows in
    // every later descriptor. With empty captureSettings the phone presents its normal
    // configurations even while captureMode_ is true.
    DeviceModel model;
    model.vendorId = options_.vendorId;
    model.productId = options_.productId;
    model.serial = reportedSerial_;
    model.configurations = captureMode_ && !options_.captureSettings.empty()
                               ? captureConfigurations(options_.captureSettings)
                               : normalConfigurations();
    return model;
}

std::string SimulatedUsbPhone::syspathLocked() const
{
    // With bus number 1 and port 1 the path ends in usb1/1-1. It depends on the port and not on
    // the address, so it stays the same across re-enumerations.
    return fmt::format("/devices/pci0000:00/0000:00:14.0/usb{}/{}-{}", SimulatedUsbBus::kBusNumber,
                       SimulatedUsbBus::kBusNumber, options_.port);
}

// State is set under the lock, the device is built on the bus without it, and node_ is published
// last. Until then deviceBytesReady finds no node and does nothing.
void SimulatedUsbPhone::plugIn()
{
    std::uint8_t address = 0;
    std::string syspath;
    DeviceModel model;
    {
        std::lock_guard lock(mutex_);
        // Makes a second call harmless, for example when a test plugs the phone in before a
        // scheduled return has run.
        if (present_)
            return;
        model = modelLocked();
        const bool capture = captureMode_ && !options_.captureSettings.empty();
        activeConfiguration_ = capture ? kCaptureConfiguration : kNormalActiveConfiguration;
        // False only in capture mode with the fault set. GET_CONFIGURATION then still answers 5
        // while claimInterface returns -ENOENT, until setConfiguration sets the flag.
        hostConfigured_ = !(capture && options_.faults.hostSideUnconfigured);
        unsettledAnswersLeft_ = options_.faults.unsettledConfigurationAnswers;
        claimed_.clear();
        haltedEndpoints_.clear();
        address = bus_.allocateAddress();
        address_ = address;
        syspath = syspathLocked();
        syspath_ = syspath;
        present_ = true;
    }
    // hostConfigurationText takes mutex_ itself, so this list has to be built after the block
    // above has released it.
    const std::vector<std::pair<std::string, std::string>> attributes{
        {"idVendor", fmt::format("{:04x}", model.vendorId)},
        {"idProduct", fmt::format("{:04x}", model.productId)},
        {"serial", model.serial},
        {"bNumConfigurations", std::to_string(model.configurations.size())},
        {"bConfigurationValue", hostConfigurationText()},
    };
    UsbdevfsNode& node = bus_.addDevice(syspath, address, allDescriptorBytes(model), attributes, *this);
    std::optional<ConfigurationModel> configuration;
    {
        std::lock_guard lock(mutex_);
        configuration = activeConfigurationModelLocked();
    }
    showInterfaces(syspath, std::move(configuration));
    {
        std::lock_guard lock(mutex_);
        node_ = &node;
        // Counted only once the device and its interfaces are shown, so a thread woken from
        // waitForEnumerations finds the complete phone.
        ++enumerations_;
    }
    enumerated_.notify_all();
}

void SimulatedUsbPhone::unplug()
{
    UsbdevfsNode* node = nullptr;
    std::string syspath;
    std::string devnode;
    std::vector<BulkEndpointHandler*> handlers;
    {
        std::lock_guard lock(mutex_);
        if (!present_)
            return;
        present_ = false;
        // With node_ taken away under the lock, a handler that reports bytes from now on no longer
        // reaches the departing node.
        node = std::exchange(node_, nullptr);
        syspath = syspath_;
        handlers = allHandlersLocked();
        // When a vanished client's claims are released later, releaseInterface finds nothing here
        // and does not call pipesClosed a second time.
        claimed_.clear();
    }
    if (node != nullptr) {
        // Ends the reads in flight with -ESHUTDOWN before the device leaves the bus, so their
        // submitters can still reap them.
        node->disconnect();
        devnode = node->devnode();
    }
    hideInterfaces(syspath);
    bus_.removeDevice(syspath, devnode);
    for (BulkEndpointHandler* handler : handlers)
        handler->pipesClosed();
}

void SimulatedUsbPhone::reEnumerate(bool captureMode)
{
    // The old configuration must be gone before captureMode_ changes, because plugIn builds the
    // new descriptors from that flag.
    unplug();
    {
        std::lock_guard lock(mutex_);
        captureMode_ = captureMode;
        // Changes only the serial in the descriptors and attributes; serial() keeps returning the
        // configured one.
        if (options_.faults.serialAfterReEnumeration)
            reportedSerial_ = *options_.faults.serialAfterReEnumeration;
    }
    // With the default delay of 20 ms and absence of 0, the phone leaves and returns in one call
    // 20 ms after the request. A positive absence leaves present() false in between.
    if (options_.reEnumerationAbsence.count() > 0)
        bus_.schedule(options_.reEnumerationAbsence, [this] { plugIn(); });
    else
        plugIn();
}

void SimulatedUsbPhone::deviceBytesReady()
{
    UsbdevfsNode* node = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The node calls bulkIn with its own mutex held, and bulkIn locks mutex_ here. Pumping
        // with mutex_ held would take the two locks in the opposite order and could deadlock, so
        // the pointer is copied out first.
        node = node_;
    }
    if (node != nullptr)
        node->pumpBulkIn();
}

bool SimulatedUsbPhone::present() const
{
    std::lock_guard lock(mutex_);
    return present_;
}

bool SimulatedUsbPhone::inCaptureMode() const
{
    std::lock_guard lock(mutex_);
    return captureMode_;
}

std::uint8_t SimulatedUsbPhone::activeConfiguration() const
{
    std::lock_guard lock(mutex_);
    return activeConfiguration_;
}

std::uint8_t SimulatedUsbPhone::deviceAddress() const
{
    std::lock_guard lock(mutex_);
    return address_;
}

int SimulatedUsbPhone::enumerations() const
{
    std::lock_guard lock(mutex_);
    return enumerations_;
}

bool SimulatedUsbPhone::waitForEnumerations(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // The count includes the constructor's enumeration: to wait for the first re-enumeration pass
    // 2. The result is false when the timeout passes first.
    return enumerated_.wait_for(lock, timeout, [&] { return enumerations_ >= count; });
}

int SimulatedUsbPhone::kicks() const
{
    std::lock_guard lock(mutex_);
    return kicks_;
}

std::vector<std::uint16_t> SimulatedUsbPhone::activationRequests() const
{
    std::lock_guard lock(mutex_);
    return activationRequests_;
}

std::string SimulatedUsbPhone::topologyIdentity() const
{
    std::lock_guard lock(mutex_);
    // Bus 1 and address 7 give 001:00000001:007. The address is allocated at each plugIn, whereas
    // portPath stays the same.
    return fmt::format("{:03}:{:08x}:{:03}", SimulatedUsbBus::kBusNumber, SimulatedUsbBus::kBusNumber, address_);
}

std::string SimulatedUsbPhone::portPath() const
{
    // Needs no lock, since the port is not written after construction.
    return fmt::format("{}:{}", SimulatedUsbBus::kBusNumber, options_.port);
}

std::optional<ConfigurationModel> SimulatedUsbPhone::activeConfigurationModelLocked() const
{
    if (!hostConfigured_)
        return std::nullopt;
    // Returns a copy, so callers such as plugIn can go on using the model after they release the
    // lock.
    for (auto& configuration : modelLocked().configurations)
        if (configuration.value == activeConfiguration_)
            return configuration;
    return std::nullopt;
}

std::string SimulatedUsbPhone::hostConfigurationText() const
{
    std::lock_guard lock(mutex_);
    return hostConfigured_ && activeConfiguration_ != 0 ? std::to_string(activeConfiguration_) : std::string();
}

bool SimulatedUsbPhone::hasInterfaceLocked(unsigned int interfaceNumber, std::optional<unsigned int> alternateSetting) const
{
    const auto configuration = activeConfigurationModelLocked();
    if (!configuration)
        return false;
    return std::any_of(configuration->settings.begin(), configuration->settings.end(), [&](const auto& setting) {
        // Without an alternate setting any setting of the interface matches, which is what a claim
        // needs; setInterface passes the exact one.
        return setting.interfaceNumber == interfaceNumber &&
               (!alternateSetting || setting.alternateSetting == *alternateSetting);
    });
}

ControlAnswer SimulatedUsbPhone::control(const ControlSetup& setup, std::span<const std::uint8_t>)
{
    // A unique_lock, because the SET_CONFIGURATION branch must let go of mutex_ before
    // setConfiguration takes it.
    std::unique_lock lock(mutex_);
    if (setup.requestType == kStandardIn && setup.request == kRequestGetDescriptor) {
        const DeviceModel model = modelLocked();
        // The high byte of the value is the descriptor type and the low byte its index: 0x0302
        // asks for string 2.
        const std::uint8_t type = static_cast<std::uint8_t>(setup.value >> 8);
        const std::uint8_t index = static_cast<std::uint8_t>(setup.value & 0xFF);
        if (type == 1)
            return answer(deviceDescriptorBytes(model));
        // The index is a position in the list, not a configuration value: the configuration with
        // value 5 is not found under index 5.
        if (type == 2 && index < model.configurations.size())
            return answer(configurationDescriptorBytes(model.configurations[index]));
        if (type == 3) {
            auto bytes = stringDescriptorBytes(model, index);
            return bytes.empty() ? stall() : answer(std::move(bytes));
        }
        return stall();
    }
    if (setup.requestType == kStandardIn && setup.request == kRequestGetConfiguration) {
        if (options_.faults.stallGetConfiguration)
            return stall();
        // With a count of 2 the first two requests answer 0 and the third gives the real value. A
        // stalled request returns earlier and uses up no count.
        if (unsettledAnswersLeft_ > 0) {
            --unsettledAnswersLeft_;
            return answer({0});
        }
        return answer({activeConfiguration_});
    }
    if (setup.request == kRequestGetStatus && setup.requestType == kStandardIn)
        return answer({0x01, 0x00});
    if (setup.request == kRequestGetStatus && setup.requestType == kStandardInterfaceIn)
        return answer({0x00, 0x00});
    if (setup.request == kRequestGetStatus && setup.requestType == kStandardEndpointIn) {
        const auto endpoint = static_cast<std::uint8_t>(setup.index);
        // A stall fault reports the endpoint as halted even before a transfer has hit it, and also
        // after the host clears the halt.
        const bool stalledByFault = ((endpoint & 0x80) != 0 && options_.faults.stallIn) ||
                                    ((endpoint & 0x80) == 0 && options_.faults.stallOut);
        const bool halted = stalledByFault || haltedEndpoints_.contains(endpoint);
        return answer({static_cast<std::uint8_t>(halted ? 1 : 0), 0x00});
    }
    if (setup.requestType == kStandardEndpointOut && setup.request == kRequestClearFeature) {
        haltedEndpoints_.erase(setup.index);
        return answer({});
    }
    if (setup.requestType == kStandardOut && setup.request == kRequestSetConfiguration) {
        lock.unlock();
        const int status = setConfiguration(setup.value);
        return {status, {}};
    }
    if (setup.requestType == kVendorOut && setup.request == kRequestHandshakeKick && setup.value == 0x6400 &&
        setup.index == 0x6400) {
        ++kicks_;
        return answer({});
    }
    if (setup.requestType == kVendorOut && setup.request == kRequestQuickTimeConfiguration) {
        // Recorded before the faults are looked at, so activationRequests() also lists requests
        // that were stalled or ignored.
        activationRequests_.push_back(setup.index);
        if (options_.faults.rejectActivation)
            return stall();
        // Index 2 leads to capture mode and 0 back to normal, even if the phone is already in that
        // mode. Other indexes are acknowledged and change nothing.
        if (!options_.faults.ignoreActivation && (setup.index == 2 || setup.index == 0)) {
            const bool capture = setup.index == 2;
            // The phone answers the request, then drops off the bus and comes back later.
            bus_.schedule(options_.reEnumerationDelay, [this, capture] { reEnumerate(capture); });
        }
        return answer({});
    }
    return stall();
}

int SimulatedUsbPhone::claimInterface(unsigned int interfaceNumber)
{
    BulkEndpointHandler* handler = nullptr;
    {
        std::lock_guard lock(mutex_);
        // As the kernel: an interface outside the active configuration does not exist.
        if (!hasInterfaceLocked(interfaceNumber, std::nullopt))
            return -ENOENT;
        claimed_.insert(interfaceNumber);
        handler = handlerForInterfaceLocked(interfaceNumber);
    }
    // Called without mutex_, because a handler that has bytes at once calls deviceBytesReady,
    // which locks it.
    handler->pipesOpened();
    return 0;
}

int SimulatedUsbPhone::releaseInterface(unsigned int interfaceNumber)
{
    BulkEndpointHandler* handler = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Releasing an interface that is not claimed succeeds without telling the handler.
        if (claimed_.erase(interfaceNumber) == 0)
            return 0;
        handler = handlerForInterfaceLocked(interfaceNumber);
    }
    handler->pipesClosed();
    return 0;
}

int SimulatedUsbPhone::setInterface(unsigned int interfaceNumber, unsigned int alternateSetting)
{
    std::lock_guard lock(mutex_);
    // The setting is checked but not stored, so endpoint lookups search every alternate setting of
    // the active configuration.
    if (!claimed_.contains(interfaceNumber))
        return -EINVAL;
    return hasInterfaceLocked(interfaceNumber, alternateSetting) ? 0 : -EINVAL;
}

int SimulatedUsbPhone::setConfiguration(int configuration)
{
    std::string syspath;
    {
        std::lock_guard lock(mutex_);
        const DeviceModel model = modelLocked();
        const bool known = configuration == 0 ||
                           std::any_of(model.configurations.begin(), model.configurations.end(),
                                       [&](const auto& c) { return c.value == configuration; });
        if (!known)
            return -EINVAL;
        // While interfaces are claimed, the host may set the active configuration again but not
        // change to another one.
        if (!claimed_.empty() && configuration != activeConfiguration_)
            return -EBUSY;
        activeConfiguration_ = static_cast<std::uint8_t>(configuration);
        hostConfigured_ = configuration != 0;
        syspath = syspath_;
    }
    bus_.setAttribute(syspath, "bConfigurationValue", configuration == 0 ? "" : std::to_string(configuration));
    std::optional<ConfigurationModel> model;
    {
        std::lock_guard lock(mutex_);
        model = activeConfigurationModelLocked();
    }
    // hideInterfaces works from the remembered shown configuration, so it removes the old nodes
    // although activeConfiguration_ has already changed. For configuration 0 the model is empty
    // and nothing is shown afterwards.
    hideInterfaces(syspath);
    showInterfaces(syspath, std::move(model));
    return 0;
}

void SimulatedUsbPhone::showInterfaces(const std::string& syspath, std::optional<ConfigurationModel> configuration)
{
    if (!configuration)
        return;
    std::vector<std::uint8_t> shown;
    for (const InterfaceSettingModel& setting : configuration->settings) {
        // One node per interface number: an interface with alternate settings 0 and 1 is added
        // once, from setting 0.
        if (setting.alternateSetting != 0
            || std::find(shown.begin(), shown.end(), setting.interfaceNumber) != shown.end())
            continue;
        bus_.addInterface(syspath, configuration->value, setting);
        shown.push_back(setting.interfaceNumber);
    }
    std::lock_guard lock(mutex_);
    shownConfiguration_ = configuration->value;
    shownInterfaces_ = std::move(shown);
}

void SimulatedUsbPhone::hideInterfaces(const std::string& syspath)
{
    std::uint8_t configuration = 0;
    std::vector<std::uint8_t> shown;
    {
        std::lock_guard lock(mutex_);
        configuration = shownConfiguration_;
        // Emptying the list makes a second hide do nothing.
        shown = std::exchange(shownInterfaces_, {});
    }
    for (const std::uint8_t number : shown)
        bus_.removeInterface(syspath, configuration, number);
}

int SimulatedUsbPhone::clearHalt(unsigned int endpoint)
{
    std::lock_guard lock(mutex_);
    // Succeeds for an endpoint that is not halted too. While a stall fault is on, the next
    // transfer halts the endpoint again.
    haltedEndpoints_.erase(endpoint);
    return 0;
}

BulkAnswer SimulatedUsbPhone::bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> bytes)
{
    BulkEndpointHandler* handler = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (options_.faults.stallOut || haltedEndpoints_.contains(endpoint)) {
            // The halt outlives the fault: after setFaults turns stallOut off, writes still fail
            // until the host clears the halt.
            haltedEndpoints_.insert(endpoint);
            return {-EPIPE, 0};
        }
        handler = handlerForEndpointLocked(endpoint);
    }
    // hostWrote runs without mutex_, since a handler may answer at once and call deviceBytesReady
    // from inside it.
    return {0, handler->hostWrote(bytes)};
}

BulkAnswer SimulatedUsbPhone::bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> out)
{
    BulkEndpointHandler* handler = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (options_.faults.stallIn || haltedEndpoints_.contains(endpoint)) {
            haltedEndpoints_.insert(endpoint);
            return {-EPIPE, 0};
        }
        handler = handlerForEndpointLocked(endpoint);
    }
    const DeviceBytes bytes = handler->nextDeviceBytes(out);
    return {0, bytes.count, bytes.endsTransfer};
}

std::uint16_t SimulatedUsbPhone::maxPacketSize(std::uint8_t endpoint) const
{
    std::lock_guard lock(mutex_);
    if (const auto configuration = activeConfigurationModelLocked())
        for (const auto& setting : configuration->settings)
            for (const auto& candidate : setting.endpoints)
                if (candidate.address == endpoint)
                    return candidate.maxPacketSize;
    // The packet size of high-speed bulk endpoints, used when the endpoint is not in an active
    // configuration.
    return 512;
}

int SimulatedUsbPhone::refuseSubmit(std::uint8_t endpoint)
{
    std::lock_guard lock(mutex_);
    if ((endpoint & 0x80) != 0 && options_.faults.failInSubmits > 0) {
        // With a count of 2 the next two IN submits fail and the third is queued. OUT submits use
        // up none. The errno is positive here, unlike the negative statuses of the other calls.
        --options_.faults.failInSubmits;
        return EIO;
    }
    return 0;
}

std::chrono::milliseconds SimulatedUsbPhone::readLatency() const
{
    std::lock_guard lock(mutex_);
    return options_.faults.readLatency;
}

} // namespace tavrin::sim
