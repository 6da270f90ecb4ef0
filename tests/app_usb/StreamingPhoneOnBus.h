#pragma once
// A phone on the emulated USB bus that streams a video fixture at 60 fps once the core switches
// it to its capture configuration, with the simulated usbmuxd listing it for the core; more such
// phones beside it on ports of their own when asked.
// The emulated bus brings in glib, which names a member "signals": include this before Qt.
#include "sim/phone/StreamPhoneEndpoint.h"
#include "sim/phone_stream/VideoFixture.h"
#include "sim/phone_usb/SimulatedUsbBus.h"
#include "sim/phone_usb/SimulatedUsbPhone.h"
#include "sim/phone_usb/UsbEmulation.h"

#include "ListingUsbmuxd.h"

#include <QString>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::test {

struct StreamingPhoneOnBus {
    // The phones after the first: an endpoint of their own each, the same fixture.
    struct OtherPhone {
        OtherPhone(tavrin::sim::SimulatedUsbBus& bus, const ::sim::VideoFixture& fixture, std::uint8_t port,
                   const std::string& serial)
            : endpoint(streamOf(fixture), 60.0), phone(bus.attachPhone(usbOptions(port, serial)))
        {
            phone.setBulkEndpointHandler(endpoint);
        }
        tavrin::sim::StreamPhoneEndpoint endpoint;
        tavrin::sim::SimulatedUsbPhone& phone;
    };
    static constexpr std::array<const char*, 3> OtherSerials{"00008120-000B1C2D3E4F5061", "00008130-0014280E3A9C002E",
                                                             "00008101-000A51D21E38001E"};

    StreamingPhoneOnBus(const std::filesystem::path& folder, const ::sim::VideoFixture& fixture, std::size_t phones = 1)
        : endpoint(streamOf(fixture), 60.0)
        , phone(bus.attachPhone(usbOptions()))
        , udid(QString::fromStdString(phone.serial()))
        , others(attachOthers(bus, fixture, phones))
        , usbmuxd(folder, serials())
    {
        phone.setBulkEndpointHandler(endpoint);
    }

    static std::vector<std::unique_ptr<OtherPhone>> attachOthers(tavrin::sim::SimulatedUsbBus& bus,
                                                                 const ::sim::VideoFixture& fixture, std::size_t phones)
    {
        if (phones == 0 || phones > OtherSerials.size() + 1)
            throw std::invalid_argument("the bus holds 1 to " + std::to_string(OtherSerials.size() + 1) + " phones");
        std::vector<std::unique_ptr<OtherPhone>> attached;
        for (std::size_t index = 1; index < phones; ++index)
            attached.push_back(std::make_unique<OtherPhone>(bus, fixture, static_cast<std::uint8_t>(index + 1),
                                                            OtherSerials[index - 1]));
        return attached;
    }

    // Every phone's serial, the first phone's first.
    std::vector<std::string> serials() const
    {
        std::vector<std::string> all{phone.serial()};
        for (const auto& other : others)
            all.push_back(other->phone.serial());
        return all;
    }

    static ::sim::StreamPhoneOptions streamOf(const ::sim::VideoFixture& fixture)
    {
        ::sim::StreamPhoneOptions stream;
        stream.video = &fixture;
        return stream;
    }

    static tavrin::sim::UsbPhoneOptions usbOptions(std::uint8_t port = 1, std::string serial = {})
    {
        tavrin::sim::UsbPhoneOptions usb;
        usb.reEnumerationAbsence = std::chrono::milliseconds(300);
        usb.port = port;
        if (!serial.empty())
            usb.serial = std::move(serial);
        return usb;
    }

    tavrin::sim::SimulatedUsbBus bus;
    tavrin::sim::StreamPhoneEndpoint endpoint;
    tavrin::sim::SimulatedUsbPhone& phone;
    const QString udid;
    std::vector<std::unique_ptr<OtherPhone>> others;
    const ListingUsbmuxd usbmuxd;
};

} // namespace tavrin::test
