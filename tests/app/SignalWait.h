#pragma once
// Waiting for signals emitted on other threads. QSignalSpy::wait only sees signals that arrive
// while it waits; a worker thread may emit before the wait starts.
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

namespace tavrin::test {

inline bool waitForCount(const QSignalSpy& spy, qsizetype count, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (spy.size() < count && !deadline.hasExpired())
        QTest::qWait(5);
    return spy.size() >= count;
}

} // namespace tavrin::test
