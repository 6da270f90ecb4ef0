#pragma once
// The Qt application a benchmark program runs its event loop in: one for the whole program,
// made on first use and named after the program.
#include <QByteArray>
#include <QCoreApplication>

namespace tavrin::bench {

inline QCoreApplication& application(const char* name)
{
    static int argc = 1;
    static QByteArray programName(name);
    static char* argv[] = {programName.data(), nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace tavrin::bench
