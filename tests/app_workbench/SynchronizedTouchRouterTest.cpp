// The touch router alone, over recording callbacks: its edge cases as one table of scripts, and
// a randomised run of four phones with readiness, identity and selection changes and sends that
// re-enter the router, checked after every step.
#include "workbench/SynchronizedTouchRouter.h"

#include <QHash>
#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace {

// Four phones "A".."D", each ready with the identity "I" + its id unless a script says otherwise.
struct Phones {
    QHash<QString, bool> ready{{"A", true}, {"B", true}, {"C", true}, {"D", true}};
    QHash<QString, QString> identity{{"A", "IA"}, {"B", "IB"}, {"C", "IC"}, {"D", "ID"}};
    QStringList sent;
    std::function<void(const QString&, const QString&)> onSend;

    std::unique_ptr<SynchronizedTouchRouter> router()
    {
        return std::make_unique<SynchronizedTouchRouter>(
            [this](const QString& id) { return ready.value(id, false); },
            [this](const QString& id) { return identity.value(id); },
            [this](const QString& id, const QString& action, double x, double y) {
                sent << QStringLiteral("%1 %2 %3 %4").arg(id, action).arg(x).arg(y);
                if (onSend)
                    onSend(id, action);
            });
    }
};

double number(const QString& text)
{
    if (text == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    return text.toDouble();
}

// One step of a script: "A down 0.5 0.5" (an action "-" is the empty text), "cancel",
// "reconcile", "enable", "disable", "select B,C", "unready B", "ready B", "identity B IX"
// ("identity B -" empties it).
void run(SynchronizedTouchRouter& router, Phones& phones, const QString& step)
{
    const QStringList words = step.split(QLatin1Char(' '));
    const QString verb = words.value(0);
    if (verb == QLatin1String("cancel"))
        router.cancel();
    else if (verb == QLatin1String("reconcile"))
        router.reconcile();
    else if (verb == QLatin1String("enable") || verb == QLatin1String("disable"))
        router.enabled = verb == QLatin1String("enable");
    else if (verb == QLatin1String("select"))
        router.selectedIds = words.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    else if (verb == QLatin1String("unready") || verb == QLatin1String("ready"))
        phones.ready[words.value(1)] = verb == QLatin1String("ready");
    else if (verb == QLatin1String("identity"))
        phones.identity[words.value(1)] = words.value(2) == QLatin1String("-") ? QString() : words.value(2);
    else
        router.touch(verb, words.value(1) == QLatin1String("-") ? QString() : words.value(1), number(words.value(2)), number(words.value(3)));
}

} // namespace

class SynchronizedTouchRouterTest : public QObject {
    Q_OBJECT

private slots:
    void scripts_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("sends");
        QTest::addColumn<QString>("openSource");

        QTest::newRow("actions other than the three, by case or empty, are ignored")
            << QStringList{"A Down 0.5 0.5", "A DOWN 0.5 0.5", "A - 0.5 0.5", "A tap 0.5 0.5", "A down 0.5 0.5",
                           "A Move 0.6 0.6", "A UP 0.6 0.6", "A - 0.6 0.6"}
            << QStringList{"A down 0.5 0.5"} << "A";
        QTest::newRow("edges accepted, points beyond them rejected; up ends at the last good point")
            << QStringList{"A down 1 0", "A move 1.0000001 0.5", "A move 0.5 -0.1", "A move nan 0.5", "A move 0.5 inf",
                           "A move 0.25 1", "A up nan 0.5"}
            << QStringList{"A down 1 0", "A move 0.25 1", "A up 0.25 1"} << "";
        QTest::newRow("a down with a bad point opens nothing")
            << QStringList{"A down 1.0000001 0.5", "A down 0.5 -inf", "A down nan nan", "A move 0.5 0.5", "A up 0.5 0.5"}
            << QStringList{} << "";
        QTest::newRow("a bad down of the open gesture's phone leaves it open")
            << QStringList{"A down 0.1 0.1", "A down 2 0.1", "A move 0.2 0.2"}
            << QStringList{"A down 0.1 0.1", "A move 0.2 0.2"} << "A";
        QTest::newRow("another phone's down while a gesture is open reaches nobody")
            << QStringList{"A down 0.1 0.1", "B down 0.2 0.2", "B move 0.3 0.3", "B up 0.3 0.3", "A move 0.4 0.4"}
            << QStringList{"A down 0.1 0.1", "A move 0.4 0.4"} << "A";
        QTest::newRow("a second down of the same phone ends its gesture at the last point first")
            << QStringList{"enable", "select B", "A down 0.1 0.1", "A move 0.2 0.2", "A down 0.3 0.3"}
            << QStringList{"A down 0.1 0.1", "B down 0.1 0.1", "A move 0.2 0.2", "B move 0.2 0.2", "A up 0.2 0.2",
                           "B up 0.2 0.2", "A down 0.3 0.3", "B down 0.3 0.3"}
            << "A";
        QTest::newRow("synchronization off: the source alone")
            << QStringList{"select B,C,D", "A down 0.5 0.5", "A up 0.5 0.5"}
            << QStringList{"A down 0.5 0.5", "A up 0.5 0.5"} << "";
        QTest::newRow("on, source outside the selection: source first, then the selection in order")
            << QStringList{"enable", "select D,B,C", "A down 0.5 0.5"}
            << QStringList{"A down 0.5 0.5", "D down 0.5 0.5", "B down 0.5 0.5", "C down 0.5 0.5"} << "A";
        QTest::newRow("on, source inside the selection: targets B, C, D")
            << QStringList{"enable", "select B,C,D", "B down 0.5 0.5"}
            << QStringList{"B down 0.5 0.5", "C down 0.5 0.5", "D down 0.5 0.5"} << "B";
        QTest::newRow("on: unready or unknown phones are left out")
            << QStringList{"enable", "select B,C,D", "unready C", "identity D -", "A down 0.5 0.5"}
            << QStringList{"A down 0.5 0.5", "B down 0.5 0.5"} << "A";
        QTest::newRow("the same phone listed twice gets the gesture once")
            << QStringList{"enable", "identity C IB", "select C,B,D", "A down 0.5 0.5"}
            << QStringList{"A down 0.5 0.5", "C down 0.5 0.5", "D down 0.5 0.5"} << "A";
        QTest::newRow("the source wins over a selected id of the same phone")
            << QStringList{"enable", "identity B IA", "select B,C", "A down 0.5 0.5"}
            << QStringList{"A down 0.5 0.5", "C down 0.5 0.5"} << "A";
        QTest::newRow("a target that stops being ready is dropped without an up")
            << QStringList{"enable", "select B,C", "A down 0.1 0.1", "unready B", "A move 0.2 0.2", "ready B",
                           "A up 0.3 0.3"}
            << QStringList{"A down 0.1 0.1", "B down 0.1 0.1", "C down 0.1 0.1", "A move 0.2 0.2", "C move 0.2 0.2",
                           "A up 0.3 0.3", "C up 0.3 0.3"}
            << "";
        QTest::newRow("a target that becomes another phone is dropped without an up")
            << QStringList{"enable", "select B,C", "A down 0.1 0.1", "identity C IX", "A up 0.3 0.3"}
            << QStringList{"A down 0.1 0.1", "B down 0.1 0.1", "C down 0.1 0.1", "A up 0.3 0.3", "B up 0.3 0.3"} << "";
        QTest::newRow("the source stops being ready: the move is not sent, the others get up at the last point")
            << QStringList{"enable", "select B,C", "A down 0.1 0.1", "A move 0.2 0.2", "unready A", "A move 0.9 0.9",
                           "A up 0.9 0.9"}
            << QStringList{"A down 0.1 0.1", "B down 0.1 0.1", "C down 0.1 0.1", "A move 0.2 0.2", "B move 0.2 0.2",
                           "C move 0.2 0.2", "B up 0.2 0.2", "C up 0.2 0.2"}
            << "";
        QTest::newRow("reconcile ends the gesture of a source that became another phone")
            << QStringList{"enable", "select B", "A down 0.1 0.1", "identity A IZ", "reconcile"}
            << QStringList{"A down 0.1 0.1", "B down 0.1 0.1", "B up 0.1 0.1"} << "";
        QTest::newRow("cancel twice: the second sends nothing")
            << QStringList{"A down 0.1 0.1", "cancel", "cancel", "A move 0.2 0.2"}
            << QStringList{"A down 0.1 0.1", "A up 0.1 0.1"} << "";
        QTest::newRow("an unready or unknown source opens nothing")
            << QStringList{"unready A", "A down 0.1 0.1", "identity B -", "B down 0.1 0.1", "A up 0.1 0.1"}
            << QStringList{} << "";
        QTest::newRow("switch and selection changes reach only the next down")
            << QStringList{"A down 0.1 0.1", "enable", "select B", "A move 0.2 0.2", "A up 0.2 0.2", "A down 0.3 0.3"}
            << QStringList{"A down 0.1 0.1", "A move 0.2 0.2", "A up 0.2 0.2", "A down 0.3 0.3", "B down 0.3 0.3"} << "A";
    }

    void scripts()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, sends);
        QFETCH(QString, openSource);
        Phones phones;
        auto router = phones.router();
        for (const QString& step : steps)
            run(*router, phones, step);
        QCOMPARE(phones.sent, sends);
        QCOMPARE(router->sourceId, openSource);
        QCOMPARE(router->targets.isEmpty(), openSource.isEmpty());
    }

    void destructionEndsTheOpenGesture()
    {
        Phones phones;
        auto router = phones.router();
        router->enabled = true;
        router->selectedIds = {"B"};
        router->touch("A", "down", 0.1, 0.1);
        router->touch("A", "move", 0.4, 0.6);
        router.reset();
        QCOMPARE(phones.sent.mid(4), (QStringList{"A up 0.4 0.6", "B up 0.4 0.6"}));
    }

    void aSendThatCancelsStopsTheWalk()
    {
        // The send of B's down ends the gesture: C, not pressed yet, gets nothing; A and B get up.
        Phones phones;
        auto router = phones.router();
        router->enabled = true;
        router->selectedIds = {"B", "C"};
        phones.onSend = [&](const QString& id, const QString& action) {
            if (id == QLatin1String("B") && action == QLatin1String("down"))
                router->cancel();
        };
        router->touch("A", "down", 0.5, 0.5);
        QCOMPARE(phones.sent, (QStringList{"A down 0.5 0.5", "B down 0.5 0.5", "A up 0.5 0.5", "B up 0.5 0.5"}));
        QVERIFY(router->sourceId.isEmpty());
        QVERIFY(router->targets.isEmpty());
    }

    void aDownInsideTheEndingUpsWaitsForThem()
    {
        // While the old gesture's ups go out, a re-entering down must not reach B before B's up.
        Phones phones;
        auto router = phones.router();
        router->enabled = true;
        router->selectedIds = {"B"};
        router->touch("A", "down", 0.1, 0.1);
        phones.onSend = [&](const QString& id, const QString& action) {
            if (id == QLatin1String("A") && action == QLatin1String("up"))
                router->touch("C", "down", 0.7, 0.7);
        };
        router->touch("A", "up", 0.2, 0.2);
        QCOMPARE(phones.sent, (QStringList{"A down 0.1 0.1", "B down 0.1 0.1", "A up 0.2 0.2", "B up 0.2 0.2"}));
        QVERIFY(router->sourceId.isEmpty());
    }

    void randomisedRuns_data()
    {
        QTest::addColumn<unsigned>("seed");
        for (unsigned seed : {1u, 7u, 42u, 2024u, 31337u, 90210u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void randomisedRuns()
    {
        QFETCH(unsigned, seed);
        std::mt19937 random(seed);
        const QStringList ids{"A", "B", "C", "D"};
        const QStringList identities{"P1", "P2", "P3", "P4", "P5", QString()};
        const auto pick = [&](const QStringList& from) { return from[static_cast<int>(random() % from.size())]; };
        const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
        const auto point = [&] {
            switch (random() % 8) {
            case 0: return std::numeric_limits<double>::quiet_NaN();
            case 1: return 1.0000001;
            case 2: return -0.25;
            case 3: return 1.0;
            default: return static_cast<double>(random() % 1001) / 1000.0;
            }
        };

        Phones phones;
        // What each phone has been sent: the identity its open gesture was pressed with.
        QHash<QString, QString> openOn;
        QString failure;
        int depth = 0;
        // The latest steps, to read a failure by.
        QStringList trace;
        const auto note = [&](const QString& line) {
            trace.append(QString(depth, QLatin1Char('>')) + line);
            if (trace.size() > 24)
                trace.removeFirst();
        };
        const auto fail = [&](const QString& what) {
            if (failure.isEmpty())
                failure = what + QStringLiteral("; latest steps: ") + trace.join(QStringLiteral(" | "));
        };
        std::unique_ptr<SynchronizedTouchRouter> router;
        std::function<void()> changeSomething;

        router = std::make_unique<SynchronizedTouchRouter>(
            [&](const QString& id) { return phones.ready.value(id, false); },
            [&](const QString& id) { return phones.identity.value(id); },
            [&](const QString& id, const QString& action, double, double) {
                note(QStringLiteral("sent %1 %2").arg(id, action));
                const QString identity = phones.identity.value(id);
                if (!phones.ready.value(id) || identity.isEmpty())
                    fail(QStringLiteral("%1 sent to %2, which cannot take input").arg(action, id));
                if (action == QLatin1String("down")) {
                    if (openOn.contains(id))
                        fail(QStringLiteral("a second down to %1 before its up").arg(id));
                    openOn.insert(id, identity);
                } else if (openOn.value(id) != identity || !openOn.contains(id)) {
                    fail(QStringLiteral("%1 to %2 outside a gesture pressed on that phone").arg(action, id));
                } else if (action == QLatin1String("up")) {
                    openOn.remove(id);
                }
                if (depth < 2 && chance(15)) {
                    ++depth;
                    changeSomething();
                    --depth;
                }
            });

        const auto forgetPhone = [&](const QString& id) { openOn.remove(id); };
        changeSomething = [&] {
            switch (random() % 8) {
            case 0:
                note(QStringLiteral("cancel"));
                router->cancel();
                break;
            case 1:
            case 2: {
                // Readiness changes: the phone's bridge came or went; the controller reconciles.
                const QString id = pick(ids);
                phones.ready[id] = !phones.ready[id];
                note(QStringLiteral("%1 ready=%2").arg(id).arg(phones.ready[id]));
                if (!phones.ready[id])
                    forgetPhone(id);
                router->reconcile();
                break;
            }
            case 3: {
                const QString id = pick(ids);
                const QString identity = pick(identities);
                note(QStringLiteral("%1 identity=%2").arg(id, identity));
                if (identity != phones.identity[id])
                    forgetPhone(id);
                phones.identity[id] = identity;
                router->reconcile();
                break;
            }
            case 4: {
                // A selection change ends the gesture when the list differs, as the controller does.
                QStringList selection;
                for (const QString& id : ids)
                    if (chance(50))
                        selection.append(id);
                std::shuffle(selection.begin(), selection.end(), random);
                note(QStringLiteral("select %1").arg(selection.join(QLatin1Char(','))));
                if (selection != router->selectedIds) {
                    router->cancel();
                    router->selectedIds = selection;
                }
                break;
            }
            case 5:
                note(QStringLiteral("toggle sync"));
                router->cancel();
                router->enabled = !router->enabled;
                break;
            default: {
                const QString id = pick(ids);
                const double x = point();
                const double y = point();
                note(QStringLiteral("%1 down %2 %3").arg(id).arg(x).arg(y));
                router->touch(id, QStringLiteral("down"), x, y);
                break;
            }
            }
        };

        const QStringList actions{"down", "move", "move", "move", "up", "Down", ""};
        for (int step = 0; step < 5000 && failure.isEmpty(); ++step) {
            if (chance(70)) {
                const QString id = chance(80) && !router->sourceId.isEmpty() ? router->sourceId : pick(ids);
                const QString action = pick(actions);
                const double x = point();
                const double y = point();
                note(QStringLiteral("%1 %2 %3 %4").arg(id, action).arg(x).arg(y));
                router->touch(id, action, x, y);
            } else
                changeSomething();

            if (router->sourceId.isEmpty() != router->targets.isEmpty())
                fail(QStringLiteral("source %1 with %2 targets").arg(router->sourceId).arg(router->targets.size()));
            QSet<QString> seen;
            for (const SynchronizedTouchRouter::Target& target : router->targets) {
                if (seen.contains(target.identity))
                    fail(QStringLiteral("two targets of identity %1").arg(target.identity));
                seen.insert(target.identity);
            }
            if (!router->targets.isEmpty() && router->targets.first().id != router->sourceId)
                fail(QStringLiteral("the source %1 is not the first target").arg(router->sourceId));
            if (!failure.isEmpty())
                failure += QStringLiteral(" (step %1)").arg(step);
        }
        // The destructor's last "up"s re-enter nothing: the router is going.
        depth = 2;
        router.reset();
        // Every gesture still pressed on a phone that can take input has ended.
        for (auto it = openOn.cbegin(); it != openOn.cend(); ++it)
            if (phones.ready.value(it.key()) && phones.identity.value(it.key()) == it.value())
                fail(QStringLiteral("%1 left pressed after the router ended").arg(it.key()));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

QTEST_GUILESS_MAIN(SynchronizedTouchRouterTest)
#include "SynchronizedTouchRouterTest.moc"
