// The simulated usbmuxd as a program, for scripts and for tests of other programs:
//   tavrin_sim_usbmuxd --listen UNIX:/path|127.0.0.1:PORT [--fixture phones.json]
// Prints "listening <address>" once it accepts connections and serves until its standard input
// ends.
#include "sim/usbmux/SimulatedUsbmuxd.h"
#include "sim/usbmux/UsbmuxdFixture.h"
#include "transport/UsbmuxEndpoint.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    std::string listen;
    std::string fixturePath;
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string option = argv[index];
        if (option == "--listen")
            listen = argv[index + 1];
        else if (option == "--fixture")
            fixturePath = argv[index + 1];
    }
    const platform::socket::Endpoint endpoint = transport::parseUsbmuxdSocketAddress(listen);
    if (endpoint.kind == platform::socket::Endpoint::Kind::Invalid) {
        std::cerr << "usage: tavrin_sim_usbmuxd --listen UNIX:/path|127.0.0.1:PORT [--fixture phones.json]\n";
        return 2;
    }
    try {
        tavrin::sim::UsbmuxdFixture fixture;
        if (!fixturePath.empty()) {
            std::ifstream file(fixturePath);
            if (!file)
                throw std::invalid_argument("cannot read " + fixturePath);
            std::stringstream text;
            text << file.rdbuf();
            fixture = tavrin::sim::parseUsbmuxdFixture(text.str());
        }
        tavrin::sim::SimulatedUsbmuxd mux(endpoint);
        mux.setPhones(std::move(fixture.phones));
        mux.setFault(std::move(fixture.fault));
        std::cout << "listening " << mux.socketAddress() << std::endl;
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        mux.stop();
    } catch (const std::exception& error) {
        std::cerr << "tavrin_sim_usbmuxd: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
