#include "PrivateDesktop.h"

#include "ConfigFolder.h"
#include "support/ChildProgram.h"
#include "support/ProcessReaper.h"

#include "platform/environment.h"

#include <QDir>
#include <QRegularExpression>

// Xlib's macros (Status, Bool) after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace tavrin::test {
namespace {

constexpr auto windowManagerStartLimit = std::chrono::seconds(10);
constexpr auto windowManagerEndLimit = std::chrono::seconds(2);

// Openbox publishes its list of managed windows (empty at first) once it has taken over the
// windows already there, just before it starts answering requests.
bool windowManagerAnnounced(Display* display)
{
    const Atom check = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 0, False, XA_WINDOW, &type,
                                          &format, &count, &remaining, &data);
    if (data != nullptr)
        XFree(data);
    return status == Success && type == XA_WINDOW;
}

QString run(const QString& program, const QStringList& arguments)
{
    QByteArray output;
    if (runProgram(program, arguments, &output) != 0)
        return QString();
    return QString::fromUtf8(output);
}

QString hex(quint64 id)
{
    return QStringLiteral("0x") + QString::number(id, 16);
}

int field(const QString& text, const QString& label)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)"));
    return pattern.match(text).captured(1).toInt();
}

QRect xwininfoGeometry(const QStringList& arguments)
{
    const QString text = run(QStringLiteral("xwininfo"), arguments);
    return QRect(field(text, QStringLiteral("Absolute upper-left X")), field(text, QStringLiteral("Absolute upper-left Y")),
                 field(text, QStringLiteral("Width")), field(text, QStringLiteral("Height")));
}

QStringList valueWords(const QString& answer)
{
    // "NAME(TYPE) = a, b" for most types, "NAME(WINDOW): window id # 0x.., 0x.." for windows.
    qsizetype start = answer.indexOf(QLatin1Char('='));
    if (start < 0)
        start = answer.indexOf(QLatin1Char('#'));
    if (start < 0)
        return {};
    return answer.mid(start + 1).split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
}

} // namespace

PrivateDesktop::PrivateDesktop()
{
    if (!server_.running()) {
        failure_ = server_.failure();
        return;
    }
    const auto program = findProgram("openbox");
    if (!program) {
        failure_ = "openbox is not installed";
        return;
    }
    platform::process::LaunchOptions options;
    options.program = *program;
    // No configuration of the machine's users: openbox's own defaults.
    options.arguments = {"--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"};
    options.error = platform::process::Stream::Null;
    try {
        windowManager_ = platform::process::spawn(options);
    } catch (const std::system_error& error) {
        failure_ = std::string("openbox could not be started: ") + error.what();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + windowManagerStartLimit;
    while (!windowManagerAnnounced(server_.display())) {
        if (std::chrono::steady_clock::now() > deadline) {
            failure_ = "openbox did not publish its client list within 10 s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PrivateDesktop::~PrivateDesktop()
{
    if (!windowManager_)
        return;
    // Asked through its own message first; a window manager that does not answer is killed.
    runProgram(QStringLiteral("openbox"), {QStringLiteral("--exit")});
    if (windowManager_->wait(windowManagerEndLimit).outcome == platform::process::WaitResult::Outcome::TimedOut)
        tavrin::test::endChild(windowManager_.get());
}

namespace desktop {

QMargins frameExtents(quint64 id)
{
    const QStringList words = property(id, QStringLiteral("_NET_FRAME_EXTENTS"));
    if (words.size() != 4)
        return QMargins();
    return QMargins(words[0].toInt(), words[2].toInt(), words[1].toInt(), words[3].toInt());
}

QRect frameGeometry(quint64 id)
{
    return clientGeometry(id).marginsAdded(frameExtents(id));
}

QRect clientGeometry(quint64 id)
{
    return xwininfoGeometry({QStringLiteral("-id"), hex(id)});
}

QStringList property(quint64 id, const QString& name)
{
    return valueWords(run(QStringLiteral("xprop"), {QStringLiteral("-id"), hex(id), name}));
}

QStringList rootProperty(const QString& name)
{
    return valueWords(run(QStringLiteral("xprop"), {QStringLiteral("-root"), name}));
}

QList<quint64> stacking()
{
    QList<quint64> ids;
    for (const QString& word : rootProperty(QStringLiteral("_NET_CLIENT_LIST_STACKING")))
        ids.append(word.toULongLong(nullptr, 16));
    return ids;
}

quint64 activeWindow()
{
    const QStringList words = rootProperty(QStringLiteral("_NET_ACTIVE_WINDOW"));
    return words.isEmpty() ? 0 : words.last().toULongLong(nullptr, 16);
}

QRect workArea()
{
    const QStringList words = rootProperty(QStringLiteral("_NET_WORKAREA"));
    if (words.size() < 4)
        return QRect();
    return QRect(words[0].toInt(), words[1].toInt(), words[2].toInt(), words[3].toInt());
}

bool xdotool(const QStringList& arguments)
{
    return runProgram(QStringLiteral("xdotool"), arguments) == 0;
}

void screenshot(const QString& path)
{
    const QString dump = path + QStringLiteral(".xwd");
    if (runProgram(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-out"), dump}) != 0)
        return;
    if (runProgram(QStringLiteral("convert"), {QStringLiteral("xwd:") + dump, path}) == 0)
        QDir().remove(dump);
}

} // namespace desktop

} // namespace tavrin::test
