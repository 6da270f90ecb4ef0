#include "ManualActionTimers.h"

#include <algorithm>

namespace tavrin::test {

void ManualActionTimers::singleShot(int ms, QObject* context, std::function<void()> fire)
{
    entries_.push_back({now_ + ms, order_++, 0, context, std::move(fire), {}});
}

void ManualActionTimers::repeat(int ms, QObject* context, std::function<bool()> tick)
{
    entries_.push_back({now_ + ms, order_++, ms, context, {}, std::move(tick)});
}

int ManualActionTimers::pending() const
{
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.context.isNull(); }));
}

void ManualActionTimers::advance(qint64 ms)
{
    const qint64 end = now_ + ms;
    for (;;) {
        std::erase_if(entries_, [](const Entry& e) { return e.context.isNull(); });
        const auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == entries_.end() || next->due > end)
            break;
        Entry entry = std::move(*next);
        entries_.erase(next);
        now_ = entry.due;
        if (entry.fire) {
            entry.fire();
        } else if (entry.tick()) {
            entry.due += entry.interval;
            entry.order = order_++;
            entries_.push_back(std::move(entry));
        }
    }
    now_ = end;
}

} // namespace tavrin::test
