// The capture mux of the touch session: borrowing the shared one, starting the session's own,
// closing it, and the recovery through it when usbmux lost the phone.
#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "protocol/BridgeText.h"
#include "session/CaptureMuxEnvironment.h"
#include "session/JsonFields.h"
#include "session/LockdownConnect.h"
#include "session/OwnedLockdownCleanup.h"

#include "platform/environment.h"
#include "transport/UsbmuxEndpoint.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

// GCC 12 takes the frames of the longer coroutines here for a mismatched new and delete, though
// asio allocates and frees them through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

using Json = nlohmann::ordered_json;
constexpr std::string_view UsbmuxAddress = transport::UsbmuxdSocketAddressVariable;

std::string singleQuoted(const std::string& serial)
{
    return "'" + serial + "'";
}

std::string overview(const std::vector<CaptureUsbDevice>& devices)
{
    if (devices.empty())
        return "none";
    std::string text;
    for (const CaptureUsbDevice& device : devices) {
        if (!text.empty())
            text += "; ";
        text += "serial=" + singleQuoted(device.serial) + " activated=" + (device.activated ? "True" : "False");
    }
    return text;
}

std::string joined(const std::vector<std::string>& notes)
{
    std::string text;
    for (const std::string& note : notes)
        text += (text.empty() ? "" : "; ") + note;
    return text;
}

} // namespace

void TouchSession::keepCaptureMux(std::unique_ptr<CaptureMuxTransport> muxTransport,
                                  std::unique_ptr<CaptureMuxServer> server, const std::string& address)
{
    _usb_mux_previous_env = platform::env::get(UsbmuxAddress);
    _usb_mux_transport = std::move(muxTransport);
    _usb_mux_server = std::move(server);
    platform::env::set(UsbmuxAddress, address);
}

asio::awaitable<void> TouchSession::checkSharedCaptureMux()
{
    auto client = co_await create_using_usbmux(udid, "USB", false, std::nullopt, limits_);
    const std::string reported = client->udid();
    co_await client->close();
    if (!_udid_matches(reported))
        throw DeviceFailure(DeviceFailureKind::ConnectionFailed, "shared usbmux device identity mismatch");
}

asio::awaitable<bool> TouchSession::borrowSharedCaptureMux()
{
    std::optional<std::string> address;
    if (udid) {
        try {
            address = capture_mux_address(platform::env::get(capture_mux_environment_key(*udid)));
        } catch (const std::invalid_argument&) {
            address.reset();
        }
    }
    if (!address)
        co_return false;
    co_await _trace("capture_mux_shared_candidate", jsonFields("phase", "lockdown"));
    const std::optional<std::string> previous = platform::env::get(UsbmuxAddress);
    platform::env::set(UsbmuxAddress, *address);
    std::exception_ptr failure;
    try {
        co_await with_timeout(checkSharedCaptureMux(), limits_.sharedMuxCheck);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        restoreUsbmuxdSocketAddress(previous);
        co_await traceOnFailure("capture_mux_shared_rejected", jsonFields("phase", "lockdown"));
        std::rethrow_exception(failure);
    }
    _usb_mux_previous_env = previous;
    _usb_mux_borrowed = true;
    co_await _trace("capture_mux_shared_ready", jsonFields("phase", "lockdown"));
    co_await ipc.emit(jsonFields("event", "capture_mux_shared", "address", *address));
    co_return true;
}

asio::awaitable<void> TouchSession::discoveryFallback(std::exception_ptr failure)
{
    const std::string type = failureTypeName(failure);
    co_await _trace("capture_mux_enumeration_failed", jsonFields("phase", "enumeration", "error_type", type));
    log::warning(fmt::format("Capture USB discovery unavailable: {}", type));
    co_await warn("capture_mux_fallback", "Capture USB discovery failed (" + type + "); trying Apple usbmuxd.");
}

asio::awaitable<void> TouchSession::_start_capture_mux(int attempts)
{
    if (transport_mode == "wireless")
        co_return;
    co_await _trace("capture_mux_start", jsonFields("phase", "enumeration"));
    if (_usb_mux_borrowed)
        co_return;
    const bool borrowed = co_await borrowSharedCaptureMux();
    if (borrowed)
        co_return;
    if (!captureMux_) {
        co_await _trace("capture_mux_transport_missing", jsonFields("phase", "enumeration"));
        co_await warn("capture_mux_unavailable", "The userspace usbmux transport is unavailable in this build.");
        co_return;
    }

    const auto matches = [this](const CaptureUsbDevice& device) {
        return device.activated && (!udid || udid_matches(device.serial, *udid));
    };
    std::vector<CaptureUsbDevice> listed;
    std::optional<CaptureUsbDevice> chosen;
    std::exception_ptr failure;
    try {
        listed = captureMux_->listAppleDevices(udid);
        for (const CaptureUsbDevice& device : listed) {
            if (matches(device)) {
                chosen = device;
                break;
            }
        }
        if (!chosen) {
            listed = captureMux_->listAppleDevices(std::nullopt);
            for (const CaptureUsbDevice& device : listed) {
                if (matches(device)) {
                    chosen = device;
                    break;
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await discoveryFallback(failure);
        co_return;
    }
    std::size_t activated = 0;
    for (const CaptureUsbDevice& device : listed)
        activated += device.activated ? 1 : 0;
    co_await _trace("capture_mux_enumerated", jsonFields("phase", "enumeration", "backend", captureMux_->backendName(), "device_count", listed.size(), "activated_count", activated, "matching_count", chosen ? 1 : 0));
    if (!chosen) {
        co_await _trace("capture_mux_active_device_absent", jsonFields("phase", "enumeration"));
        _usb_mux_resume.reset();
        const std::string seen = overview(listed);
        log::info(fmt::format("no activated QuickTime configuration for {}; using Apple usbmuxd (enumeration: {})",
                              udid.value_or("any device"), seen));
        co_await warn("capture_mux_device_absent",
                      "No device with an active QuickTime configuration is enumerable over USB (enumeration: " + seen
                          + "); continuing with the Apple usbmuxd path.");
        co_return;
    }
    co_await runCaptureMuxAttempts(*chosen, attempts);
}

asio::awaitable<void> TouchSession::runCaptureMuxAttempts(CaptureUsbDevice device, int attempts)
{
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        co_await _trace("capture_mux_handshake_start", jsonFields("phase", "handshake", "attempt", attempt));
        std::unique_ptr<CaptureMuxTransport> muxTransport;
        std::unique_ptr<CaptureMuxServer> server;
        std::string address;
        std::exception_ptr failure;
        try {
            muxTransport = captureMux_->makeTransport(device, device.serial);
            std::unique_ptr<CaptureMuxTransport> kept = std::move(_usb_mux_resume);
            if (kept && kept->serial() == device.serial) {
                muxTransport->resume_from(*kept);
            } else if (_startup_mux_checkpoint) {
                const std::string text = *std::exchange(_startup_mux_checkpoint, std::nullopt);
                if (offer_startup_checkpoint(*muxTransport, text))
                    log::info("resuming capture usbmux from the parent capture lifetime");
            }
            muxTransport->start();
            server = captureMux_->makeServer(*muxTransport, udid.value_or(device.serial));
            address = server->start();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            keepCaptureMux(std::move(muxTransport), std::move(server), address);
            co_await _trace("capture_mux_ready", jsonFields("phase", "handshake", "attempt", attempt));
            log::info(fmt::format("capture usbmux bridge active at {} (attempt {})", address, attempt));
            co_await _emit_status("capture_mux_ready", jsonFields("address", address));
            co_return;
        }
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        const std::string type = failureTypeName(failure);
        co_await _trace("capture_mux_handshake_failed",
                        jsonFields("phase", "handshake", "attempt", attempt, "error_type", type));
        try {
            if (server)
                server->stop();
        } catch (const std::exception&) {
        }
        try {
            if (muxTransport)
                muxTransport->close();
        } catch (const std::exception&) {
        }
        const std::string summary = failureSummary(failure);
        if (attempt == attempts) {
            log::warning(fmt::format("capture usbmux handshake unavailable after {} attempts: {}", attempts, summary));
            co_await warn("capture_mux_fallback",
                          "The active wired-mirroring usbmux interface did not respond; using the Apple usbmuxd path "
                          "instead ("
                              + summary + ").");
            co_return;
        }
        co_await warn("capture_mux_retry", summary + "; retrying active wired-mirroring usbmux " + std::to_string(attempt)
                                               + "/" + std::to_string(attempts - 1));
        asio::steady_timer pause(co_await asio::this_coro::executor, limits_.captureMuxRetryDelay * attempt);
        co_await pause.async_wait(asio::use_awaitable);
        std::vector<CaptureUsbDevice> listed;
        std::exception_ptr listing;
        try {
            listed = captureMux_->listAppleDevices(udid);
        } catch (...) {
            listing = std::current_exception();
        }
        if (listing) {
            co_await discoveryFallback(listing);
            co_return;
        }
        const auto next = std::find_if(listed.begin(), listed.end(), [this](const CaptureUsbDevice& candidate) {
            return candidate.activated && (!udid || udid_matches(candidate.serial, *udid));
        });
        if (next == listed.end()) {
            log::info("active wired-mirroring usbmux disappeared during retry; using Apple usbmuxd");
            co_return;
        }
        device = *next;
    }
}

asio::awaitable<void> TouchSession::_close_capture_mux()
{
    if (!_usb_mux_transport && !_usb_mux_server && !_usb_mux_borrowed)
        co_return;
    _usb_mux_borrowed = false;
    std::unique_ptr<CaptureMuxServer> server = std::move(_usb_mux_server);
    std::unique_ptr<CaptureMuxTransport> muxTransport = std::move(_usb_mux_transport);
    restoreUsbmuxdSocketAddress(std::exchange(_usb_mux_previous_env, std::nullopt));
    try {
        if (server)
            server->stop();
    } catch (const std::exception& error) {
        log::warning(fmt::format("capture usbmux server stop failed: {}", error.what()));
    }
    if (!muxTransport)
        co_return;
    try {
        muxTransport->close();
        _mux_checkpoint = std::move(muxTransport);
    } catch (const std::exception& error) {
        log::warning(fmt::format("capture usbmux transport close failed: {}", error.what()));
    }
}

asio::awaitable<std::unique_ptr<BridgeLockdownClient>> TouchSession::_recover_lockdown_via_capture_mux(
    std::exception_ptr discovery)
{
    if (!udid || !captureMux_ || _usb_mux_server || _usb_mux_borrowed) {
        co_await _trace("capture_mux_recovery_skipped", jsonFields("phase", "recovery"));
        std::rethrow_exception(discovery);
    }
    CaptureRecoveryScan scan;
    std::exception_ptr failure;
    std::size_t scanned = 0;
    try {
        scan = captureMux_->scanActiveConfigurations(udid);
    } catch (const CaptureScanFailure& error) {
        failure = error.cause();
        scanned = error.scanned();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await _trace("capture_mux_recovery_scan_failed", jsonFields("phase", "recovery", "error_type", failureTypeName(failure), "device_count", scanned));
        co_await warn("capture_mux_recovery_failed", failureSummary(failure) + "; keeping the Apple usbmuxd failure.");
        std::rethrow_exception(discovery);
    }
    co_await _trace("capture_mux_recovery_scanned", jsonFields("phase", "recovery", "device_count", scan.deviceCount, "activated_count", scan.activatedCount, "matching_count", scan.candidates.size()));
    if (scan.candidates.empty()) {
        co_await _trace("capture_mux_recovery_candidate_absent", jsonFields("phase", "recovery"));
        const std::string detail = scan.notes.empty() ? "no matching Apple USB device was enumerable" : joined(scan.notes);
        co_await warn("capture_mux_recovery_unavailable",
                      "Apple usbmuxd cannot see the mirrored iPhone and no claimable usbmux interface was found in the "
                      "active USB configuration ("
                          + detail + "); stop the wired mirror or replug the cable and retry.");
        std::rethrow_exception(discovery);
    }
    std::unique_ptr<CaptureMuxTransport> muxTransport;
    std::unique_ptr<CaptureMuxServer> server;
    std::string address;
    try {
        muxTransport = captureMux_->makeTransport(scan.candidates.front(), *udid);
        muxTransport->start();
        server = captureMux_->makeServer(*muxTransport, *udid);
        address = server->start();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await _trace("capture_mux_recovery_handshake_failed",
                        jsonFields("phase", "recovery", "error_type", failureTypeName(failure)));
        try {
            if (server)
                server->stop();
            if (muxTransport)
                muxTransport->close();
        } catch (const std::exception&) {
        }
        co_await warn("capture_mux_recovery_failed", failureSummary(failure) + "; keeping the Apple usbmuxd failure.");
        std::rethrow_exception(discovery);
    }
    keepCaptureMux(std::move(muxTransport), std::move(server), address);
    co_await _trace("capture_mux_recovery_ready", jsonFields("phase", "recovery"));
    log::info(fmt::format("capture usbmux recovery active at {}", address));
    co_await _emit_status("capture_mux_ready", jsonFields("address", address));
    co_return co_await _create_lockdown_with_retry("USB");
}

} // namespace bridge
