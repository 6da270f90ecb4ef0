#pragma once
// The main of a Qt test that drives the real core or bridge against the simulated USB bus: the
// program restarts itself under the bus emulation when it is not already, and enters a loopback
// network of its own before any thread starts, so the core's and the bus's threads share it.
#include "sim/phone_usb/UsbEmulation.h"
#include "support/PrivateLoopbackNetwork.h"

#include <QCoreApplication>
#include <QTest>

#define TAVRIN_EMULATED_BUS_QTEST_MAIN(TestObject)                \
    int main(int argc, char** argv)                               \
    {                                                             \
        tavrin::sim::restartUnderUsbEmulationIfNeeded(argv);      \
        tavrin::test::enterPrivateLoopbackNetwork();              \
        QCoreApplication app(argc, argv);                         \
        TestObject test;                                          \
        return QTest::qExec(&test, argc, argv);                   \
    }
