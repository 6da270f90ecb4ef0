#pragma once
#include "platform/environment.h"
#include "platform/process.h"
#include "support/ProcessReaper.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

// The usbmux service the core asks, at the end of a wired session, whether a phone is back in
// its normal configuration: the simulated usbmuxd listing the phone on a socket of this test's
// own, where the variable that names the service's socket sends every usbmux client of the
// process (on Linux the standard service is the system's usbmuxd socket, not a TCP port).
class ListingUsbmuxd {
public:
    ListingUsbmuxd(const std::filesystem::path& folder, const std::string& serial)
        : ListingUsbmuxd(folder, std::vector<std::string>{serial})
    {
    }
    // The phones get device ids 1, 2, ... in this order.
    ListingUsbmuxd(const std::filesystem::path& folder, const std::vector<std::string>& serials)
    {
        const std::filesystem::path fixture = folder / "phones.json";
        {
            std::ofstream list(fixture);
            list << R"({"phones": [)";
            for (std::size_t index = 0; index < serials.size(); ++index)
                list << (index == 0 ? "" : ", ") << R"({"deviceId": )" << index + 1 << R"(, "udid": ")" << serials[index]
                     << R"(", "connectionType": "USB", "productType": "iPhone15,2", "paired": true})";
            list << "]}";
        }
        const std::string address = "UNIX:" + (folder / "usbmuxd").string();
        platform::env::set("USBMUXD_SOCKET_ADDRESS", address);
        platform::process::LaunchOptions options;
        options.program = TAVRIN_SIM_USBMUXD;
        options.arguments = {"--listen", address, "--fixture", fixture.string()};
        options.input = platform::process::Stream::Pipe;
        options.output = platform::process::Stream::Pipe;
        process = platform::process::spawn(options);
        // Its first line says it accepts connections (or it ended: a read of 0).
        std::string line;
        char c = 0;
        while (line.size() < 200 && process->read(&c, 1) == 1 && c != '\n')
            line += c;
        listening = line.starts_with("listening");
    }
    ~ListingUsbmuxd()
    {
        platform::env::unset("USBMUXD_SOCKET_ADDRESS");
        // It serves until its input closes.
        tavrin::test::endChild(process.get(), tavrin::test::Ask::CloseInput);
    }

    bool listening = false;

private:
    std::unique_ptr<platform::process::Process> process;
};

} // namespace tavrin::test
