/*
 * Exercises the quit sequence as a small state machine. Steps are queued with an action and a
 * completion check; requestQuit() runs the first action, and advance() polls the current check,
 * then starts the next step or finishes. Most tests move a ManualClock and call advance()
 * themselves, which makes the elapsed times exact, while one relies on the real timer. Progress is
 * read from the diagnostic texts, the status and the finished signal.
 */
#include "shell/AppShutdownController.h"

#include "support/ManualClock.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A QSignalSpy is a list of argument lists, one per emission. This takes the first argument of
// each in order, so the spied signal must have at least one.
QStringList messages(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& arguments : spy)
        texts.append(arguments.at(0).toString());
    return texts;
}

} // namespace

class AppShutdownControllerTest : public QObject {
    Q_OBJECT

private slots:
    void requestQuitWithoutStepsCompletesAtOnce()
    {
        tavrin::test::ManualClock clock;
        AppShutdownController shutdown(nullptr, clock);
        QSignalSpy diagnostics(&shutdown, &AppShutdownController::diagnostic);
        QSignalSpy changed(&shutdown, &AppShutdownController::changed);
        QSignalSpy finished(&shutdown, &AppShutdownController::finished);
        QVERIFY(!shutdown.shuttingDown());
        QVERIFY(shutdown.status().isEmpty());
        // With no steps queued, finished is emitted inside this call, and the elapsed time is 0
        // because the clock has not moved.
        shutdown.requestQuit();
        QCOMPARE(messages(diagnostics),
                 (QStringList{QStringLiteral("event=shutdown_begin"), QStringLiteral("event=shutdown_complete elapsed_ms=0")}));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(finished.count(), 1);
        QVERIFY(shutdown.shuttingDown());
        QCOMPARE(shutdown.status(), QStringLiteral("清理完成"));

        // Asking again or ticking after completion must have no effect, so finished stays at one
        // emission.
        shutdown.requestQuit();
        shutdown.advance();
        QCOMPARE(diagnostics.count(), 2);
        QCOMPARE(finished.count(), 1);
    }

    void stepsAddedAfterTheStartAreIgnored()
    {
        tavrin::test::ManualClock clock;
        AppShutdownController shutdown(nullptr, clock);
        int actions = 0;
        shutdown.requestQuit();
        // The sequence has already begun and ended here, so the action must not run and the status
        // must stay at its final text.
        shutdown.addStep(QStringLiteral("late"), [&actions] { ++actions; }, [] { return true; });
        shutdown.advance();
        QCOMPARE(actions, 0);
        QCOMPARE(shutdown.status(), QStringLiteral("清理完成"));
    }

    void stepsRunInOrderAndFinishOnTheNextTick()
    {
        tavrin::test::ManualClock clock;
        AppShutdownController shutdown(nullptr, clock);
        QStringList order;
        shutdown.addStep(QStringLiteral("停止投屏"), [&order] { order.append(QStringLiteral("stop")); }, [] { return true; });
        shutdown.addStep(QStringLiteral("释放核心"), [&order] { order.append(QStringLiteral("release")); }, [] { return true; });
        QSignalSpy diagnostics(&shutdown, &AppShutdownController::diagnostic);
        QSignalSpy finished(&shutdown, &AppShutdownController::finished);
        shutdown.requestQuit();
        // The first action runs inside requestQuit(), but its check waits for the next tick even
        // though it would return true at once.
        QCOMPARE(order, QStringList{QStringLiteral("stop")});
        QCOMPARE(shutdown.status(), QStringLiteral("停止投屏"));
        clock.advance(100ms);
        // One tick both finishes the first step and starts the second. Step times count from the
        // step's own start, so the two report 100 ms each while the total comes to 200.
        shutdown.advance();
        QCOMPARE(order, (QStringList{QStringLiteral("stop"), QStringLiteral("release")}));
        clock.advance(100ms);
        shutdown.advance();
        QCOMPARE(messages(diagnostics),
                 (QStringList{QStringLiteral("event=shutdown_begin"), QStringLiteral("event=shutdown_step_begin step=停止投屏"),
                              QStringLiteral("event=shutdown_step_finished step=停止投屏 elapsed_ms=100"),
                              QStringLiteral("event=shutdown_step_begin step=释放核心"),
                              QStringLiteral("event=shutdown_step_finished step=释放核心 elapsed_ms=100"),
                              QStringLiteral("event=shutdown_complete elapsed_ms=200")}));
        QCOMPARE(finished.count(), 1);
    }

    void realTimerFinishesAStepOnItsFirstTick()
    {
        AppShutdownController shutdown;
        shutdown.addStep(QStringLiteral("quick"), [] {}, [] { return true; });
        QSignalSpy finished(&shutdown, &AppShutdownController::finished);
        shutdown.requestQuit();
        // Even a step that is done immediately needs a timer tick, so nothing has finished until
        // wait() runs the event loop.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(1000));
    }

    void stuckStepReportsEveryFiveSeconds()
    {
        tavrin::test::ManualClock clock;
        AppShutdownController shutdown(nullptr, clock);
        bool done = false;
        // The flag is captured by reference, so the test can release the step later.
        shutdown.addStep(QStringLiteral("等待会话"), [] {}, [&done] { return done; });
        QSignalSpy diagnostics(&shutdown, &AppShutdownController::diagnostic);
        shutdown.requestQuit();
        // 120 ticks of 100 ms make 12 seconds. Reports are due at 5000 and 10000 ms, the next not
        // before 15000, so exactly two appear.
        for (int tick = 1; tick <= 120; ++tick) {
            clock.advance(100ms);
            shutdown.advance();
        }
        QStringList waits = messages(diagnostics).filter(QStringLiteral("shutdown_wait"));
        QCOMPARE(waits, (QStringList{QStringLiteral("event=shutdown_wait step=等待会话 step_ms=5000 total_ms=5000"),
                                     QStringLiteral("event=shutdown_wait step=等待会话 step_ms=10000 total_ms=10000")}));
        // The check passes on the following tick, at 12000 + 100 = 12100 ms.
        done = true;
        clock.advance(100ms);
        shutdown.advance();
        QCOMPARE(messages(diagnostics).last(), QStringLiteral("event=shutdown_complete elapsed_ms=12100"));
    }
};

QTEST_GUILESS_MAIN(AppShutdownControllerTest)
#include "AppShutdownControllerTest.moc"
