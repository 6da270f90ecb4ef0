#pragma once
// Ends the application when the session or a terminal asks the process to end (SIGTERM, SIGINT,
// SIGHUP): the request is read on the GUI thread and becomes an ordinary quit, which ends in the
// forced quit like every other.
#include <QObject>

class QSocketNotifier;

class QuitSignalNotifier : public QObject {
    Q_OBJECT

public:
    explicit QuitSignalNotifier(QObject* parent = nullptr);

    bool installed() const { return notifier_ != nullptr; }

private:
    QSocketNotifier* notifier_ = nullptr;
};
