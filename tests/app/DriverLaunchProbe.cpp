// A stand-in of the GUI for the driver manager's start: opens the driver manager program of the
// folder argv[1] for the phone argv[2], prints "opened" or "refused", and waits to be killed.
#include "usb/UsbDriverManager.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    UsbDriverManager drivers(nullptr, nullptr, platform::systemClock(), QString::fromLocal8Bit(argv[1]));
    std::puts(drivers.openManagerFor(QString::fromLocal8Bit(argv[2])) ? "opened" : "refused");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
}
