// Runs the AutoPlay guard once in a process of its own and prints its result and error text.
// The desktop settings' schema list and bus connection are set up once per process (and GLib ends
// a process whose session bus goes away), so each call of the tests runs here.
// "--without-text": the guard is given no error text.
#include "usb/AutoPlayGuard.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool withText = !(argc > 1 && std::strcmp(argv[1], "--without-text") == 0);
    QString error = QStringLiteral("left from before");
    const bool disabled = AutoPlayGuard::disablePortableDeviceAutoPlay(withText ? &error : nullptr);
    std::printf("%s %s\n", disabled ? "true" : "false", withText ? error.toUtf8().constData() : "-");
    return 0;
}
