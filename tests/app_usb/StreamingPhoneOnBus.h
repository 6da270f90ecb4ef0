#pragma once
// A phone on the emulated USB bus that streams a video fixture at 60 fps once the core switches
// it to its capture configuration, with the simulated usbmuxd listing it for the core.
// The emulated bus brings in glib, which names a member "signals": include this before Qt.
#include "sim/phone/StreamPhoneEndpoint.h"
#include "sim/phone_stream/VideoFixture.h"
#include "sim/phone_usb/SimulatedUsbBus.h"
#include "sim/phone_usb/SimulatedUsbPhone.h"
#include "sim/phone_usb/UsbEmulation.h"

#include "ListingUsbmuxd.h"

#include <QString>

#include <chrono>
#include <filesystem>

namespace tavrin::test {

struct StreamingPhoneOnBus {
    StreamingPhoneOnBus(const std::filesystem::path& folder, const ::sim::VideoFixture& fixture)
        : endpoint(streamOf(fixture), 60.0)
        , phone(bus.attachPhone(usbOptions()))
        , udid(QString::fromStdString(phone.serial()))
        , usbmuxd(folder, phone.serial())
    {
        phone.setBulkEndpointHandler(endpoint);
    }

    static ::sim::StreamPhoneOptions streamOf(const ::sim::VideoFixture& fixture)
    {
        ::sim::StreamPhoneOptions stream;
        stream.video = &fixture;
        return stream;
    }

    static tavrin::sim::UsbPhoneOptions usbOptions()
    {
        tavrin::sim::UsbPhoneOptions usb;
        usb.reEnumerationAbsence = std::chrono::milliseconds(300);
        return usb;
    }

    tavrin::sim::SimulatedUsbBus bus;
    tavrin::sim::StreamPhoneEndpoint endpoint;
    tavrin::sim::SimulatedUsbPhone& phone;
    const QString udid;
    const ListingUsbmuxd usbmuxd;
};

} // namespace tavrin::test
