// Hostile local clients of the loopback usbmuxd server: any bytes on one connection, either as
// they come or as the body of one well-formed frame (XML or binary property list), reach the
// server's frame checks, request parsing and answers. The server answers or closes; it never
// crashes, hangs or stops serving the next client. The phone behind it never finishes its
// handshake, so Connect fails within a few milliseconds.
#include "BridgeLog.h"
#include "qt/usbmuxd_server/UsbmuxdThread.h"
#include "transport/UsbmuxFrame.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using namespace quillet;

constexpr char kSerial[] = "00008110-001A2C3E0E81801E";

class DiscardedOutput final : public bridge::OutputSink {
public:
    void write(std::string_view) override {}
};

struct Server {
    Server()
    {
        bridge::log::useBareMessages(discarded);
        folder = std::filesystem::temp_directory_path() / ("usbmuxd-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / (std::string(kSerial) + ".plist"))
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>HostID</key>"
               "<string>FUZZ</string></dict></plist>\n";
        mux = std::make_shared<MuxDevice>([](std::span<const std::uint8_t>) {}, 512, kSerial,
                                          MuxLimits{}.scaled(0.0005));
        UsbmuxdServerSettings settings;
        settings.pairRecordFolder = folder;
        settings.bridgeReceivePoll = std::chrono::milliseconds(5);
        thread = std::make_unique<UsbmuxdThread>(mux, kSerial, settings);
        const std::string address = thread->start();
        port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    }
    ~Server()
    {
        thread->stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    DiscardedOutput discarded;
    std::filesystem::path folder;
    std::shared_ptr<MuxDevice> mux;
    std::unique_ptr<UsbmuxdThread> thread;
    std::uint16_t port = 0;
};

// Sends the bytes, ends the sending side, and reads until the server closes or a second passed
// (a Listen client is kept open by design).
// Connects within 2 s (a machine under load may refuse a loopback connect for a moment), or
// ends the run: the server stopped accepting.
void connectOrAbort(asio::ip::tcp::socket& socket, std::uint16_t port)
{
    std::error_code error;
    for (int attempt = 0; attempt < 40; ++attempt) {
        socket.close(error);
        socket.connect({asio::ip::make_address("127.0.0.1"), port}, error);
        if (!error)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "the server stopped accepting: %s\n", error.message().c_str());
    std::abort();
}

void talkOnce(std::uint16_t port, const std::string& bytes)
{
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    connectOrAbort(socket, port);
    std::error_code error;
    asio::write(socket, asio::buffer(bytes), error);
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, error);
    char buffer[4096];
    std::function<void(std::error_code, std::size_t)> reading = [&](std::error_code failed, std::size_t) {
        if (!failed)
            socket.async_read_some(asio::buffer(buffer), reading);
    };
    socket.async_read_some(asio::buffer(buffer), reading);
    context.run_for(std::chrono::seconds(1));
    socket.close(error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Server server;
    if (size < 1)
        return 0;
    // First byte: even sends the rest as it is, odd wraps it as one plist frame with this tag.
    const bool framed = (data[0] & 1) != 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    talkOnce(server.port, framed ? transport::encodeUsbmuxFrame(VERSION_PLIST, MSG_PLIST, data[0], rest) : rest);
    // The server must still answer the next client.
    asio::io_context context;
    asio::ip::tcp::socket probe(context);
    connectOrAbort(probe, server.port);
    return 0;
}
