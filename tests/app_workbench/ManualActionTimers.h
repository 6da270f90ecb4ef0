#pragma once
// Timers on a clock of milliseconds that moves only when the test advances it: the timed input
// sequences run step by step, and what they send is stamped with this clock's time, so a hold of
// 60 ms reads as exactly 60 ms however busy the machine is.
#include "workbench/ActionTimers.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

namespace tavrin::test {

class ManualActionTimers final : public ActionTimers {
public:
    void singleShot(int ms, QObject* context, std::function<void()> fire) override;
    void repeat(int ms, QObject* context, std::function<bool()> tick) override;

    qint64 now() const { return now_; }
    // Moves the clock forward by `ms`, firing every timer that falls due on the way, in order.
    void advance(qint64 ms);
    // Timers still waiting (those whose context still exists).
    int pending() const;

private:
    struct Entry {
        qint64 due = 0;
        std::uint64_t order = 0;
        int interval = 0;
        QPointer<QObject> context;
        std::function<void()> fire;
        std::function<bool()> tick;
    };

    qint64 now_ = 0;
    std::uint64_t order_ = 0;
    std::vector<Entry> entries_;
};

} // namespace tavrin::test
