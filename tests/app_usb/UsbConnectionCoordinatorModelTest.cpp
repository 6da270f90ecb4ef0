// The connection workflow in a random world of three phones: operators retry, stop and switch
// control, phones come and go, re-enumerate and change connection, installers, recoveries,
// sessions and control handshakes end in random ways, each a few seconds after it began. After
// every step the workflow's limits must hold; once the world is quiet, every phone must leave
// the waiting phases within the longest chain of the workflow's limits. The seed is printed;
// TAVRIN_WORKFLOW_SEED repeats a run.
#include "WorkflowDoubles.h"

#include <QTest>

#include <map>
#include <random>

using namespace tavrin::test;
using Failure = WorkflowProjection::Failure;

namespace {

struct Phone {
    QString id;
    QString udid;
    QString osVersion;
    quint64 epoch = 1;
    bool listed = true;
    QString presence = QStringLiteral("Present");
};

const QStringList waitingPhases = {QStringLiteral("Checking"),  QStringLiteral("Installing"),   QStringLiteral("Queued"),
                                   QStringLiteral("WaitingDevice"), QStringLiteral("ReDetecting"), QStringLiteral("Recovering"),
                                   QStringLiteral("Casting"),   QStringLiteral("Controlling")};

const QStringList installerStages = {QStringLiteral("Result"),       QStringLiteral("Replug"),  QStringLiteral("Restart"),
                                     QStringLiteral("StoreAction"),  QStringLiteral("Disconnected"), QStringLiteral("Busy"),
                                     QStringLiteral("UnexpectedExit"), QStringLiteral("DriverFailed"), QStringLiteral("Cancelled")};

const QStringList setupCodes = {QString(),
                                QStringLiteral("trust_confirmation_pending"),
                                QStringLiteral("trust_denied"),
                                QStringLiteral("apple_device_not_trusted"),
                                QStringLiteral("developer_mode_required"),
                                QStringLiteral("apple_device_locked"),
                                QStringLiteral("touch_surface_unavailable"),
                                QStringLiteral("apple_connection_lost"),
                                QStringLiteral("wda_missing"),
                                QStringLiteral("pair_record_rejected")};

// The longest chain of limits a quiet world can put a phone through: three installer runs with
// their settling, three rounds of three starts with their spacing and the automatic retries'
// 30 s, a re-enumeration's 30 s, and every outcome's few seconds.
constexpr int quietSeconds = 600;

class World {
public:
    explicit World(unsigned seed) : random(seed)
    {
        phones = {{QStringLiteral("001"), QStringLiteral("00008110-001A2C3E0E81801E"), QStringLiteral("17.4")},
                  {QStringLiteral("002"), QStringLiteral("00008030-000B3D1C2A40802E"), QStringLiteral("16.7")},
                  {QStringLiteral("003"), QStringLiteral("00008101-0009223E3C81001E"), QString()}};
        bench.drivers.known = false;
        later(2000, [this] { bench.drivers.known = true; bench.drivers.changed(); });
        bench.preflight.verdicts[phones[2].id] = {false, true, QStringLiteral("需要准备驱动。")};
        wireOutcomes();
        publish();
    }

    // One random step of the operator or the world, then a quarter second.
    void step()
    {
        switch (pick(12)) {
        case 0: bench.coordinator->retry(anyPhone().id); break;
        case 1: bench.coordinator->stop(anyPhone().id); break;
        case 2: bench.coordinator->setControlEnabled(pick(2) == 0); break;
        case 3: unplugOrReplug(anyPhone()); break;
        case 4: reenumerate(anyPhone()); break;
        case 5: flipPreflight(anyPhone()); break;
        case 6: endSessionAtRandom(anyPhone()); break;
        case 7: changeControlState(anyPhone()); break;
        default: break; // most quarters of a second nothing happens
        }
        pass(250);
    }

    // Time goes on; what the world started ends.
    void pass(int ms)
    {
        elapsedMs += ms;
        bench.clock.advance(std::chrono::milliseconds(ms));
        while (!events.empty() && events.begin()->first <= elapsedMs) {
            auto event = std::move(events.begin()->second);
            events.erase(events.begin());
            event();
        }
        if (elapsedMs - lastTickMs >= 1000) {
            lastTickMs = elapsedMs;
            bench.coordinator->tick();
        }
        bench.settle();
    }

    // Empty when every limit holds.
    QString broken()
    {
        if (bench.settle(4) != 0)
            return QStringLiteral("the tick keeps asking for itself");
        if (bench.installer.overlaps != 0)
            return QStringLiteral("an installer run started while another ran");
        const auto& flows = bench.coordinator->flowTable();
        const QList<QString>& queue = bench.coordinator->queuedInstalls();
        for (auto it = flows.cbegin(); it != flows.cend(); ++it) {
            const auto& flow = it.value();
            const QString who = QStringLiteral(" (") + flow.id + QStringLiteral(" ") + flow.phase + QStringLiteral(")");
            if (flow.installQueued && !queue.contains(it.key()) && bench.coordinator->installingFlow() != it.key())
                return QStringLiteral("installQueued outlives the queue") + who;
            if (flow.startAttempts > 3 || flow.autoRetries > 2 || flow.controlAttempts > 3 || flow.installAttempts > 3)
                return QStringLiteral("a limit was passed: starts %1 retries %2 control %3 installs %4")
                           .arg(flow.startAttempts).arg(flow.autoRetries).arg(flow.controlAttempts).arg(flow.installAttempts) + who;
        }
        return {};
    }

    // After a quiet spell: the listed phones that still wait.
    QString stillWaiting() const
    {
        QStringList waiting;
        for (const Phone& phone : phones) {
            if (!phone.listed)
                continue;
            const QString phase = bench.phase(phone.id);
            if (waitingPhases.contains(phase))
                waiting << phone.id + QLatin1Char('=') + phase + QLatin1Char(':') + bench.message(phone.id);
        }
        return waiting.join(QStringLiteral("; "));
    }

    // Phones the quiet world brings back: all listed, all present.
    void quieten()
    {
        for (Phone& phone : phones) {
            phone.listed = true;
            phone.presence = QStringLiteral("Present");
        }
        publish();
    }

    WorkflowBench bench;

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    Phone& anyPhone() { return phones[static_cast<std::size_t>(pick(static_cast<int>(phones.size())))]; }
    Phone* phoneOf(const QString& idOrSerial)
    {
        for (Phone& phone : phones)
            if (phone.id == idOrSerial || phone.udid == idOrSerial)
                return &phone;
        return nullptr;
    }

    void later(int ms, std::function<void()> event) { events.emplace(elapsedMs + ms, std::move(event)); }

    void publish()
    {
        QVariantList list;
        for (const Phone& phone : phones) {
            if (!phone.listed)
                continue;
            QVariantMap record = wiredPhone(phone.id, phone.udid, phone.epoch, phone.osVersion);
            record.insert(QStringLiteral("presence"), phone.presence);
            list.append(record);
        }
        bench.setPhones(list);
    }

    void wireOutcomes()
    {
        bench.installer.onStart = [this](const QString& serial) {
            later(between(500, 5000), [this, serial] {
                bench.installer.running = false;
                const QString stage = installerStages[pick(static_cast<int>(installerStages.size()))];
                if (stage == QLatin1String("Result") && pick(2) == 0)
                    if (Phone* phone = phoneOf(serial))
                        bench.preflight.verdicts[phone->id] = {true, false, QString()};
                bench.coordinator->installerFinished(serial, stage, stage == QLatin1String("UnexpectedExit")
                                                                         ? QStringLiteral("驱动准备进程异常结束，代码 1，最后阶段：Usb。")
                                                                         : QString());
            });
        };
        bench.recovery.onRestart = [this](const QString& serial) {
            if (pick(5) == 0) {
                // The switch tool cannot be launched: the failure comes from inside the start.
                bench.recovery.busy = false;
                bench.coordinator->recoveryFinished(serial, QStringLiteral("Failed"), QStringLiteral("缺少 USB 端口重连辅助程序。"));
                return;
            }
            later(between(500, 3000), [this, serial] {
                bench.recovery.busy = false;
                const bool accepted = pick(2) == 0;
                if (accepted)
                    if (Phone* phone = phoneOf(serial))
                        reenumerate(*phone);
                bench.coordinator->recoveryFinished(serial, accepted ? QStringLiteral("Accepted") : QStringLiteral("Failed"),
                                                    QStringLiteral("USB 端口自动重连失败（代码 45）。"));
            });
        };
        bench.projection.onStart = [this](const QString& id) {
            later(between(200, 5000), [this, id] {
                if (!bench.projection.active(id) || bench.projection.sessions.value(id).stopRequested)
                    return;
                switch (pick(6)) {
                case 5: break; // no picture ever comes; only a stop ends the session
                case 0: bench.projection.end(id, Failure::CreateFailed, QStringLiteral("创建投屏会话失败。")); break;
                case 1: bench.projection.end(id, pick(2) ? Failure::HandshakeTimeout : Failure::FirstFrameTimeout, QString()); break;
                case 2: bench.projection.end(id, Failure::NativeFailure, QStringLiteral("投屏中断。")); break;
                default: bench.projection.stream(id); break;
                }
            });
        };
        bench.projection.onStop = [this](const QString& id) {
            later(between(0, 2000), [this, id] {
                if (bench.projection.active(id))
                    bench.projection.end(id, Failure::None, QStringLiteral("投屏已停止。"));
            });
        };
        bench.control.onHandshake = [this](const QString& id, bool connect) {
            later(between(200, 3000), [this, id, connect] {
                bench.control.set(id, QStringLiteral("setupCode"), setupCodes[pick(static_cast<int>(setupCodes.size()))]);
                bench.control.set(id, QStringLiteral("developerModeState"),
                                  pick(4) == 0 ? QStringLiteral("disabled") : QStringLiteral("enabled"));
                bench.control.set(id, QStringLiteral("setupObservedDuringProjection"), pick(2) == 0);
                bench.control.endHandshake(id, connect && pick(2) == 0, QStringLiteral("控制连接失败。"));
            });
        };
        bench.control.onStopFor = [this](const QString& id) {
            later(between(0, 2000), [this, id] {
                bench.control.set(id, QStringLiteral("active"), false);
                bench.control.set(id, QStringLiteral("ready"), false);
                bench.control.changed();
            });
        };
    }

    void unplugOrReplug(Phone& phone)
    {
        if (phone.listed) {
            phone.listed = false;
        } else {
            phone.listed = true;
            if (pick(2) == 0)
                ++phone.epoch;
        }
        publish();
    }

    void reenumerate(Phone& phone)
    {
        phone.presence = pick(2) ? QStringLiteral("Reenumerating") : QStringLiteral("Unknown");
        publish();
        later(between(500, 8000), [this, &phone] {
            phone.presence = QStringLiteral("Present");
            publish();
        });
    }

    void flipPreflight(Phone& phone)
    {
        PreflightDouble::Verdict& verdict = bench.preflight.verdicts[phone.id];
        switch (pick(4)) {
        case 0: verdict = {true, false, QString()}; break;
        case 1: verdict = {false, true, QStringLiteral("需要准备驱动。")}; break;
        case 2: verdict = {false, false, QStringLiteral("请在手机上信任此电脑。")}; break;
        default:
            // A probe under way answers a little later.
            verdict = {false, false, QStringLiteral("正在检测 libusb 设备…")};
            later(between(200, 3000), [this, &phone] {
                bench.preflight.verdicts[phone.id] = {pick(2) == 0, false, QStringLiteral("libusb 无法打开设备。")};
                bench.preflight.changed();
            });
            break;
        }
        bench.preflight.changed();
    }

    void endSessionAtRandom(Phone& phone)
    {
        if (bench.projection.active(phone.id))
            bench.projection.end(phone.id, Failure::NativeFailure, QStringLiteral("投屏中断。"));
    }

    void changeControlState(Phone& phone)
    {
        if (bench.control.stateFor(phone.id).value(QStringLiteral("busy")).toBool())
            return;
        bench.control.set(phone.id, QStringLiteral("setupCode"), setupCodes[pick(static_cast<int>(setupCodes.size()))]);
        bench.control.set(phone.id, QStringLiteral("iosUnsupported"), pick(3) == 0);
        bench.control.changed();
    }

    std::mt19937 random;
    std::vector<Phone> phones;
    std::multimap<qint64, std::function<void()>> events;
    qint64 elapsedMs = 0;
    qint64 lastTickMs = 0;
};

unsigned seedOfRun()
{
    const QByteArray given = qgetenv("TAVRIN_WORKFLOW_SEED");
    if (!given.isEmpty())
        return given.toUInt();
    return std::random_device{}();
}

} // namespace

class UsbConnectionCoordinatorModelTest : public QObject {
    Q_OBJECT

private slots:
    void randomWorldKeepsEveryLimit()
    {
        const unsigned seed = seedOfRun();
        qInfo("workflow model seed=%u (TAVRIN_WORKFLOW_SEED=%u repeats this run)", seed, seed);
        World world(seed);
        for (int round = 0; round < 10; ++round) {
            for (int step = 0; step < 2000; ++step) {
                world.step();
                const QString fault = world.broken();
                QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("seed %1 round %2 step %3: %4").arg(seed).arg(round).arg(step).arg(fault)));
            }
            world.quieten();
            for (int quarter = 0; quarter < quietSeconds * 4; ++quarter) {
                world.pass(250);
                const QString fault = world.broken();
                QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("seed %1 round %2 quiet: %3").arg(seed).arg(round).arg(fault)));
            }
            const QString waiting = world.stillWaiting();
            QVERIFY2(waiting.isEmpty(), qPrintable(QStringLiteral("seed %1 round %2: still waiting after %3 s of quiet: %4")
                                                       .arg(seed).arg(round).arg(quietSeconds).arg(waiting)));
        }
    }
};

QTEST_GUILESS_MAIN(UsbConnectionCoordinatorModelTest)
#include "UsbConnectionCoordinatorModelTest.moc"
