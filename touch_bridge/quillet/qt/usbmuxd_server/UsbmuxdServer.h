#pragma once
// A usbmuxd-compatible server on the loopback interface that presents exactly one phone, the
// one whose mux session it is given: the device list, pair records and BUID for the device
// services client, and Connect, which turns the client's socket into a byte pipe to a port on
// the phone. It runs on the executor it is made with; only the bridge's own user is served.
#include "qt/usbmux_usb/MuxDevice.h"
#include "qt/usbmuxd_server/PairRecordStore.h"

#include "async/TaskGroup.h"

#include "device/PropertyList.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

inline constexpr std::uint32_t VERSION_PLIST = 1;
inline constexpr std::uint32_t MSG_PLIST = 8;
inline constexpr int RESULT_OK = 0;
inline constexpr int RESULT_BADCOMMAND = 1;
inline constexpr int RESULT_BADDEV = 2;
inline constexpr int RESULT_CONNREFUSED = 3;
inline constexpr std::uint32_t kMaxUsbmuxdFrame = 1048576;

struct UsbmuxdServerSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    int deviceId = 1;
    int productId = 4776;
    std::filesystem::path pairRecordFolder = kPairRecordFolder;
    // The user whose clients are served; nothing: the user this process runs as.
    std::optional<std::uint32_t> servedUser;
    std::chrono::milliseconds bridgeReceivePoll{500};
};

class UsbmuxdServer {
public:
    UsbmuxdServer(asio::any_io_executor executor, std::shared_ptr<MuxDevice> mux, std::string serial,
                  UsbmuxdServerSettings settings = {});
    UsbmuxdServer(const UsbmuxdServer&) = delete;
    UsbmuxdServer& operator=(const UsbmuxdServer&) = delete;

    asio::awaitable<std::uint16_t> start();
    asio::awaitable<void> stop();
    std::string address() const;
    const std::string& buid() const { return buid_; }
    std::size_t openClients() const { return clients_.size(); }

private:
    struct Client;

    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> serve(std::shared_ptr<Client> client);
    asio::awaitable<bool> answer(Client& client, std::uint32_t tag, const plist::Value& request);
    asio::awaitable<void> connect(Client& client, std::uint32_t tag, const plist::Value& request);
    // Carries raw bytes both ways until one direction ends.
    asio::awaitable<void> relay(Client& client, std::shared_ptr<MuxConnection> connection);
    asio::awaitable<void> reply(Client& client, std::uint32_t tag, const plist::Value& body);
    std::vector<plist::Value> commandReplies(const std::string& type, const plist::Value& request,
                                             const std::string& client);
    plist::Value deviceEntry() const;
    bool servedUser(const asio::ip::tcp::socket& socket) const;

    asio::any_io_executor executor_;
    std::shared_ptr<MuxDevice> mux_;
    std::string serial_;
    UsbmuxdServerSettings settings_;
    PairRecordStore pairRecords_;
    std::string buid_;
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::list<std::shared_ptr<Client>> clients_;
    bridge::TaskGroup tasks_;
};

} // namespace quillet
