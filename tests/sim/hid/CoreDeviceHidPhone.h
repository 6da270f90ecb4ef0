#pragma once
// The phone's CoreDevice HID services on the wire, on kernel sockets at its tunnel address behind
// the TUN device: RSD lists them; the display service starts a video stream of UDP datagrams to
// the receiver it is given (the first after a chosen delay, then one per interval, silent after a
// chosen count) or refuses with 9021; Universal HID of both kinds lists its surfaces once and
// ends the connection on a second listing, decodes each report, records keyboard states; Indigo
// records buttons; the pasteboard service answers snapshot reads and writes of one plain text.
// Every service runs on its own threads; the record is read under its lock.
#include "remote/RsdHandshake.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "sim/coredevice/RemoteXpcPhone.h"
#include "sim/hid/SimulatedHidPhone.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavrin::sim {

class CoreDeviceHidPhone {
public:
    // Serves at `address` (the phone's tunnel address); `script` as the in-process phone's.
    CoreDeviceHidPhone(std::string address, HidPhoneScript script);
    ~CoreDeviceHidPhone();
    CoreDeviceHidPhone(const CoreDeviceHidPhone&) = delete;
    CoreDeviceHidPhone& operator=(const CoreDeviceHidPhone&) = delete;

    bool ready() const;
    // The services as RSD advertises them.
    std::vector<bridge::remote::RsdService> services() const;

    HidPhoneRecord record() const;
    // The pasteboard's text; none for an empty board.
    std::optional<std::string> boardText() const;
    // HTTP/2 PINGs the Universal HID connections took.
    int hidPings() const { return hidLog_.pings; }

private:
    std::optional<bridge::remote::XpcMessage> display(const bridge::remote::XpcMessage& message);
    std::optional<bridge::remote::XpcMessage> universalHid(const bridge::remote::XpcMessage& message, int connection);
    void serveHid(int socket, bool legacy);
    std::optional<bridge::remote::XpcMessage> indigo(const bridge::remote::XpcMessage& message);
    std::optional<bridge::remote::XpcMessage> pasteboard(const bridge::remote::XpcMessage& message);
    void startStream(std::string address, std::uint16_t port);
    void stopStream();
    void note(const std::function<void(HidPhoneRecord&)>& change);

    std::string address_;
    HidPhoneScript script_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    HidPhoneRecord record_;
    bool streaming_ = false;
    std::optional<std::string> board_;
    std::thread streamer_;

    RemoteXpcPhoneLog displayLog_, hidLog_, indigoLog_, pasteboardLog_;
    RemoteXpcPhoneBehaviour displayBehaviour_, indigoBehaviour_, pasteboardBehaviour_;
    std::unique_ptr<KernelTcpServer> displayServer_, hidServer_, legacyServer_, indigoServer_, pasteboardServer_;
};

} // namespace tavrin::sim
