// A second process that opens the simulated phone's capture interface, kicks it, writes one
// message and prints the reply: children of the core (the switch tool) reach the same device.
// Usage: transport_usb_child libusb1|libusb0 <serial> <message>
#include "transport/LibUsb0Connection.h"
#include "transport/LibusbContext.h"
#include "transport/QtUsbConnection.h"

#include <array>
#include <cstdio>
#include <exception>
#include <span>
#include <string>

namespace {

template <typename Connection>
std::string exchange(Connection& connection, const std::string& message)
{
    connection.write(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), 1000);
    std::array<std::uint8_t, 4096> buffer{};
    const std::size_t received = connection.read(buffer, 3000);
    return std::string(reinterpret_cast<const char*>(buffer.data()), received);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: transport_usb_child libusb1|libusb0 <serial> <message>\n", stderr);
        return 2;
    }
    const std::string backend = argv[1];
    const transport::UsbCaptureTarget target{argv[2], "", 0, 5};
    try {
        std::string reply;
        if (backend == "libusb1") {
            transport::LibusbContext context(false);
            auto connection = transport::QtUsbConnection::open(context.context(), target);
            connection.recoverHandshake();
            reply = exchange(connection, argv[3]);
        } else {
            auto connection = transport::LibUsb0Connection::open(target, {});
            connection.controlKick();
            reply = exchange(connection, argv[3]);
        }
        std::fputs(reply.c_str(), stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
