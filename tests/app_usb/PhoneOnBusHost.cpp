// A phone on the emulated USB bus for the desktop scripts: the streaming phone (its video fixture
// once the core switches it to its capture configuration) with the simulated usbmuxd listing it,
// then the command after "--" started with this process's environment (umockdev's preload
// library and testbed, the mux's socket), so the real program finds the phone on the bus and on
// the mux. With a phone count, that many such phones sit on the bus, each on a port of its own.
// It prints "ready <UDID>..." once the phones are there, and ends when the command does, or
// ends the command when its own standard input closes.
//   phone_on_bus_host <folder> <fixture name> [<phone count>] -- <program> [arguments]
// The emulated bus brings in glib, which names a member "signals": before Qt.
#include "app_usb/StreamingPhoneOnBus.h"

#include "platform/process.h"
#include "support/ProcessReaper.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace process = platform::process;

namespace {

// True once the host's standard input has ended (the script closed its pipe or went away).
bool inputEnded()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0)
        return false;
    char byte = 0;
    return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

} // namespace

int main(int argc, char** argv)
{
    tavrin::sim::restartUnderUsbEmulationIfNeeded(argv);
    int separator = 1;
    while (separator < argc && std::strcmp(argv[separator], "--") != 0)
        ++separator;
    const int phones = separator == 4 ? std::atoi(argv[3]) : 1;
    if ((separator != 3 && separator != 4) || separator + 1 >= argc || phones < 1) {
        std::cerr << "usage: phone_on_bus_host <folder> <fixture name> [<phone count>] -- <program> [arguments]\n";
        return 2;
    }
    try {
        const ::sim::VideoFixture fixture = ::sim::VideoFixture::load(argv[2]);
        tavrin::test::StreamingPhoneOnBus onBus(argv[1], fixture, static_cast<std::size_t>(phones));
        if (!onBus.usbmuxd.listening) {
            std::cerr << "phone_on_bus_host: the simulated usbmuxd did not listen\n";
            return 1;
        }
        process::LaunchOptions options;
        options.program = argv[separator + 1];
        for (int index = separator + 2; index < argc; ++index)
            options.arguments.emplace_back(argv[index]);
        const auto child = process::spawn(options);
        std::cout << "ready";
        for (const std::string& serial : onBus.serials())
            std::cout << ' ' << serial;
        std::cout << std::endl;
        for (;;) {
            if (child->wait(std::chrono::milliseconds(100)).outcome != process::WaitResult::Outcome::TimedOut)
                return 0;
            if (inputEnded()) {
                tavrin::test::endChild(child.get());
                return 0;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "phone_on_bus_host: " << error.what() << "\n";
        return 1;
    }
}
