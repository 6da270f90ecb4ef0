#include "transport/LibUsb0Connection.h"

#include "transport/Libusb0Api.h"
#include "transport/Libusb0DescriptorProbe.h"
#include "transport/Libusb0Selection.h"
#include "transport/QuickTimeControlRequests.h"
#include "transport/QuickTimeInterfaceRules.h"
#include "transport/UsbApiLock.h"
#include "transport/SerialNormalization.h"

#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"
#include "platform/environment.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <utility>

namespace transport {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kConfigurationCheckTimeoutMs = 300;
constexpr int kStallCheckTimeoutMs = 100;
constexpr auto kActivationWait = 5000ms;
constexpr auto kActivationProbeInterval = 100ms;
constexpr auto kIoErrorRetryInterval = 50ms;
constexpr int kIoErrorRetries = 12;
constexpr auto kLockWaitWorthLogging = 100ms;
constexpr std::size_t kLoggedBytes = 32;

constexpr int kControlTimeoutMs = static_cast<int>(requests::kControlTimeoutMs);

long long millisecondsSince(platform::Clock& clock, platform::Clock::MonotonicTime start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start).count();
}

std::string hexOf(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes)
        text += fmt::format("{:02x}", byte);
    return text;
}

std::string errorDetail(const libusb0::Libusb0Api& api, int result)
{
    return result < 0 ? api.errorText() : "ok";
}

[[noreturn]] void failOpen(const std::string& reason)
{
    throw std::runtime_error("open QuickTime USB interface: " + reason);
}

// Pipe set-up steered by TAVRIN_USB_DIAG_PIPE_INIT.
struct PipeSetupMode {
    bool referenceBehaviour = false;
    bool forcedRebuild = false;
    bool clearHaltExperiment = false;
};

PipeSetupMode pipeSetupMode(bool configurationInitialised, UsbMatchKind matchKind)
{
    const std::string value = platform::env::get("TAVRIN_USB_DIAG_PIPE_INIT").value_or("");
    PipeSetupMode mode;
    mode.referenceBehaviour = value == "off" || value == "reference";
    const bool exact = configurationInitialised && matchKind == UsbMatchKind::ExactSerial;
    mode.forcedRebuild = exact && !mode.referenceBehaviour;
    mode.clearHaltExperiment = value == "clear-halt" && exact;
    return mode;
}

template <typename Lock>
Lock lockLogged(std::string_view operation, const std::string& topology)
{
    const auto start = std::chrono::steady_clock::now();
    Lock lock(usbApiLock());
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= kLockWaitWorthLogging)
        diagnostics::log(fmt::format("usb_api_lock_wait operation={} topology={} elapsed_ms={}", operation, topology,
                                     std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    return lock;
}

} // namespace

// One open attempt; everything it opened is closed again by the connection's destructor when
// a step fails.
class LibUsb0Connection::Opener {
public:
    Opener(const UsbCaptureTarget& target, const Libusb0OpenOptions& options)
        : target_(target), options_(options), api_(libusb0::api())
    {
        connection_.clock_ = options.clock;
    }

    LibUsb0Connection run()
    {
        std::unique_lock lock(usbApiLock());
        try {
            openLocked();
        } catch (...) {
            connection_.closeLocked();
            throw;
        }
        return std::move(connection_);
    }

private:
    void openLocked()
    {
        device_ = selectLibusb0Device(target_, &connection_.handle_, false, &identity_, &matchKind_);
        if (device_ == nullptr || connection_.handle_ == nullptr)
            failOpen("libusb0 cannot find the selected Apple device");
        confirmExactSerial();
        connection_.interface_ =
            bestQuickTimeInterface(collectQuickTimeInterfaces(*device_, kQuickTimeInterfaceSubclass));
        logOpenProbe();
        if (options_.waitForActivated)
            waitForActivatedConfiguration();
        if (connection_.interface_.configurationValue == 0)
            failOpen("Apple device has no QuickTime 0x2A interface");
        if (!isQuickTimeConfigurationActive(identity_))
            failOpen(fmt::format("selected Apple device is not in the QuickTime configuration (active={}, descriptor={})",
                                 identity_.activeConfiguration, connection_.interface_.configurationValue));
        claim();
        connection_.claimed_ = 1;
        logQuickTimeOpen();
        setUpPipes();
        bind();
        verify();
    }

    void confirmExactSerial()
    {
        if (matchKind_ == UsbMatchKind::ExactSerial || target_.serial.empty() || device_->descriptor.iSerialNumber == 0)
            return;
        const std::string serial = libusb0::readSerialString(connection_.handle_, device_->descriptor.iSerialNumber);
        if (!serial.empty() && serialsMatch(serial, target_.serial))
            matchKind_ = UsbMatchKind::ExactSerial;
    }

    void logOpenProbe() const
    {
        diagnostics::log(fmt::format(
            "usb_open_probe device_fp={} active_config={} active_known={} configs={} descriptor_config={} "
            "match_kind={} topology={} wait_for_activated={} allow_config_init={} allow_fallback={}",
            anonymizeForLog(target_.serial), identity_.activeConfiguration, identity_.activeConfigurationKnown != 0,
            identity_.configurationCount, connection_.interface_.configurationValue,
            static_cast<std::uint32_t>(matchKind_), identity_.topology, options_.waitForActivated,
            options_.allowConfigurationInit, false));
    }

    void waitForActivatedConfiguration()
    {
        if (connection_.interface_.configurationValue != 0 && isQuickTimeConfigurationActive(identity_)) {
            diagnostics::log(fmt::format(
                "usb_open_probe action=skip_activation_wait reason=descriptor_and_active_config_already_match "
                "device_fp={} active_config={} descriptor_config={}",
                anonymizeForLog(target_.serial), identity_.activeConfiguration,
                connection_.interface_.configurationValue));
            return;
        }
        diagnostics::log(fmt::format(
            "libusb0_activation_pending active_configuration={} active_known={} descriptor_configuration={}",
            identity_.activeConfiguration, identity_.activeConfigurationKnown != 0,
            connection_.interface_.configurationValue));
        platform::Clock& clock = connection_.clock();
        const auto deadline = clock.monotonicNow() + kActivationWait;
        unsigned int probes = 0;
        for (;;) {
            if (options_.stop.stop_requested())
                failOpen("cancelled while waiting for the activated QuickTime descriptor");
            const Libusb0DescriptorProbe probe =
                readQuickTimeDescriptorViaHandle(connection_.handle_, target_.quickTimeConfiguration);
            ++probes;
            if (probes <= 3 || probes % 5 == 0)
                diagnostics::log(fmt::format(
                    "usb_activation_probe device_fp={} probes={} active_config={} active_known={} descriptor_config={} "
                    "configs={} last_descriptor_result={}",
                    anonymizeForLog(target_.serial), probes, probe.activeConfiguration,
                    probe.activeConfigurationKnown != 0, probe.interface.configurationValue, probe.configurationCount,
                    probe.lastDescriptorResult));
            if (probe.interface.configurationValue != 0 && probe.activeConfigurationKnown != 0 &&
                probe.activeConfiguration == probe.interface.configurationValue) {
                connection_.interface_ = probe.interface;
                identity_.quickTimeInterface = probe.interface;
                identity_.quickTimeInterfacePresent = 1;
                identity_.configurationCount = probe.configurationCount;
                identity_.activeConfiguration = probe.activeConfiguration;
                identity_.activeConfigurationKnown = probe.activeConfigurationKnown;
                diagnostics::log(fmt::format(
                    "libusb0_descriptor_ready source=single_handle probes={} configuration={} interface={} "
                    "active_configuration={}",
                    probes, probe.interface.configurationValue, probe.interface.interfaceNumber,
                    probe.activeConfiguration));
                return;
            }
            if (clock.monotonicNow() >= deadline)
                failOpen(fmt::format(
                    "activated QuickTime descriptor/configuration was not committed within {} ms (probes={}, "
                    "configurations={}, active_configuration={}, active_known={}, last_descriptor_result={})",
                    std::chrono::milliseconds(kActivationWait).count(), probes, probe.configurationCount,
                    probe.activeConfiguration, probe.activeConfigurationKnown != 0, probe.lastDescriptorResult));
            clock.sleepFor(kActivationProbeInterval);
        }
    }

    void claim()
    {
        const QuickTimeInterface& interface = connection_.interface_;
        libusb0::clearSystemError();
        const int result = api_.claimInterface(connection_.handle_, interface.interfaceNumber);
        if (result >= 0)
            return;
        const int systemError = libusb0::systemError();
        const std::string detail = api_.errorText();
        if (options_.allowConfigurationInit && result == libusb0::kResultInvalidArgument &&
            detail.find("invalid configuration 0") != std::string::npos) {
            if (!identityConfirmsQuickTime(matchKind_, identity_, interface))
                failOpen("refusing to initialize an Apple USB configuration without an exact serial and "
                         "descriptor-backed QuickTime interface");
            initialiseConfiguration(result, systemError, detail);
            return;
        }
        failOpen(fmt::format("claim QuickTime interface {} without changing configuration: libusb0_result={} "
                             "win32_error={} detail={}",
                             interface.interfaceNumber, result, systemError, detail));
    }

    void initialiseConfiguration(int firstClaimResult, int firstClaimError, const std::string& firstClaimDetail)
    {
        const QuickTimeInterface& interface = connection_.interface_;
        libusb0::clearSystemError();
        const auto before = libusb0::getConfiguration(connection_.handle_, kConfigurationCheckTimeoutMs);
        platform::Clock& clock = connection_.clock();
        const auto start = clock.monotonicNow();
        const int setResult = api_.setConfiguration(connection_.handle_, interface.configurationValue);
        const long long elapsed = millisecondsSince(clock, start);
        const int setError = libusb0::systemError();
        diagnostics::log(fmt::format(
            "usb_configuration_initialize revision=diag-v3 topology={} config={} interface={} set_config_result={} "
            "win32={} elapsed_ms={} first_claim_result={} first_claim_win32={} first_claim_detail={} "
            "config_before_result={} config_before_value={} descriptor_quicktime={} exact_serial={}",
            identity_.topology, interface.configurationValue, interface.interfaceNumber, setResult, setError, elapsed,
            firstClaimResult, firstClaimError, firstClaimDetail, before.result, before.value, true,
            matchKind_ == UsbMatchKind::ExactSerial));
        if (setResult < 0)
            failOpen(fmt::format("initialize libusb0 QuickTime configuration {} after activation: libusb0_result={} "
                                 "win32_error={} detail={}; first_claim_result={} first_claim_win32_error={}",
                                 interface.configurationValue, setResult, setError, api_.errorText(),
                                 firstClaimResult, firstClaimError));
        configurationInitialised_ = true;

        const int secondClaim = api_.claimInterface(connection_.handle_, interface.interfaceNumber);
        const int secondClaimError = libusb0::systemError();
        const std::string secondClaimDetail = errorDetail(api_, secondClaim);
        libusb0::clearSystemError();
        const auto after = libusb0::getConfiguration(connection_.handle_, kConfigurationCheckTimeoutMs);
        diagnostics::log(fmt::format(
            "usb_configuration_initialize_result second_claim_result={} second_claim_win32={} config_after_result={} "
            "config_after_value={} config_before_value={} forced_set_config=true",
            secondClaim, secondClaimError, after.result, after.value, before.value));
        if (secondClaim < 0)
            failOpen(fmt::format("claim QuickTime interface {}: libusb0_result={} win32_error={} detail={}",
                                 interface.interfaceNumber, secondClaim, secondClaimError, secondClaimDetail));
    }

    void logQuickTimeOpen() const
    {
        const QuickTimeInterface& interface = connection_.interface_;
        diagnostics::log(fmt::format(
            "libusb0_quicktime_open claim=success configuration_initialized={} configuration={} interface={} "
            "exact_serial={} alt={} bulk_in={} bulk_out={} diagnostic_revision=usb-startup-v1",
            configurationInitialised_, interface.configurationValue, interface.interfaceNumber,
            matchKind_ == UsbMatchKind::ExactSerial, interface.alternateSetting, interface.inEndpoint,
            interface.outEndpoint));
    }

    void setUpPipes()
    {
        mode_ = pipeSetupMode(configurationInitialised_, matchKind_);
        if (mode_.forcedRebuild) {
            diagnostics::log("usb_pipe_rebuild mode=alt0 default_enabled=true "
                             "reason=same_value_set_configuration_short_circuit");
            diagnostics::log("usb_diagnostic_experiment mode=alt0 default_enabled=true");
        }
        const QuickTimeInterface& interface = connection_.interface_;
        if (interface.alternateSetting == 0 && !mode_.forcedRebuild)
            return;
        platform::Clock& clock = connection_.clock();
        libusb0::clearSystemError();
        const auto start = clock.monotonicNow();
        const int result = api_.setAlternateSetting(connection_.handle_, interface.alternateSetting);
        const long long elapsed = millisecondsSince(clock, start);
        const int systemError = libusb0::systemError();
        const std::string detail = errorDetail(api_, result);
        diagnostics::log(fmt::format(
            "usb_pipe_initialize revision=native-usb-diag-v2 configuration={} interface={} alt={} result={} win32={} "
            "elapsed_ms={} detail={} forced_pipe_rebuild={}",
            interface.configurationValue, interface.interfaceNumber, interface.alternateSetting, result, systemError,
            elapsed, detail, mode_.forcedRebuild));
        if (result < 0)
            failOpen(fmt::format("select QuickTime alternate setting {}: {}", interface.alternateSetting, detail));
    }

    void bind() { connection_.binding_.bind(identity_, target_.serial); }

    void verify()
    {
        const QuickTimeInterface& interface = connection_.interface_;
        libusb0::clearSystemError();
        const auto answer = libusb0::getConfiguration(connection_.handle_, kControlTimeoutMs);
        const int systemError = libusb0::systemError();
        diagnostics::log(fmt::format(
            "usb_open_verified revision=native-usb-diag-v1 device_fp={} topology={} descriptor_config={} "
            "actual_config={} get_config_result={} win32={} interface={} alt={} bulk_in=0x{:02x} bulk_out=0x{:02x} "
            "configuration_initialized={} reference_behavior={}",
            anonymizeForLog(connection_.serial()), connection_.topology(), interface.configurationValue, answer.value,
            answer.result, systemError, interface.interfaceNumber, interface.alternateSetting, interface.inEndpoint,
            interface.outEndpoint, configurationInitialised_, !mode_.forcedRebuild && !mode_.clearHaltExperiment));

        for (const std::uint8_t endpoint : {interface.inEndpoint, interface.outEndpoint}) {
            std::array<char, 2> status{};
            libusb0::clearSystemError();
            const int result = api_.controlMessage(connection_.handle_, requests::kStandardEndpointIn, requests::kGetStatus, 0,
                                                   endpoint, status.data(), 2, kControlTimeoutMs);
            const int statusError = libusb0::systemError();
            const int halted = result == 2 ? (status[0] & 1) : -1;
            diagnostics::log(fmt::format("usb_endpoint_status topology={} endpoint=0x{:02x} result={} win32={} halted={}",
                                         connection_.topology(), endpoint, result, statusError, halted));
            if (mode_.clearHaltExperiment) {
                libusb0::clearSystemError();
                const int cleared = api_.clearHalt(connection_.handle_, endpoint);
                diagnostics::log(fmt::format(
                    "usb_diagnostic_experiment mode=clear-halt topology={} endpoint=0x{:02x} result={} win32={} "
                    "default_enabled=false",
                    connection_.topology(), endpoint, cleared, libusb0::systemError()));
            }
        }
    }

    const UsbCaptureTarget& target_;
    const Libusb0OpenOptions& options_;
    const libusb0::Libusb0Api& api_;
    LibUsb0Connection connection_;
    UsbDeviceIdentity identity_;
    UsbMatchKind matchKind_ = UsbMatchKind::NotFound;
    struct usb_device* device_ = nullptr;
    bool configurationInitialised_ = false;
    PipeSetupMode mode_;
};

LibUsb0Connection::~LibUsb0Connection()
{
    close();
}

LibUsb0Connection::LibUsb0Connection(LibUsb0Connection&& other) noexcept
{
    takeFrom(other);
}

LibUsb0Connection& LibUsb0Connection::operator=(LibUsb0Connection&& other) noexcept
{
    if (this != &other) {
        close();
        takeFrom(other);
    }
    return *this;
}

void LibUsb0Connection::takeFrom(LibUsb0Connection& other) noexcept
{
    handle_ = std::exchange(other.handle_, nullptr);
    interface_ = std::exchange(other.interface_, {});
    claimed_ = std::exchange(other.claimed_, 0);
    binding_ = std::move(other.binding_);
    clock_ = other.clock_;
    readTimeouts_ = 0;
    firstReadLogged_ = false;
    firstWriteLogged_ = false;
}

platform::Clock& LibUsb0Connection::clock() const
{
    return clock_ != nullptr ? *clock_ : platform::systemClock();
}

LibUsb0Connection LibUsb0Connection::open(const UsbCaptureTarget& target, const Libusb0OpenOptions& options)
{
    return Opener(target, options).run();
}

std::size_t LibUsb0Connection::read(std::span<std::uint8_t> buffer, unsigned int timeoutMs)
{
    const auto lock = lockLogged<std::shared_lock<std::shared_mutex>>("read", topology());
    if (handle_ == nullptr || buffer.empty())
        throw std::invalid_argument("invalid QuickTime USB read");
    const libusb0::Libusb0Api& api = libusb0::api();
    const auto length = static_cast<int>(std::min(buffer.size(), requests::kMaxBulkTransfer));
    for (int attempt = 0;; ++attempt) {
        libusb0::clearSystemError();
        const auto start = clock().monotonicNow();
        const int result = api.bulkRead(handle_, interface_.inEndpoint, reinterpret_cast<char*>(buffer.data()), length,
                                        static_cast<int>(timeoutMs));
        const int systemError = libusb0::systemError();
        const std::string detail = errorDetail(api, result);
        const long long elapsed = millisecondsSince(clock(), start);

        if (result == libusb0::kResultTimeout) {
            const std::uint64_t timeouts = ++readTimeouts_;
            if (timeouts < 41 || timeouts % 10 == 0)
                diagnostics::logWithLevel(
                    diagnostics::Warn, "usb",
                    fmt::format("usb_io read_timeout device_fp={} topology={} endpoint=0x{:02x} requested={} "
                                "timeout_ms={} elapsed_ms={} result={} win32={} total_timeouts={} detail={}",
                                anonymizeForLog(serial()), topology(), interface_.inEndpoint, length, timeoutMs, elapsed,
                                result, systemError, timeouts, detail));
            if (timeouts % 8 == 0) {
                libusb0::clearSystemError();
                const auto answer = libusb0::getConfiguration(handle_, kStallCheckTimeoutMs);
                diagnostics::log(fmt::format(
                    "usb_pipe_stall device_fp={} topology={} total_timeouts={} get_config_result={} active_config={} "
                    "win32={} endpoint_in=0x{:02x} endpoint_out=0x{:02x}",
                    anonymizeForLog(serial()), topology(), timeouts, answer.result, answer.value, libusb0::systemError(),
                    interface_.inEndpoint, interface_.outEndpoint));
            }
            return 0;
        }
        if (result == libusb0::kResultIoError && attempt < kIoErrorRetries) {
            clock().sleepFor(kIoErrorRetryInterval);
            continue;
        }
        if (result < 0) {
            diagnostics::logWithLevel(
                diagnostics::Error, "usb",
                fmt::format("usb_io read_failed topology={} endpoint={} result={} win32={} detail={} attempt={} "
                            "timeout_ms={}",
                            topology(), interface_.inEndpoint, result, systemError, detail, attempt, timeoutMs));
            throw std::runtime_error(fmt::format("QuickTime bulk read: libusb0 error {}", result));
        }
        if (result > 0 && !firstReadLogged_.exchange(true)) {
            const auto shown = buffer.first(std::min<std::size_t>(static_cast<std::size_t>(result), kLoggedBytes));
            diagnostics::log(fmt::format("usb_io first_read device_fp={} topology={} endpoint=0x{:02x} bytes={} "
                                         "elapsed_ms={} previous_timeouts={} first32_hex={}",
                                         anonymizeForLog(serial()), topology(), interface_.inEndpoint, result, elapsed,
                                         readTimeouts_.load(), hexOf(shown)));
        }
        return static_cast<std::size_t>(result);
    }
}

void LibUsb0Connection::write(std::span<const std::uint8_t> bytes, unsigned int timeoutMs)
{
    const auto lock = lockLogged<std::shared_lock<std::shared_mutex>>("write", topology());
    if (handle_ == nullptr || bytes.empty())
        throw std::invalid_argument("invalid QuickTime USB write");
    const libusb0::Libusb0Api& api = libusb0::api();
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        libusb0::clearSystemError();
        const auto chunk = static_cast<int>(std::min(bytes.size() - offset, requests::kMaxBulkTransfer));
        const auto start = clock().monotonicNow();
        const int result = api.bulkWrite(handle_, interface_.outEndpoint,
                                         reinterpret_cast<const char*>(bytes.data() + offset), chunk,
                                         static_cast<int>(timeoutMs));
        if (result < 1) {
            const int systemError = libusb0::systemError();
            diagnostics::logWithLevel(
                diagnostics::Error, "usb",
                fmt::format("usb_io write_failed device_fp={} topology={} configuration={} interface={} "
                            "endpoint=0x{:02x} requested={} offset={} result={} win32={} elapsed_ms={} timeout_ms={} "
                            "detail={}",
                            anonymizeForLog(serial()), topology(), interface_.configurationValue,
                            interface_.interfaceNumber, interface_.outEndpoint, bytes.size(), offset, result,
                            systemError, millisecondsSince(clock(), start), timeoutMs, api.errorText()));
            throw std::runtime_error(fmt::format("QuickTime bulk write: libusb0 error {}", result));
        }
        if (!firstWriteLogged_.exchange(true)) {
            const auto shown = bytes.first(std::min(bytes.size(), kLoggedBytes));
            diagnostics::log(fmt::format("usb_io first_write device_fp={} topology={} endpoint=0x{:02x} bytes={} "
                                         "timeout_ms={} first32_hex={}",
                                         anonymizeForLog(serial()), topology(), interface_.outEndpoint, result, timeoutMs,
                                         hexOf(shown)));
        }
        offset += static_cast<std::size_t>(result);
    }
}

void LibUsb0Connection::resetEndpoints()
{
    std::unique_lock lock(usbApiLock());
    if (handle_ == nullptr)
        return;
    const libusb0::Libusb0Api& api = libusb0::api();
    for (const std::uint8_t endpoint : {interface_.inEndpoint, interface_.outEndpoint}) {
        libusb0::clearSystemError();
        const int result = api.clearHalt(handle_, endpoint);
        const int systemError = libusb0::systemError();
        const std::string detail = errorDetail(api, result);
        diagnostics::log(fmt::format(
            "usb_endpoint_reset topology={} configuration={} interface={} endpoint={} result={} win32={} detail={}",
            topology(), interface_.configurationValue, interface_.interfaceNumber, endpoint, result, systemError, detail));
        if (result < 0)
            throw std::runtime_error(fmt::format("clear QuickTime endpoint {}: {}", endpoint, detail));
    }
}

void LibUsb0Connection::controlKick()
{
    const auto lock = lockLogged<std::unique_lock<std::shared_mutex>>("control_kick", topology());
    if (handle_ == nullptr)
        return;
    const libusb0::Libusb0Api& api = libusb0::api();
    libusb0::clearSystemError();
    const auto start = clock().monotonicNow();
    const int result = api.controlMessage(handle_, requests::kVendorOut, requests::kHandshakeKick,
                                          requests::kHandshakeKickValue, requests::kHandshakeKickIndex, nullptr, 0,
                                          kControlTimeoutMs);
    const long long elapsed = millisecondsSince(clock(), start);
    const int systemError = libusb0::systemError();
    const std::string detail = errorDetail(api, result);
    diagnostics::log(fmt::format("usb_control_kick device_fp={} topology={} result={} win32={} elapsed_ms={} detail={}",
                                 anonymizeForLog(serial()), topology(), result, systemError, elapsed, detail));
    if (result < 0)
        throw std::runtime_error("recover QuickTime handshake: " + detail);
}

bool LibUsb0Connection::releaseForRestore()
{
    std::unique_lock lock(usbApiLock());
    if (handle_ == nullptr)
        throw std::runtime_error("cannot restore normal USB configuration: QuickTime handle is closed");
    const libusb0::Libusb0Api& api = libusb0::api();
    if (claimed_ != 0) {
        if (api.releaseInterface(handle_, interface_.interfaceNumber) < 0)
            throw std::runtime_error("release QuickTime interface before USB restore: " + api.errorText());
        claimed_ = 0;
    }
    return api.controlMessage(handle_, requests::kVendorOut, requests::kQuickTimeConfiguration, 0,
                              requests::kQuickTimeDisable, nullptr, 0, kControlTimeoutMs) >= 0;
}

void LibUsb0Connection::close()
{
    if (handle_ == nullptr && !binding_.registered() && binding_.topology().empty())
        return;
    std::unique_lock lock(usbApiLock());
    closeLocked();
}

void LibUsb0Connection::closeLocked()
{
    usb_dev_handle* handle = std::exchange(handle_, nullptr);
    claimed_ = 0;
    if (handle != nullptr)
        libusb0::api().close(handle);
    binding_.release();
}

} // namespace transport
