#pragma once
// The wall benchmarks' one application: on the display of one private Xvfb, drawn by the software
// renderer (which renders on the GUI thread), with the QML test bed's application set-up.
#include "PrivateXServer.h"
#include "QmlTestBed.h"

#include "platform/environment.h"

#include <QGuiApplication>

namespace tavrin::bench {

inline test::PrivateXServer& wallXServer()
{
    static test::PrivateXServer server("1920x1080x24");
    return server;
}

inline QGuiApplication* wallApplication(test::PrivateXServer& server)
{
    static QGuiApplication* app = [&] {
        platform::env::set("DISPLAY", server.name().c_str());
        platform::env::set("QT_QPA_PLATFORM", "xcb");
        platform::env::set("QT_QUICK_BACKEND", "software");
        static int argc = 1;
        static char name[] = "wall_bench";
        static char* argv[] = {name, nullptr};
        auto* created = new QGuiApplication(argc, argv);
        test::QmlTestBed::prepareApplication();
        return created;
    }();
    return app;
}

} // namespace tavrin::bench
