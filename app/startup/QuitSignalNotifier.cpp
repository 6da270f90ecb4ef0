#include "startup/QuitSignalNotifier.h"

#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

QuitSignalNotifier::QuitSignalNotifier(QObject* parent)
    : QObject(parent)
{
    std::error_code error;
    const int descriptor = platform::quit_signals::install(error);
    if (descriptor < 0) {
        qWarning("Termination signals cannot be watched (%s); only the window quits the program",
                 error.message().c_str());
        return;
    }
    notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] {
        platform::quit_signals::drain();
        QCoreApplication::quit();
    });
}
