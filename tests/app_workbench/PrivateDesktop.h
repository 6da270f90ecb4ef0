#pragma once
// A desktop of the test's own: a private X server with one 1920 x 1040 screen and openbox as its
// window manager, so that windows get real frames, a real work area, real stacking and focus.
// DISPLAY names it for the rest of the process and for every program the test runs.
#include "PrivateXServer.h"

#include "platform/environment.h"
#include "platform/process.h"

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>

namespace tavrin::test {

class PrivateDesktop {
public:
    PrivateDesktop();
    ~PrivateDesktop();

    bool running() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

private:
    PrivateXServer server_{"1920x1040x24"};
    std::unique_ptr<platform::process::Process> windowManager_;
    std::string failure_;
};

// The main of a Qt Test object that drives real windows: a private desktop, Qt on its X server
// through xcb, the scene graph drawn in software (no GPU here). Exit code 1 without a desktop.
template <typename Test>
int runOnPrivateDesktop(int argc, char** argv)
{
    PrivateDesktop desktop;
    if (!desktop.running()) {
        std::fprintf(stderr, "no private desktop: %s\n", desktop.failure().c_str());
        return 1;
    }
    platform::env::set("QT_QPA_PLATFORM", "xcb");
    platform::env::set("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// What the desktop's own tools read about a window (`id` an X11 window id).
namespace desktop {

// The thickness of the frame the window manager drew around the window (_NET_FRAME_EXTENTS);
// none while the window is not framed.
QMargins frameExtents(quint64 id);
// That frame in root coordinates: the client area grown by the frame extents.
QRect frameGeometry(quint64 id);
// The window's client area, in root coordinates (xwininfo).
QRect clientGeometry(quint64 id);
// The words of an xprop answer after its '=' ("_NET_WM_STATE_HIDDEN", "0x1200003", "\"dark\"").
QStringList property(quint64 id, const QString& name);
QStringList rootProperty(const QString& name);
// _NET_CLIENT_LIST_STACKING as window ids, bottom first.
QList<quint64> stacking();
quint64 activeWindow();
QRect workArea();
// Runs xdotool with these arguments; true when it succeeded.
bool xdotool(const QStringList& arguments);
// Writes the root window as a PNG file (xwd, then ImageMagick's convert when it is there).
void screenshot(const QString& path);

} // namespace desktop

} // namespace tavrin::test
