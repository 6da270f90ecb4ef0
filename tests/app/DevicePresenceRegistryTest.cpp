/*
 * Walks phones through present, unknown, re-enumerating and gone. The tests feed device lists to
 * observe together with a time they choose, and the seen helper turns the registry's answer for a
 * given time into short words to compare. Since time is an argument, nothing waits for a real
 * clock and both sides of a deadline can be hit exactly. A phone has to be observed before a
 * window can be opened for it.
 */
#include "devices/DevicePresenceRegistry.h"

#include <QTest>

namespace {

// The udid is also the tail of instanceId, so the two identities in one record agree.
QVariantMap phone(const QString& udid, const QString& name = QStringLiteral("iPhone"))
{
    return {{QStringLiteral("udid"), udid}, {QStringLiteral("name"), name},
            {QStringLiteral("instanceId"), QStringLiteral("USB\\VID_05AC&PID_12A8\\") + udid}};
}

// The presence word of each visible phone, in list order, as "UDID:presence:epoch".
QStringList seen(const DevicePresenceRegistry& registry, qint64 now)
{
    QStringList words;
    for (const QVariant& value : registry.visible(now)) {
        const QVariantMap record = value.toMap();
        words << QStringLiteral("%1:%2:%3")
                     .arg(record.value("udid").toString(), record.value("presence").toString())
                     .arg(record.value("connectionEpoch").toULongLong());
    }
    return words;
}

} // namespace

class DevicePresenceRegistryTest : public QObject {
    Q_OBJECT

private slots:
    void keyRemovesDashesTrimsAndUpperCases()
    {
        QCOMPARE(DevicePresenceRegistry::key(QStringLiteral(" ab-cd-12\t")), QStringLiteral("ABCD12"));
        QCOMPARE(DevicePresenceRegistry::key(QStringLiteral("--- ")), QString());
    }

    void aShortDropKeepsThePhoneAsUnknownAndItsEpoch()
    {
        DevicePresenceRegistry registry;
        registry.observe({phone("A")}, 0);
        // This drop starts a grace of 750, from 250 to 1000; the return at 500 falls inside it and
        // continues epoch 1.
        registry.observe({}, 250);
        QCOMPARE(seen(registry, 250), QStringList{"A:Unknown:1"});
        QCOMPARE(seen(registry, 400), QStringList{"A:Unknown:1"});
        registry.observe({phone("A")}, 500);
        QCOMPARE(seen(registry, 500), QStringList{"A:Present:1"});
    }

    void aPhoneBackExactlyAtTheEndOfItsGraceIsANewConnection()
    {
        DevicePresenceRegistry registry;
        registry.observe({phone("A")}, 0);
        registry.observe({}, 250);
        QCOMPARE(seen(registry, 999), QStringList{"A:Unknown:1"});
        // The end is exclusive: 250 + 750 = 1000, so 999 still lists the phone and 1000 does not.
        // A return at that very moment counts as epoch 2.
        QVERIFY(seen(registry, 1000).isEmpty());
        registry.observe({phone("A")}, 1000);
        QCOMPARE(seen(registry, 1000), QStringList{"A:Present:2"});
        QCOMPARE(registry.epoch(QStringLiteral("a")), 2u);
    }

    void aReenumerationWindowKeepsThePhoneUntilItsDeadline()
    {
        DevicePresenceRegistry registry;
        registry.observe({phone("A")}, 0);
        registry.expectReenumeration(QStringLiteral("a"), 30250);
        registry.observe({}, 500);
        QCOMPARE(seen(registry, 30249), QStringList{"A:Reenumerating:1"});
        // Asking about a later time changes nothing in the registry, so the phone can still return
        // at 20000 below with its old epoch.
        QVERIFY(seen(registry, 30250).isEmpty());

        registry.observe({phone("A")}, 20000);
        QCOMPARE(seen(registry, 20000), QStringList{"A:Present:1"});
        // The plain grace applies again: 21000 + 750 = 21750, although the old deadline was 30250.
        registry.observe({}, 21000);
        QCOMPARE(seen(registry, 21500), QStringList{"A:Unknown:1"});
        QVERIFY2(seen(registry, 21750).isEmpty(), "the return cleared the window");
    }

    void finishingTheWindowOfAPhoneOutOfGraceDropsItAtOnce()
    {
        DevicePresenceRegistry registry;
        registry.observe({phone("A")}, 0);
        registry.expectReenumeration(QStringLiteral("A"), 30000);
        registry.observe({}, 100);
        // The grace ended at 100 + 750 = 850, so at 5000 the window alone keeps the phone listed.
        QCOMPARE(seen(registry, 5000), QStringList{"A:Reenumerating:1"});
        registry.finishReenumeration(QStringLiteral("-a-"));
        QVERIFY(seen(registry, 5000).isEmpty());
    }

    void windowsOnlyGrowAndNeedAKnownPhone()
    {
        DevicePresenceRegistry registry;
        registry.expectReenumeration(QStringLiteral("B"), 30000);
        registry.observe({phone("B")}, 0);
        registry.observe({}, 10);
        QVERIFY2(seen(registry, 760).isEmpty(), "a window for an unknown phone was kept");

        registry.observe({phone("A")}, 1000);
        registry.expectReenumeration(QStringLiteral("A"), 20000);
        // The earlier deadline must not replace 20000. If it did, the phone dropped at 1100 would
        // be gone long before 19999.
        registry.expectReenumeration(QStringLiteral("A"), 5000);
        registry.observe({}, 1100);
        QCOMPARE(seen(registry, 19999), QStringList{"A:Reenumerating:1"});
    }

    void recordsWithoutAUsableUdidAreIgnored()
    {
        DevicePresenceRegistry registry;
        // The blank between the dashes matters: trimming " - - " before removing the dashes would
        // leave a one-blank key instead of an empty one.
        registry.observe({QVariantMap{{"name", "no udid"}}, phone(" - - "), phone(QString())}, 0);
        QVERIFY(registry.visible(0).isEmpty());
        // A phone never seen reports epoch 1, the same number its first connection gets.
        QCOMPARE(registry.epoch(QStringLiteral("unknown")), 1u);
    }

    void theFirstOfTwoWritingsOfOnePhoneWins()
    {
        DevicePresenceRegistry registry;
        // The three writings share the key ABCD. The repeats neither replace the first record nor
        // count as further connections, so the epoch stays 1.
        registry.observe({phone("ab-cd", "first"), phone("ABCD", "second"), phone("  abcd  ", "third")}, 0);
        const QVariantList visible = registry.visible(0);
        QCOMPARE(visible.size(), 1);
        QCOMPARE(visible[0].toMap().value("name").toString(), QStringLiteral("first"));
        QCOMPARE(visible[0].toMap().value("connectionEpoch").toULongLong(), 1u);
    }

    void theVisibleListIsOrderedByKey()
    {
        DevicePresenceRegistry registry;
        registry.observe({phone("c3"), phone("A1"), phone("b2")}, 0);
        QCOMPARE(seen(registry, 0), (QStringList{"A1:Present:1", "b2:Present:1", "c3:Present:1"}));
        // toULongLong would convert other number types as well, so the stored type is checked
        // separately.
        const QVariant epoch = registry.visible(0)[0].toMap().value("connectionEpoch");
        QCOMPARE(epoch.metaType(), QMetaType::fromType<quint64>());
    }
};

QTEST_GUILESS_MAIN(DevicePresenceRegistryTest)
#include "DevicePresenceRegistryTest.moc"
