/*
 * Answers the usbdevfs ioctls of one simulated device by turning them into UsbDeviceBehaviour
 * calls. Control and OUT transfers finish inside the submit, while IN transfers wait in pendingIn_
 * and are filled by fillPendingLocked, at submit or when pumpBulkIn runs. completeLocked then
 * hands a finished transfer to its submitter's blocked reaper or stores it in completed_ for
 * reapUrb. mutex_ guards these lists, the claims and the gone_ flag. It may be held while the
 * behaviour is asked for IN bytes, so the behaviour must not call back into the node from there.
 */
#include "sim/phone_usb/UsbdevfsNode.h"

#include "sim/phone_usb/SimulatedUsbBus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

namespace tavrin::sim {
namespace {

// One byte each for request type and request, then two each for value, index and length.
constexpr std::size_t kSetupLength = 8;
// umockdev's device node is a plain file, always ready to poll, so a host library that waits for
// its transfers in poll() asks to reap again at once. A non-blocking reap with a transfer in
// flight is held this long, answered the moment a transfer completes, as the kernel's poll
// would wake it; without the hold every wait spins through umockdev's ioctl socket.
constexpr auto kNonBlockingReapHold = std::chrono::milliseconds(2);

template <typename T>
T* resolved(UMockdevIoctlData* data)
{
    // The pointer leads into data's own memory, so fields must be read before the caller drops its
    // reference to data.
    return reinterpret_cast<T*>(data->data);
}

// The caller owns the returned reference and must drop it. On failure the result is null and the
// reason is discarded.
UMockdevIoctlData* resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    return umockdev_ioctl_data_resolve(data, offset, length, nullptr);
}

void completeClient(UMockdevIoctlClient* client, long result, int error)
{
    umockdev_ioctl_client_complete(client, result, error);
}

void completeStatus(UMockdevIoctlClient* client, int status)
{
    // An ioctl reports failure as -1 with a positive errno, so -EBUSY becomes -1 with EBUSY. A
    // value of 0 or more is the ioctl's own result, such as 18 for a control read of 18 bytes.
    if (status < 0)
        completeClient(client, -1, -status);
    else
        completeClient(client, status, 0);
}

} // namespace

UsbdevfsNode::UsbdevfsNode(UMockdevTestbed* testbed, std::string devnode, std::uint8_t deviceAddress,
                           UsbDeviceBehaviour& behaviour, SimulatedUsbBus& bus)
    : testbed_(testbed), devnode_(std::move(devnode)), deviceAddress_(deviceAddress), behaviour_(behaviour),
      bus_(bus), handler_(umockdev_ioctl_base_new())
{
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbdevfsNode::onIoctl), this);
    g_signal_connect(handler_, "client-vanished", G_CALLBACK(&UsbdevfsNode::onClientVanished), this);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, devnode_.c_str(), handler_, &error)) {
        // The message is copied because g_clear_error frees it.
        std::string reason = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        // The destructor does not run when the constructor throws, so the handler's reference is
        // dropped here.
        g_object_unref(handler_);
        throw std::runtime_error("cannot emulate " + devnode_ + ": " + reason);
    }
}

UsbdevfsNode::~UsbdevfsNode()
{
    {
        std::lock_guard lock(mutex_);
        // Clients still waiting in a reap are answered first; otherwise they would stay blocked on
        // a node that is going away.
        for (const WaitingReaper& reaper : waitingReapers_) {
            completeClient(reaper.client, -1, ENODEV);
            g_object_unref(reaper.client);
        }
        waitingReapers_.clear();
    }
    // mutex_ is not held across the detach, as onIoctl and onClientVanished need it too.
    umockdev_testbed_detach_ioctl(testbed_, devnode_.c_str(), nullptr);
    std::lock_guard lock(mutex_);
    for (auto& urb : pendingIn_)
        release(urb);
    for (auto& urb : completed_)
        release(urb);
    g_object_unref(handler_);
}

void UsbdevfsNode::release(PendingUrb& urb)
{
    if (urb.buffer != nullptr)
        g_object_unref(urb.buffer);
    if (urb.urb != nullptr)
        g_object_unref(urb.urb);
    // Clearing both pointers makes a second release of the same transfer do nothing.
    urb.buffer = nullptr;
    urb.urb = nullptr;
}

gboolean UsbdevfsNode::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    return static_cast<UsbdevfsNode*>(self)->handle(client) ? TRUE : FALSE;
}

void UsbdevfsNode::onClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    auto* node = static_cast<UsbdevfsNode*>(self);
    std::set<unsigned int> released;
    {
        std::lock_guard lock(node->mutex_);
        if (const auto found = node->claims_.find(client); found != node->claims_.end()) {
            // The claims are copied out so that the behaviour can be told after the lock is
            // released. releaseInterface runs handler code, which may report bytes and so come
            // back through pumpBulkIn to this mutex.
            released = found->second;
            node->claims_.erase(found);
        }
        // Closing a file kills its transfers: they take no more of the device's bytes.
        const auto dropOwnedBy = [client](auto& urbs) {
            for (auto it = urbs.begin(); it != urbs.end();) {
                if (it->submitter == client) {
                    release(*it);
                    it = urbs.erase(it);
                } else {
                    ++it;
                }
            }
        };
        dropOwnedBy(node->pendingIn_);
        dropOwnedBy(node->completed_);
        for (auto it = node->waitingReapers_.begin(); it != node->waitingReapers_.end();) {
            if (it->client == client) {
                // Drops the reference that reapUrb took when it queued the reaper. A vanished
                // client gets no answer.
                g_object_unref(it->client);
                it = node->waitingReapers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const unsigned int interfaceNumber : released)
        node->behaviour_.releaseInterface(interfaceNumber);
}

bool UsbdevfsNode::handle(UMockdevIoctlClient* client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    bool gone = false;
    {
        std::lock_guard lock(mutex_);
        gone = gone_;
    }
    // After an unplug the kernel still lets a client reap what was in flight.
    if (gone && request != USBDEVFS_REAPURB && request != USBDEVFS_REAPURBNDELAY && request != USBDEVFS_DISCARDURB) {
        completeClient(client, -1, ENODEV);
        return true;
    }

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* data = resolve(arg, 0, sizeof(std::uint32_t));
        // As an xHCI host: with scatter-gather libusb-1.0 queues a bulk read as one URB, not as
        // 16 KiB pieces that it must discard one by one after every short read.
        *resolved<std::uint32_t>(data) = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                         USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT |
                                         USBDEVFS_CAP_ZERO_PACKET;
        g_object_unref(data);
        completeClient(client, 0, 0);
        return true;
    }
    case USBDEVFS_CONNECTINFO: {
        UMockdevIoctlData* data = resolve(arg, 0, sizeof(usbdevfs_connectinfo));
        auto* info = resolved<usbdevfs_connectinfo>(data);
        info->devnum = deviceAddress_;
        info->slow = 0;
        g_object_unref(data);
        completeClient(client, 0, 0);
        return true;
    }
    case USBDEVFS_CONTROL:
        control(client, arg);
        return true;
    case USBDEVFS_SUBMITURB:
        submitUrb(client, arg);
        return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        reapUrb(client, request == USBDEVFS_REAPURB);
        return true;
    case USBDEVFS_DISCARDURB:
        discardUrb(client, arg);
        return true;
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
        claim(client, arg, request == USBDEVFS_RELEASEINTERFACE);
        return true;
    case USBDEVFS_SETINTERFACE: {
        UMockdevIoctlData* data = resolve(arg, 0, sizeof(usbdevfs_setinterface));
        const auto* setting = resolved<usbdevfs_setinterface>(data);
        const int status = behaviour_.setInterface(setting->interface, setting->altsetting);
        g_object_unref(data);
        completeStatus(client, status);
        return true;
    }
    case USBDEVFS_SETCONFIGURATION: {
        UMockdevIoctlData* data = resolve(arg, 0, sizeof(unsigned int));
        const int status = behaviour_.setConfiguration(static_cast<int>(*resolved<unsigned int>(data)));
        g_object_unref(data);
        completeStatus(client, status);
        return true;
    }
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP: {
        UMockdevIoctlData* data = resolve(arg, 0, sizeof(unsigned int));
        const int status = behaviour_.clearHalt(*resolved<unsigned int>(data));
        g_object_unref(data);
        completeStatus(client, status);
        return true;
    }
    case USBDEVFS_RESET:
        // A reset is only acknowledged: claims, transfers in flight and the device's address stay
        // as they are.
        completeClient(client, 0, 0);
        return true;
    default:
        // No kernel driver is bound to any interface of a simulated device.
        completeClient(client, -1, request == USBDEVFS_GETDRIVER ? ENODATA : ENOTTY);
        return true;
    }
}

void UsbdevfsNode::control(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    UMockdevIoctlData* data = resolve(arg, 0, sizeof(usbdevfs_ctrltransfer));
    const auto* transfer = resolved<usbdevfs_ctrltransfer>(data);
    const ControlSetup setup{transfer->bRequestType, transfer->bRequest, transfer->wValue, transfer->wIndex,
                             transfer->wLength};
    UMockdevIoctlData* buffer = nullptr;
    std::span<std::uint8_t> bytes;
    // A request without a data stage has no buffer to resolve; bytes then stays empty and the copy
    // below moves nothing.
    if (setup.length > 0) {
        buffer = resolve(data, offsetof(usbdevfs_ctrltransfer, data), setup.length);
        bytes = std::span(buffer->data, setup.length);
    }
    const bool deviceToHost = (setup.requestType & 0x80) != 0;
    // For a read the behaviour gets an empty span, because the buffer is there to be filled and
    // holds no data from the host.
    ControlAnswer answer = behaviour_.control(setup, deviceToHost ? std::span<const std::uint8_t>() : bytes);
    int result = answer.status;
    if (result == 0) {
        if (deviceToHost) {
            // The answer is cut to what the host asked for: a 200-byte descriptor requested with
            // length 9 copies 9 bytes, and the ioctl returns 9.
            const auto count = std::min(answer.data.size(), bytes.size());
            std::copy_n(answer.data.begin(), count, bytes.begin());
            result = static_cast<int>(count);
        } else {
            result = setup.length;
        }
    }
    if (buffer != nullptr)
        g_object_unref(buffer);
    g_object_unref(data);
    completeStatus(client, result);
}

void UsbdevfsNode::submitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    UMockdevIoctlData* urbData = resolve(arg, 0, sizeof(usbdevfs_urb));
    if (urbData == nullptr) {
        completeClient(client, -1, EFAULT);
        return;
    }
    auto* urb = resolved<usbdevfs_urb>(urbData);
    // A negative length becomes 0; converted directly to size_t it would turn into a huge one.
    const auto length = static_cast<std::size_t>(std::max(urb->buffer_length, 0));
    PendingUrb pending;
    pending.submitter = client;
    pending.urb = urbData;
    pending.endpoint = urb->endpoint;
    pending.length = length;
    pending.eligibleAt = std::chrono::steady_clock::now();
    urb->actual_length = 0;
    urb->status = 0;
    const bool control = urb->type == USBDEVFS_URB_TYPE_CONTROL;

    if (!control) {
        // A refused transfer enters no list and can never be reaped. The errno is already
        // positive, so it goes to the client without completeStatus.
        if (const int refused = behaviour_.refuseSubmit(urb->endpoint); refused != 0) {
            release(pending);
            completeClient(client, -1, refused);
            return;
        }
    }
    if (!control && (urb->endpoint & 0x80) != 0) {
        // Nothing of the host's buffer is fetched now: umockdev carries a resolved buffer whole
        // both ways, and a read buffer is large while a transfer fills little of it.
        pending.eligibleAt += behaviour_.readLatency();
        // Copied now because pending is moved into the list below.
        const auto eligibleAt = pending.eligibleAt;
        // The submit is answered before the transfer can complete, as filling may finish it at
        // once when the device already has bytes.
        completeClient(client, 0, 0);
        {
            std::lock_guard lock(mutex_);
            pendingIn_.push_back(std::move(pending));
            fillPendingLocked();
        }
        // Bytes that were ready before eligibleAt were passed over, and the device does not
        // announce them again. Without this later pump the read could wait until some unrelated
        // new bytes arrive.
        if (behaviour_.readLatency().count() > 0)
            scheduleLatePump(eligibleAt);
        return;
    }

    pending.buffer = length > 0 ? resolve(urbData, offsetof(usbdevfs_urb, buffer), length) : nullptr;
    const std::span<std::uint8_t> buffer =
        pending.buffer != nullptr ? std::span(pending.buffer->data, length) : std::span<std::uint8_t>();
    if (control) {
        // Must come before the payload is cut out, since length minus 8 would wrap around for a
        // shorter buffer.
        if (buffer.size() < kSetupLength) {
            release(pending);
            completeClient(client, -1, EINVAL);
            return;
        }
        // The two-byte fields are little-endian: bytes 0x02 0x03 at offset 2 give the value
        // 0x0302.
        const ControlSetup setup{buffer[0], buffer[1], static_cast<std::uint16_t>(buffer[2] | (buffer[3] << 8)),
                                 static_cast<std::uint16_t>(buffer[4] | (buffer[5] << 8)),
                                 static_cast<std::uint16_t>(buffer[6] | (buffer[7] << 8))};
        // The smaller size counts: a 26-byte buffer with a setup length of 255 leaves a payload of
        // 18 bytes.
        const auto payload = buffer.subspan(kSetupLength, std::min<std::size_t>(setup.length, length - kSetupLength));
        const bool deviceToHost = (setup.requestType & 0x80) != 0;
        ControlAnswer answer = behaviour_.control(setup, deviceToHost ? std::span<const std::uint8_t>() : payload);
        if (answer.status == 0) {
            if (deviceToHost) {
                const auto count = std::min(answer.data.size(), payload.size());
                std::copy_n(answer.data.begin(), count, payload.begin());
                pending.actualLength = count;
            } else {
                pending.actualLength = payload.size();
            }
        }
        // The submit succeeds even if the device stalled the request; the client learns of -EPIPE
        // in the transfer's status when it reaps.
        completeClient(client, 0, 0);
        std::lock_guard lock(mutex_);
        completeLocked(std::move(pending), answer.status);
        return;
    }

    // Called without mutex_, because the peer may answer the write at once, and its bytes then
    // come in through pumpBulkIn, which takes that lock.
    const BulkAnswer answer = behaviour_.bulkOut(urb->endpoint, buffer);
    pending.actualLength = answer.count;
    completeClient(client, 0, 0);
    std::lock_guard lock(mutex_);
    completeLocked(std::move(pending), answer.status);
}

// eligibleAt is an absolute time, so the delay passed on is what remains of the latency at this
// moment.
void UsbdevfsNode::scheduleLatePump(std::chrono::steady_clock::time_point at)
{
    bus_.schedule(at - std::chrono::steady_clock::now(), [this] { pumpBulkIn(); });
}

void UsbdevfsNode::pumpBulkIn()
{
    std::lock_guard lock(mutex_);
    fillPendingLocked();
}

// Goes through the waiting reads in the order they were submitted, so the earliest eligible read
// on an endpoint gets its bytes first. A read that is not finished keeps what it has received and
// stays in its place.
void UsbdevfsNode::fillPendingLocked()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = pendingIn_.begin(); it != pendingIn_.end();) {
        PendingUrb& pending = *it;
        if (now < pending.eligibleAt) {
            ++it;
            continue;
        }
        // Only a read without any bytes can take an owed zero-length packet. The erase both tests
        // for the packet and uses it up, so exactly one read completes empty.
        if (pending.received.empty() && zeroLengthPacketsOwed_.erase(pending.endpoint) == 1) {
            PendingUrb finished = std::move(pending);
            it = pendingIn_.erase(it);
            completeLocked(std::move(finished), 0);
            continue;
        }
        // The device is offered only the space that is left, so a read never receives more than
        // its buffer holds: with 16384 bytes asked for and 512 received, 15872 remain.
        const std::size_t room = pending.length - pending.received.size();
        // The scratch buffer is shared by all reads and only grows, which spares an allocation per
        // pump; mutex_ protects it.
        if (inScratch_.size() < room)
            inScratch_.resize(room);
        const BulkAnswer answer = behaviour_.bulkIn(pending.endpoint, std::span(inScratch_).first(room));
        pending.received.insert(pending.received.end(), inScratch_.begin(),
                                inScratch_.begin() + static_cast<std::ptrdiff_t>(answer.count));
        // At least 1, so that a reported packet size of 0 cannot cause a division by zero.
        const std::uint16_t packet = std::max<std::uint16_t>(behaviour_.maxPacketSize(pending.endpoint), 1);
        // With 512-byte packets, 1024 received bytes are two whole packets and the read may stay
        // open, while 700 bytes end in a short packet of 188 and finish it.
        const bool wholePackets = pending.received.size() % packet == 0;
        // A host controller finishes an IN transfer on a short packet or a full buffer; whole
        // packets that leave room keep it open until the device's zero-length packet. When the
        // device's last whole packet fills the buffer, that zero-length packet ends the next one.
        if (answer.endsTransfer && wholePackets && pending.received.size() == pending.length)
            zeroLengthPacketsOwed_.insert(pending.endpoint);
        // A count of 0 with status 0 alone leaves the read waiting. A read of length 0 is full
        // from the start and completes at once.
        const bool done = answer.status != 0 || pending.received.size() == pending.length ||
                          (answer.count > 0 && !wholePackets) || answer.endsTransfer;
        if (!done) {
            ++it;
            continue;
        }
        // Moved out before the erase, which destroys the list element that pending refers to.
        PendingUrb finished = std::move(pending);
        it = pendingIn_.erase(it);
        completeLocked(std::move(finished), answer.status);
    }
}

void UsbdevfsNode::completeLocked(PendingUrb urb, int status)
{
    urb.status = status;
    // Transfers go back only to the client that submitted them, so other clients' reapers are
    // passed over.
    const auto reaper = std::find_if(waitingReapers_.begin(), waitingReapers_.end(),
                                     [&urb](const WaitingReaper& waiting) { return waiting.client == urb.submitter; });
    // A hold of 0 marks a blocking reaper, which can take the transfer directly. For a held
    // non-blocking one the transfer is stored first, so that its next reap finds it.
    if (reaper == waitingReapers_.end() || reaper->hold != 0) {
        completed_.push_back(std::move(urb));
        if (reaper == waitingReapers_.end())
            return;
        // Woken with "nothing yet", the reaper asks again at once and is answered on umockdev's
        // thread; only the completion itself may come from another thread.
        answerNothingYetLocked(reaper);
        return;
    }
    // A blocking reaper waits only while none of its transfers is complete, so this one is its
    // next.
    UMockdevIoctlClient* client = reaper->client;
    waitingReapers_.erase(reaper);
    handOver(client, urb);
    g_object_unref(client);
}

void UsbdevfsNode::handOver(UMockdevIoctlClient* reaper, PendingUrb& done)
{
    auto* urb = resolved<usbdevfs_urb>(done.urb);
    urb->status = done.status;
    // received is filled only for IN transfers on bulk pipes; control and OUT transfers carry
    // their count in actualLength. A read that ended with an error still reports the bytes that
    // came before it.
    urb->actual_length = static_cast<int>(done.received.empty() ? done.actualLength : done.received.size());
    // The reaper is the submitter, still inside its ioctl, so its memory can be reached now.
    if (!done.received.empty()) {
        // Resolves only as many bytes as arrived: 700 for a 700-byte answer to a read of 16384.
        done.buffer = resolve(done.urb, offsetof(usbdevfs_urb, buffer), done.received.size());
        if (done.buffer != nullptr)
            std::copy(done.received.begin(), done.received.end(), done.buffer->data);
    }
    UMockdevIoctlData* pointer = resolve(umockdev_ioctl_client_get_arg(reaper), 0, sizeof(void*));
    // A reap returns the address of the client's own URB structure through its pointer argument,
    // and the client recognises its transfer by it.
    umockdev_ioctl_data_set_ptr(pointer, 0, done.urb);
    completeClient(reaper, 0, 0);
    g_object_unref(pointer);
    release(done);
}

void UsbdevfsNode::reapUrb(UMockdevIoctlClient* client, bool wait)
{
    PendingUrb done;
    std::uint64_t hold = 0;
    {
        // Looking for a finished transfer and joining the waiting list happen under one lock, so a
        // completion cannot slip in between and leave the reaper waiting.
        std::lock_guard lock(mutex_);
        const auto owned = [client](const PendingUrb& urb) { return urb.submitter == client; };
        const auto found = std::find_if(completed_.begin(), completed_.end(), owned);
        if (found == completed_.end()) {
            const bool inFlight = std::any_of(pendingIn_.begin(), pendingIn_.end(), owned);
            // The waiting list needs its own reference to the client, as the answer comes after
            // this handler has returned. The branches that answer at once drop it again.
            const auto reaper = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
            // On a disconnected device, ENODEV comes only when the client has nothing left to
            // reap. Finished transfers are found by the search above and still delivered.
            if (gone_ && !inFlight) {
                completeClient(client, -1, ENODEV);
                g_object_unref(reaper);
            } else if (wait) {
                waitingReapers_.push_back({reaper, 0});
            } else if (inFlight) {
                hold = ++lastHold_;
                waitingReapers_.push_back({reaper, hold});
            } else {
                completeClient(client, -1, EAGAIN);
                g_object_unref(reaper);
            }
        } else {
            done = std::move(*found);
            completed_.erase(found);
        }
    }
    // Handed over after the lock is released, since done now belongs to this call alone.
    if (done.urb != nullptr)
        handOver(client, done);
    else if (hold != 0)
        bus_.schedule(kNonBlockingReapHold, [this, hold] { expireHold(hold); });
}

void UsbdevfsNode::expireHold(std::uint64_t hold)
{
    std::lock_guard lock(mutex_);
    // Each hold has its own number, so a late timer does no harm: if hold 7 was answered early and
    // the same client now waits under hold 8, the timer for 7 finds nothing.
    const auto found = std::find_if(waitingReapers_.begin(), waitingReapers_.end(),
                                    [hold](const WaitingReaper& waiting) { return waiting.hold == hold; });
    if (found != waitingReapers_.end())
        answerNothingYetLocked(found);
}

void UsbdevfsNode::answerNothingYetLocked(std::vector<WaitingReaper>::iterator reaper)
{
    // The client is read before the erase, which makes the iterator invalid. Its list reference is
    // dropped only after the answer.
    UMockdevIoctlClient* client = reaper->client;
    waitingReapers_.erase(reaper);
    completeClient(client, -1, EAGAIN);
    g_object_unref(client);
}

void UsbdevfsNode::discardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    // The argument is the URB's address in the client's memory, so it is compared with client_addr
    // and never followed here.
    const auto address = *reinterpret_cast<gulong*>(arg->data);
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(pendingIn_.begin(), pendingIn_.end(), [client, address](const PendingUrb& urb) {
        return urb.submitter == client && urb.urb->client_addr == address;
    });
    // Too late to discard: the transfer has already completed, or this client never submitted it.
    // A completed one can still be reaped.
    if (found == pendingIn_.end()) {
        completeClient(client, -1, EINVAL);
        return;
    }
    PendingUrb discarded = std::move(*found);
    pendingIn_.erase(found);
    completeClient(client, 0, 0);
    // A discarded transfer must still be reaped. It comes back with -ENOENT and any bytes it had
    // already received.
    completeLocked(std::move(discarded), -ENOENT);
}

void UsbdevfsNode::claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool release)
{
    UMockdevIoctlData* data = resolve(arg, 0, sizeof(unsigned int));
    const unsigned int interfaceNumber = *resolved<unsigned int>(data);
    g_object_unref(data);
    int status = 0;
    {
        std::lock_guard lock(mutex_);
        auto& held = claims_[client];
        if (release) {
            // Only the client that holds the claim can release it, and the behaviour is not asked
            // otherwise.
            status = held.erase(interfaceNumber) == 1 ? 0 : -EINVAL;
        } else if (!held.contains(interfaceNumber)) {
            const bool heldElsewhere = std::any_of(claims_.begin(), claims_.end(), [&](const auto& entry) {
                return entry.first != client && entry.second.contains(interfaceNumber);
            });
            // Here 1 means that the behaviour has yet to decide. A repeated claim by the same
            // client keeps status 0 and succeeds without a second claimInterface call.
            status = heldElsewhere ? -EBUSY : 1;
        }
    }
    if (status == 1) {
        // Runs without mutex_, because claiming opens the handler's pipes and the handler may
        // announce bytes through pumpBulkIn. The claim is recorded only if the behaviour accepts
        // it.
        status = behaviour_.claimInterface(interfaceNumber);
        if (status == 0) {
            std::lock_guard lock(mutex_);
            claims_[client].insert(interfaceNumber);
        }
    } else if (release && status == 0) {
        status = behaviour_.releaseInterface(interfaceNumber);
    }
    completeStatus(client, status);
}

void UsbdevfsNode::disconnect()
{
    std::lock_guard lock(mutex_);
    // Set in the same locked section that empties the list, so a reaper sees either its transfer
    // in flight or the transfer's -ESHUTDOWN completion before it can get ENODEV.
    gone_ = true;
    // A zero-length packet owed before the disconnect must not end a read afterwards.
    zeroLengthPacketsOwed_.clear();
    while (!pendingIn_.empty()) {
        PendingUrb urb = std::move(pendingIn_.back());
        pendingIn_.pop_back();
        completeLocked(std::move(urb), -ESHUTDOWN);
    }
}

} // namespace tavrin::sim
