/*
 * Ends a run's USB conversation in a fixed order: stop messages, a bounded drain that keeps
 * answering the phone, the final stop if enough releases arrived, then the observer, the restore
 * preparation and the close. The steps share the run context, and a counter record collects what
 * the drain achieved for one summary log line. Failures are caught close to where they happen, so
 * a broken connection shortens the drain but does not keep the later steps from running.
 */
#include "capture/UsbShutdownDrain.h"
#include "capture/CaptureRunContext.h"
#include "capture/CaptureSession.h"
#include "capture/FourCC.h"
#include "log/DiagnosticLog.h"

#include <fmt/format.h>

#include <chrono>

namespace capture {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kDrainWriteTimeoutMs = 500;
constexpr std::uint32_t kDrainReadTimeoutMs = 250;
// Counts "rels" packets; the final stop is sent only once this many have been seen.
constexpr int kReleasesNeeded = 2;

struct DrainCounters {
    std::size_t stopWritten = 0;
    std::size_t stopTotal = 0;
    int syncStops = 0;
    int releases = 0;
    std::size_t decoded = 0;
    bool finalSent = false;
    // Stays "timeout" unless a read error or sendFinalStop replaces it.
    std::string result = "timeout";
};

// Gives up at the first failed write, but the drain still follows. Since only successes are
// counted, stopWritten is also the index of the failing message: if the third of four fails, the
// log shows index=2 and the summary 2/4.
void writeStopMessages(CaptureRunContext& run, DrainCounters& counters)
{
    const QuickTimeSession::Packets stops = run.streamSession->stopMessages();
    counters.stopTotal = stops.size();
    diagnostics::log(fmt::format("shutdown_usb device_fp={} handshake_started={} stop_messages={}",
                                 run.deviceFingerprint, run.pingReceived, stops.size()));
    for (const auto& message : stops) {
        try {
            run.connection->write(message, kDrainWriteTimeoutMs);
            ++counters.stopWritten;
        } catch (const std::exception& error) {
            diagnostics::logWithLevel(diagnostics::Warn, "shutdown",
                                      fmt::format("shutdown_usb device_fp={} stop_write_failed index={} error={}",
                                                  run.deviceFingerprint, counters.stopWritten, error.what()));
            return;
        } catch (...) {
            diagnostics::logWithLevel(diagnostics::Warn, "shutdown",
                                      fmt::format("shutdown_usb device_fp={} stop_write_failed index={} error=unknown",
                                                  run.deviceFingerprint, counters.stopWritten));
            return;
        }
    }
}

void drainUntilReleased(CaptureRunContext& run, DrainCounters& counters, platform::Clock& clock)
{
    // A phone that sent its ping and has not closed the system yet gets 6 s to release its
    // streams; otherwise 1 s is enough to wait.
    const bool longDrain = run.pingReceived && !run.systemClosed;
    const auto deadline = clock.monotonicNow() + (longDrain ? std::chrono::milliseconds(6s) : 1s);
    try {
        while (counters.releases < kReleasesNeeded && clock.monotonicNow() < deadline) {
            // The short read timeout brings the loop back to the deadline check even when the
            // phone is silent. The deadline is not checked during a read or while packets are
            // handled, so the drain can run somewhat past it.
            const std::size_t count = run.connection->read(run.readBuffer, kDrainReadTimeoutMs);
            if (count == 0)
                continue;
            for (const QuickTimePacket& packet : run.assembler.push(std::span(run.readBuffer).first(count))) {
                ++counters.decoded;
                try {
                    const QuickTimeHandleResult result = run.streamSession->handlePacket(packet);
                    // Counted only when handlePacket did not throw, unlike the releases below.
                    if (packet.kind == QuickTimePacketKind::Sync && packet.subtype == fourCC("stop"))
                        ++counters.syncStops;
                    for (const auto& reply : result.replies) {
                        // A reply that cannot be written does not stop the remaining replies or
                        // packets.
                        try {
                            run.connection->write(reply, kDrainWriteTimeoutMs);
                        } catch (...) {
                        }
                    }
                } catch (...) {
                }
                // Outside the inner try, so a release counts even if handling its packet failed;
                // otherwise one bad packet could hold the drain until its deadline.
                if (packet.kind == QuickTimePacketKind::Asyn && packet.subtype == fourCC("rels"))
                    ++counters.releases;
            }
        }
    } catch (const std::exception& error) {
        // Reached when reading or assembling fails. Releases counted so far are kept, but fewer
        // than two means no final stop.
        counters.result = std::string("io_error:") + error.what();
    } catch (...) {
        counters.result = "io_error:unknown";
    }
}

// Tries every message even after a failure. If the first of two fails and the second is written,
// the result keeps the error while finalSent is true.
void sendFinalStop(CaptureRunContext& run, DrainCounters& counters)
{
    counters.result = "complete";
    for (const auto& message : run.streamSession->finalHpd0Messages()) {
        try {
            run.connection->write(message, kDrainWriteTimeoutMs);
            counters.finalSent = true;
        } catch (const std::exception& error) {
            counters.result = std::string("final_hpd0_error:") + error.what();
        } catch (...) {
            counters.result = "final_hpd0_error:unknown";
        }
    }
}

void prepareRestore(CaptureRunContext& run)
{
    // With this backend nothing is asked on the open handle; the lease is taken now, before
    // shutdownUsb closes the connection, and the control request is left for after the close.
    if (run.session.backend() == UsbBackend::Libusb0) {
        run.restore.leaseAcquired = transport::UsbRestoreGate::process().acquire(run.restore.lease, run.deviceFingerprint);
        diagnostics::log(fmt::format("usb_configuration_restore action=close_stream_before_control device_fp={} "
                                     "lease_acquired={}",
                                     run.deviceFingerprint, run.restore.leaseAcquired));
        return;
    }
    // The other backends do not go through the gate here, so the record is simply marked as
    // holding the lease.
    run.restore.leaseAcquired = true;
    try {
        const bool acknowledged = run.connection->releaseForRestore();
        // Set whether or not the phone acknowledged; only an exception leaves it false. The
        // restore loop uses it to demand that the device first be seen gone.
        run.restore.primaryRequestSent = true;
        diagnostics::log(fmt::format("usb_configuration_restore action=active_handle_requested acknowledged={}",
                                     acknowledged));
    } catch (const std::exception& error) {
        diagnostics::logWithLevel(diagnostics::Warn, "usb",
                                  fmt::format("usb_configuration_restore action=active_handle_not_sent error={}",
                                              error.what()));
    } catch (...) {
        diagnostics::logWithLevel(diagnostics::Warn, "usb",
                                  "usb_configuration_restore action=active_handle_not_sent error=unknown");
    }
}

} // namespace

void shutdownUsb(CaptureRunContext& run) noexcept
{
    if (!run.connection || run.shutdownDone)
        return;
    // Set before any work, so a later call does nothing even if a step below fails.
    run.shutdownDone = true;
    try {
        DrainCounters counters;
        writeStopMessages(run, counters);
        drainUntilReleased(run, counters, *run.session.services().clock);
        if (counters.releases >= kReleasesNeeded)
            sendFinalStop(run, counters);
        diagnostics::log(fmt::format("shutdown_usb device_fp={} drain_result={} stop_written={}/{} sync_stop={} "
                                     "releases={}/2 decoded_packets={} final_hpd0_sent={}",
                                     run.deviceFingerprint, counters.result, counters.stopWritten, counters.stopTotal,
                                     counters.syncStops, counters.releases, counters.decoded, counters.finalSent));
    } catch (...) {
    }
    try {
        run.orientationObserver.stop();
    } catch (...) {
    }
    // Must come before the close, because releaseForRestore needs the connection still open.
    try {
        prepareRestore(run);
    } catch (...) {
    }
    try {
        run.connection->close();
    } catch (...) {
    }
}

} // namespace capture
