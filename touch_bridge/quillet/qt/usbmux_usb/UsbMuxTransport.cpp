/*
 * Connects a usbmux session to the bulk endpoints of a USB device. The constructor claims the
 * interface and builds the session, start() launches a detached reader thread and waits for the
 * handshake, and close() stops the reader before it releases the interface. Reader and write
 * function hold the shared pipe state instead of the transport, so neither depends on the
 * transport's lifetime. A negotiated session can move to a new transport, either directly from the
 * previous object or through a JSON checkpoint; both must happen before start(), which then skips
 * the VERSION offer.
 */
#include "qt/usbmux_usb/UsbMuxTransport.h"

#include "qt/usb/IosUsbDevice.h"

#include "BridgeLog.h"

#include <fmt/format.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillet {

// What the reader thread and the write function share with the transport; the reader keeps it
// alive, so a reader that outlives close() by its last read touches nothing that went away.
struct UsbMuxTransport::Pipes {
    std::shared_ptr<UsbDevice> device;
    std::uint8_t in = 0;
    std::uint8_t out = 0;
    std::chrono::milliseconds readTimeout{200};
    std::chrono::milliseconds writeTimeout{2000};
    // Set by close() or by the reader itself on a fatal error; the reader checks it between reads.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> bytesIn{0};
    std::atomic<std::uint64_t> bytesOut{0};
    // Guards running and finished, and pairs with ended for the wait in close().
    std::mutex lock;
    std::condition_variable ended;
    bool running = false;
    bool finished = false;

    void write(std::span<const std::uint8_t> bytes)
    {
        device->bulkWrite(out, bytes, static_cast<unsigned int>(writeTimeout.count()));
        // Counted after the write returns, so a transfer that throws adds nothing.
        bytesOut += bytes.size();
    }
};

namespace {

void readLoop(const std::shared_ptr<UsbMuxTransport::Pipes>& pipes, const std::shared_ptr<MuxDevice>& mux);

} // namespace

UsbMuxTransport::UsbMuxTransport(std::shared_ptr<UsbDevice> device, std::string serial, MuxLimits limits)
    : device_(std::move(device)), serial_(std::move(serial)), limits_(limits), pipes_(std::make_shared<Pipes>())
{
    configuration_ = device_->activeConfiguration();
    const UsbInterfaceInfo* chosen = nullptr;
    // Kept in a local for the whole constructor, because chosen and the endpoint pointers point
    // into it.
    const std::vector<UsbConfigurationInfo> configurations = device_->configurations();
    for (const UsbConfigurationInfo& configuration : configurations) {
        if (configuration.value != configuration_)
            continue;
        // The first matching interface of the active configuration wins; other configurations are
        // ignored.
        for (const UsbInterfaceInfo& interface : configuration.interfaces)
            if (!chosen && interface.interfaceClass == CLASS_VENDOR && interface.interfaceSubclass == SUBCLASS_USBMUX)
                chosen = &interface;
    }
    if (!chosen)
        throw MuxError("usbmux interface (subclass 0xFE) not found in active configuration");
    device_->claimInterface(chosen->number);
    interface_ = chosen->number;
    // A constructor that throws gets no destructor call, so from the claim onward a failure has to
    // release the interface here.
    try {
        const UsbEndpointInfo* in = nullptr;
        const UsbEndpointInfo* out = nullptr;
        for (const UsbEndpointInfo& endpoint : chosen->endpoints) {
            if (endpoint.in() && !in)
                in = &endpoint;
            if (!endpoint.in() && !out)
                out = &endpoint;
        }
        if (!in || !out)
            throw MuxError("usbmux bulk endpoints not found");
        for (const std::uint8_t endpoint : {in->address, out->address}) {
            // Clearing a halt is best effort: a failure is logged at debug level and setup goes
            // on.
            try {
                device_->clearHalt(endpoint);
            } catch (const std::exception& error) {
                bridge::log::write(bridge::log::Level::Debug, fmt::format("clear halt 0x{:02x}: {}", endpoint, error.what()));
            }
        }
        pipes_->device = device_;
        pipes_->in = in->address;
        pipes_->out = out->address;
        pipes_->readTimeout = limits_.usbReadTimeout;
        pipes_->writeTimeout = limits_.usbWriteTimeout;
        wmax_ = out->maxPacketSize == 0 ? 512 : out->maxPacketSize;
        const std::shared_ptr<Pipes> pipes = pipes_;
        // The lambda captures the pipes and not this, so the session can still write after the
        // transport object is gone.
        mux_ = std::make_shared<MuxDevice>([pipes](std::span<const std::uint8_t> bytes) { pipes->write(bytes); },
                                           out->maxPacketSize, serial_, limits_);
        bridge::log::info(fmt::format("usbmux interface {} claimed: IN=0x{:02x} OUT=0x{:02x}", interface_, in->address,
                                      out->address));
    } catch (...) {
        // A failing release is swallowed so that the original error reaches the caller.
        try {
            device_->releaseInterface(interface_);
        } catch (const std::exception&) {
        }
        throw;
    }
}

UsbMuxTransport::~UsbMuxTransport()
{
    close();
}

namespace {

void readLoop(const std::shared_ptr<UsbMuxTransport::Pipes>& pipes, const std::shared_ptr<MuxDevice>& mux)
{
    pthread_setname_np(pthread_self(), kUsbmuxReaderThreadName);
    // As large as the biggest packet the assembler accepts, though a read may also end in the
    // middle of a packet.
    Bytes buffer(DEV_MRU);
    while (!pipes->stop) {
        std::size_t count = 0;
        try {
            count = pipes->device->bulkRead(pipes->in, buffer, static_cast<unsigned int>(pipes->readTimeout.count()));
        } catch (const std::exception& error) {
            // A timeout just means the phone was quiet. It brings the loop back to the stop check,
            // so with the default limit a stop is noticed after about 200 ms.
            if (isUsbTimeout(error))
                continue;
            // An error after stop was set belongs to an orderly shutdown and is not reported.
            // Otherwise the whole session fails, which wakes waiting callers and aborts its
            // connections.
            if (!pipes->stop) {
                bridge::log::error(fmt::format(
                    "usbmux read failed, reader thread exiting; all mux connections are now dead: {}", error.what()));
                pipes->stop = true;
                mux->abort_all(std::string("USB read failed: ") + error.what());
            }
            break;
        }
        if (count == 0)
            continue;
        pipes->bytesIn += count;
        try {
            mux->feed(std::span<const std::uint8_t>(buffer.data(), count));
        } catch (const std::exception& error) {
            // The phone's stream lost its framing: nothing after this can be followed, so the
            // mux fails at once and the session sees it through failure_reason.
            bridge::log::error(fmt::format("usbmux reader stopping: {}", error.what()));
            pipes->stop = true;
            mux->abort_all(error.what());
            break;
        }
    }
    std::lock_guard lock(pipes->lock);
    // Set on every normal way out of the loop; close() waits for it before releasing the
    // interface.
    pipes->finished = true;
    pipes->ended.notify_all();
}

} // namespace

void UsbMuxTransport::start()
{
    {
        std::lock_guard lock(pipes_->lock);
        // Set before the thread exists, so readerAlive() has no gap in which a starting reader
        // looks absent.
        pipes_->running = true;
    }
    started_ = true;
    // The thread holds its own references to pipes and session. It must run before the VERSION
    // offer is sent, since it is what receives the answer.
    std::thread([pipes = pipes_, mux = mux_] { readLoop(pipes, mux); }).detach();
    if (resumed_) {
        const MuxSessionCounters counters = mux_->counters();
        bridge::log::info(fmt::format("usbmux reader resumed without VERSION: version={} tx_seq={} next_sport={}",
                                      counters.version, counters.tx_seq, counters.next_port));
    } else {
        mux_->start();
    }
    // In a resumed session ready_ is already true, from importState() or abort_all(), so this
    // returns without waiting.
    if (!mux_->waitReady(limits_.handshake))
        throw MuxError("device did not answer usbmux VERSION packet");
    // abort_all() also marks the session ready, so a read error during the handshake ends the wait
    // above and shows up here.
    if (const auto failure = mux_->failure_reason())
        throw MuxError(*failure);
}

// Runs once; later calls, including the destructor's, return at the first check.
void UsbMuxTransport::close()
{
    if (closed_)
        return;
    closed_ = true;
    // Connections are closed before stop is set, while the reader can still be running.
    if (mux_)
        mux_->close_all();
    pipes_->stop = true;
    if (started_) {
        std::unique_lock lock(pipes_->lock);
        // The wait is bounded, one read timeout plus a second, 1.2 s by default. A reader that
        // takes longer goes on alone and keeps its pipes alive.
        pipes_->ended.wait_for(lock, limits_.usbReadTimeout + std::chrono::seconds(1), [&] { return pipes_->finished; });
    }
    if (interface_ >= 0) {
        try {
            device_->releaseInterface(interface_);
        } catch (const std::exception& error) {
            bridge::log::write(bridge::log::Level::Debug, fmt::format("release interface: {}", error.what()));
        }
    }
}

// False before start() as well as after the loop has ended.
bool UsbMuxTransport::readerAlive() const
{
    std::lock_guard lock(pipes_->lock);
    return pipes_->running && !pipes_->finished;
}

std::optional<std::string> UsbMuxTransport::failure_reason() const
{
    // The session's own reason comes first because it is more specific than the general text
    // below.
    if (auto failure = mux_->failure_reason())
        return failure;
    bool ended = false;
    {
        std::lock_guard lock(pipes_->lock);
        ended = pipes_->running && pipes_->finished;
    }
    // close() sets stop too, so a closed transport also reports a reason.
    if (pipes_->stop || ended)
        return std::string("usbmux USB reader stopped");
    return std::nullopt;
}

void UsbMuxTransport::resume_from(UsbMuxTransport& previous)
{
    // Two readers must not feed one session, so the old one has to be finished and not merely told
    // to stop.
    if (previous.readerAlive())
        throw MuxError("cannot resume while the old USB reader is alive");
    const std::shared_ptr<MuxDevice> old = previous.mux_;
    if (old->version() != 1 && old->version() != 2)
        throw MuxError("cannot resume an unnegotiated usbmux session");
    // The abort comes before the rebind: it ends the old connections and records a failure, which
    // rebind() then clears. In the reverse order the session would stay failed.
    old->abort_all("usbmux reader replaced");
    const std::shared_ptr<Pipes> pipes = pipes_;
    old->rebind([pipes](std::span<const std::uint8_t> bytes) { pipes->write(bytes); }, wmax_);
    // Replaces the session built by the constructor. Version, counters and next port carry over,
    // while writes now go to this transport's pipes.
    mux_ = old;
    resumed_ = true;
}

nlohmann::ordered_json UsbMuxTransport::export_checkpoint() const
{
    // A running reader could still change the counters while they are being saved.
    if (readerAlive())
        throw MuxError("cannot checkpoint a live USB reader");
    const auto state = mux_->checkpointState();
    if (!state)
        throw MuxError("cannot checkpoint an unnegotiated or busy mux");
    nlohmann::ordered_json checkpoint;
    checkpoint["schema"] = 1;
    checkpoint["serial"] = serial_;
    checkpoint["bus"] = device_->busNumber();
    checkpoint["address"] = device_->deviceAddress();
    checkpoint["product"] = device_->productId();
    checkpoint["configuration"] = configuration_;
    checkpoint["version"] = state->version;
    checkpoint["tx"] = state->tx_seq;
    checkpoint["rx"] = state->rx_seq;
    checkpoint["port"] = state->next_port;
    return checkpoint;
}

bool UsbMuxTransport::import_checkpoint(const nlohmann::json& state)
{
    if (!state.is_object())
        return false;
    // A missing key or a non-integer value gives nullopt, which compares unequal to any number, so
    // the checks below reject it without a separate test.
    const auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        if (!state.contains(key) || !state.at(key).is_number_integer())
            return std::nullopt;
        return state.at(key).get<std::int64_t>();
    };
    const bool sameSerial = state.contains("serial") && state.at("serial").is_string()
        && state.at("serial").get<std::string>() == serial_;
    // The checkpoint has to come from the same phone at the same bus, address and configuration.
    // With address 7 saved and 8 now, the import is refused and the session stays untouched.
    if (integer("schema") != 1 || !sameSerial
        || integer("bus") != device_->busNumber() || integer("address") != device_->deviceAddress()
        || integer("product") != device_->productId() || integer("configuration") != configuration_)
        return false;
    const auto version = integer("version");
    if (version != 1 && version != 2)
        return false;
    const auto tx = integer("tx");
    const auto rx = integer("rx");
    const auto port = integer("port");
    // Checked before the casts to 16 bits, where 65536 would silently become 0. A port of 0 is
    // accepted, because connect() skips it.
    for (const auto& value : {tx, rx, port})
        if (!value || *value < 0 || *value > 65535)
            return false;
    mux_->importState({static_cast<int>(*version), static_cast<std::uint16_t>(*tx), static_cast<std::uint16_t>(*rx),
                       static_cast<std::uint16_t>(*port)});
    resumed_ = true;
    return true;
}

std::uint64_t UsbMuxTransport::bytes_in() const
{
    return pipes_->bytesIn;
}

std::uint64_t UsbMuxTransport::bytes_out() const
{
    return pipes_->bytesOut;
}

} // namespace quillet
