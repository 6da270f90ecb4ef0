#include "workbench/ActionTimers.h"

#include <QTimer>

void ActionTimers::singleShot(int ms, QObject* context, std::function<void()> fire)
{
    QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(fire));
}

void ActionTimers::repeat(int ms, QObject* context, std::function<bool()> tick)
{
    auto* timer = new QTimer(context);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(ms);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tick = std::move(tick)] {
        if (!tick()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}
