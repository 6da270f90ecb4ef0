// The decisions behind the start-up's connections, on plain records.
#include "startup/WiringHandlers.h"

#include <QTest>

using namespace wiring;

class WiringHandlersTest : public QObject {
    Q_OBJECT

private slots:
    void castingGoesByTheExactSource_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<bool>("toProjection");
        QTest::newRow("AirPlay") << QVariantMap{{"id", "001"}, {"source", "AirPlay"}} << true;
        QTest::newRow("USB") << QVariantMap{{"id", "001"}, {"source", "USB"}} << false;
        QTest::newRow("another spelling") << QVariantMap{{"id", "001"}, {"source", "airplay"}} << false;
        QTest::newRow("no source") << QVariantMap{{"id", "001"}} << false;
        QTest::newRow("no device") << QVariantMap{} << false;
    }
    void castingGoesByTheExactSource()
    {
        QFETCH(QVariantMap, record);
        QFETCH(bool, toProjection);
        QCOMPARE(routeCasting(record) == CastingRoute::Projection, toProjection);
    }

    void decisionLineFillsMissingFieldsWithEmptyTextsAndZeros_data()
    {
        QTest::addColumn<QVariantMap>("status");
        QTest::addColumn<QVariantMap>("control");
        QTest::addColumn<QString>("line");
        QTest::newRow("busy, not ready, no attempts")
            << QVariantMap{{"phase", "control"}, {"message", "控制准备中"}}
            << QVariantMap{{"setupState", "probing"}, {"setupCode", "probe"}, {"developerModeState", "enabled"},
                           {"setupObservedDuringProjection", true}, {"busy", true}, {"ready", false}}
            << "phase=control setup_state=probing setup_code=probe developer_mode=enabled probe_during_projection=1 "
               "probe_busy=1 control_ready=0 control_attempts=0";
        QTest::newRow("nothing known")
            << QVariantMap{} << QVariantMap{}
            << "phase= setup_state= setup_code= developer_mode= probe_during_projection=0 probe_busy=0 "
               "control_ready=0 control_attempts=0";
        QTest::newRow("ready after three attempts")
            << QVariantMap{{"phase", "controlled"}, {"controlAttempts", 3}}
            << QVariantMap{{"setupState", "ready"}, {"ready", true}}
            << "phase=controlled setup_state=ready setup_code= developer_mode= probe_during_projection=0 "
               "probe_busy=0 control_ready=1 control_attempts=3";
    }
    void decisionLineFillsMissingFieldsWithEmptyTextsAndZeros()
    {
        QFETCH(QVariantMap, status);
        QFETCH(QVariantMap, control);
        QFETCH(QString, line);
        QCOMPARE(decisionLine(status, control), line);
    }

    void changeMapAnswersNewAndChangedEntriesInIdOrder()
    {
        ChangeMap map;
        const QVariantMap three{{"003", QVariantMap{{"message", "c"}}},
                                {"001", QVariantMap{{"message", "a"}}},
                                {"002", QVariantMap{{"message", "b"}}}};
        const auto first = map.changes(three);
        QCOMPARE(first.size(), 3);
        QCOMPARE(first.at(0).first, QStringLiteral("001"));
        QCOMPARE(first.at(2).first, QStringLiteral("003"));
        QVERIFY(map.changes(three).isEmpty());

        QVariantMap attempts = three;
        attempts["002"] = QVariantMap{{"message", "b"}, {"controlAttempts", 1}};
        const auto second = map.changes(attempts);
        QCOMPARE(second.size(), 1);
        QCOMPARE(second.at(0).first, QStringLiteral("002"));

        // A device that left writes nothing; back with its old value it counts as new.
        QVariantMap without = attempts;
        without.remove("001");
        QVERIFY(map.changes(without).isEmpty());
        const auto back = map.changes(attempts);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.at(0).first, QStringLiteral("001"));
    }

    void changeMapLogsAnAlternatingTextAtEveryChange()
    {
        ChangeMap map;
        int logged = 0;
        for (const char* text : {"投屏中", "投屏中", "已停止", "投屏中", "投屏中"})
            logged += int(map.changes({{"001", QString::fromUtf8(text)}}).size());
        QCOMPARE(logged, 3);
    }

    void aRecordedIdentityRetriesOnlyOtherUnresolvedDevicesWithAPeer()
    {
        const QVariantList devices{QVariantMap{{"id", "A"}}, QVariantMap{{"id", "B"}}, QVariantMap{{"id", "C"}},
                                   QVariantMap{{"id", "D"}}};
        const QHash<QString, QString> codes{{"A", "wireless_identity_unresolved"},
                                            {"B", "wireless_identity_unresolved"},
                                            {"C", "wireless_identity_unresolved"},
                                            {"D", "ready"}};
        const QHash<QString, QString> peers{{"A", "10.0.0.1"}, {"B", "10.0.0.2"}, {"D", "10.0.0.4"}};
        const auto retries = wirelessRetries(
            devices, QStringLiteral("A"),
            [&](const QString& id) { return QVariantMap{{"setupCode", codes.value(id)}}; },
            [&](const QString& id) { return peers.value(id); });
        QCOMPARE(retries, (QList<WirelessRetry>{{"B", "10.0.0.2"}}));
    }
};

QTEST_GUILESS_MAIN(WiringHandlersTest)
#include "WiringHandlersTest.moc"
