// Many sessions at once over the test build of the core library, whose wired sessions play a
// synthetic phone: some stream while others stop and start again, a reader thread takes frames
// from the provider the whole time, and the controller goes away with sessions still live. Also
// run under ThreadSanitizer.
#include "ProjectionBench.h"

#include "platform/environment.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace tavrin::test;

namespace {

constexpr int SteadySessions = 4;
constexpr int ChurningSessions = 4;

QString displayId(int index)
{
    return QStringLiteral("%1").arg(index + 1, 3, 10, QLatin1Char('0'));
}

QVariantList phones(int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(usbPhone(displayId(i), QStringLiteral("00008110-%1").arg(i + 1, 16, 16, QLatin1Char('0')).toUpper()));
    return list;
}

} // namespace

class ScriptedSessionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        platform::env::set("TAVRIN_RUNTIME_DIR", TAVRIN_SCRIPTED_CORE_DIR);
        bridge = std::make_unique<MirrorCoreBridge>();
        QVERIFY2(bridge->isLoaded(), qPrintable(bridge->loadError()));
    }

    void sessionsStreamWhileOthersStopAndStartAgain()
    {
        ProjectionBench bench(bridge.get());
        bench.model.setDevices(phones(SteadySessions + ChurningSessions));
        UsbProjectionController& controller = *bench.controller;
        for (int i = 0; i < SteadySessions; ++i)
            controller.start(displayId(i));

        std::atomic<bool> reading{true};
        std::atomic<int> framesRead{0};
        std::thread reader([&] {
            while (reading.load()) {
                for (int i = 0; i < SteadySessions + ChurningSessions; ++i) {
                    QSize size;
                    const QImage full = bench.provider.requestImage(displayId(i) + "?v=1", &size, QSize(-1, -1));
                    const QImage small = bench.provider.requestImage(displayId(i), nullptr, QSize(64, 64));
                    if (!full.isNull() && full.size() == size && !small.isNull())
                        framesRead.fetch_add(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });

        int restarts = 0;
        QElapsedTimer churn;
        churn.start();
        while (churn.elapsed() < 4000 || restarts < 2 * ChurningSessions) {
            for (int i = SteadySessions; i < SteadySessions + ChurningSessions; ++i) {
                const QString id = displayId(i);
                if (!controller.active(id)) {
                    controller.start(id);
                    ++restarts;
                } else if (controller.streaming(id) || (restarts + i) % 3 == 0) {
                    controller.stop(id); // also before its first frame, now and then
                }
            }
            QTest::qWait(40);
            QVERIFY2(churn.elapsed() < 60000, "waited a minute for the churning sessions to restart");
        }
        for (int i = 0; i < SteadySessions; ++i)
            QTRY_VERIFY2_WITH_TIMEOUT(controller.streaming(displayId(i)), qPrintable(displayId(i) + " streams"), 20000);
        const QVariantMap versions = controller.frameVersions();
        reading.store(false);
        reader.join();

        for (int i = 0; i < SteadySessions; ++i)
            QVERIFY2(versions.value(displayId(i)).toInt() > 10, qPrintable(displayId(i)));
        QVERIFY(framesRead.load() > 0);
        for (int i = 0; i < SteadySessions + ChurningSessions; ++i)
            controller.stop(displayId(i));
        for (int i = 0; i < SteadySessions + ChurningSessions; ++i)
            QTRY_VERIFY2_WITH_TIMEOUT(!controller.active(displayId(i)), qPrintable(displayId(i) + " ends"), 20000);
        QVERIFY(controller.frameVersions().isEmpty());
    }

    void theControllerGoesAwayWithLiveSessions()
    {
        ProjectionBench bench(bridge.get());
        bench.model.setDevices(phones(SteadySessions));
        for (int i = 0; i < SteadySessions; ++i)
            bench.controller->start(displayId(i));
        // Two stream, the others may still be starting: the destructor stops all of them.
        QTRY_VERIFY_WITH_TIMEOUT(bench.controller->streaming(displayId(0)) && bench.controller->streaming(displayId(1)),
                                 20000);
        bench.controller.reset();
        // The core still answers afterwards: nothing was left half-stopped.
        ProjectionBench again(bridge.get());
        again.controller->start(displayId(0));
        QTRY_VERIFY_WITH_TIMEOUT(again.controller->streaming(displayId(0)), 20000);
    }

private:
    std::unique_ptr<MirrorCoreBridge> bridge;
};

QTEST_GUILESS_MAIN(ScriptedSessionsTest)
#include "ScriptedSessionsTest.moc"
