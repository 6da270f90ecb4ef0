// Many sessions at once over the test build of the core library, whose wired sessions play a
// synthetic phone: some stream while others stop and start again, a reader thread takes frames
// from the provider the whole time, and the controller goes away with sessions still live; the
// global mute of the sound settings reaches running sessions and those started later. Also run
// under ThreadSanitizer.
#include "ConfigFolder.h"
#include "ProjectionBench.h"

#include "platform/environment.h"
#include "shell/LocalConfigStore.h"
#include "support/TempDir.h"
#include "workbench/AudioSettingsController.h"

#include <QFile>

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

// The lines the scripted core wrote for one phone's sound ("created 0", "switched 1", ...).
QStringList audioEvents(const QString& logPath, const QString& udid)
{
    QFile file(logPath);
    QStringList events;
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(udid + QLatin1Char(' ')))
            events.append(line.mid(udid.size() + 1));
    return events;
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

    // Muted before they start, sessions are created without sound; unmuting switches the sound
    // of every running session on, muting again off; each switch once.
    void theGlobalMuteReachesRunningAndLaterSessions()
    {
        useWorkbenchApplicationNames();
        removeConfigFolder();
        TempDir folder;
        const QString audioLog = QString::fromStdString((folder / "audio.log").string());
        platform::env::set("TAVRIN_SCRIPTED_AUDIO_LOG", audioLog.toStdString());
        ProjectionBench bench(bridge.get());
        const QVariantList list = phones(2);
        bench.model.setDevices(list);
        LocalConfigStore store;
        AudioSettingsController audio(&store, nullptr);
        audio.bind(bench.controller.get());
        audio.muteAll(true);

        QStringList udids;
        for (const QVariant& phone : list)
            udids.append(phone.toMap().value(QStringLiteral("udid")).toString());
        for (int i = 0; i < 2; ++i)
            bench.controller->start(displayId(i));
        for (int i = 0; i < 2; ++i)
            QTRY_VERIFY2_WITH_TIMEOUT(bench.controller->streaming(displayId(i)), qPrintable(displayId(i) + " streams"), 20000);
        for (const QString& udid : udids)
            QCOMPARE(audioEvents(audioLog, udid), QStringList{QStringLiteral("created 0")});

        audio.muteAll(false);
        for (const QString& udid : udids)
            QTRY_COMPARE_WITH_TIMEOUT(audioEvents(audioLog, udid), (QStringList{QStringLiteral("created 0"), QStringLiteral("switched 1")}), 10000);
        audio.muteAll(true);
        for (const QString& udid : udids)
            QTRY_COMPARE_WITH_TIMEOUT(audioEvents(audioLog, udid).size(), 3, 10000);
        // The flag is what the worker compares against: the same value again switches nothing.
        audio.muteAll(true);
        runEventLoop(300);
        for (const QString& udid : udids)
            QCOMPARE(audioEvents(audioLog, udid).last(), QStringLiteral("switched 0"));
        QCOMPARE(audioEvents(audioLog, udids.first()).size(), 3);

        for (int i = 0; i < 2; ++i)
            bench.controller->stop(displayId(i));
        for (int i = 0; i < 2; ++i)
            QTRY_VERIFY2_WITH_TIMEOUT(!bench.controller->active(displayId(i)), qPrintable(displayId(i) + " ends"), 20000);
        platform::env::unset("TAVRIN_SCRIPTED_AUDIO_LOG");
    }

private:
    std::unique_ptr<MirrorCoreBridge> bridge;
};

QTEST_GUILESS_MAIN(ScriptedSessionsTest)
#include "ScriptedSessionsTest.moc"
