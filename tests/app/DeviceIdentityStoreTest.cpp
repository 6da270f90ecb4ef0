/*
 * Checks how DeviceIdentityStore turns a phone's UDID into a short display id and keeps that id
 * through LocalConfigStore. A test that needs earlier data writes the config file first, then
 * builds the config store and the identity store on top of it and asks for ids. Where the stored
 * form matters, it flushes and reads the file back with jq. The config folder is the state the
 * tests would share, so it is removed before each of them.
 */
#include "ConfigFolder.h"

#include "devices/DeviceIdentityStore.h"
#include "shell/LocalConfigStore.h"

#include <QTest>

using namespace tavrin::test;

class DeviceIdentityStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    void init() { removeConfigFolder(); }

    void firstPhonesGetConsecutiveIdsAndAreStored()
    {
        LocalConfigStore config;
        DeviceIdentityStore ids(&config);
        QCOMPARE(ids.idForUdid("00008030-001A"), QStringLiteral("001"));
        QCOMPARE(ids.idForUdid("00008101-00FF"), QStringLiteral("002"));
        QCOMPARE(ids.idForUdid("00008030-001A"), QStringLiteral("001"));
        // jq reads the file, so the new ids have to be flushed before the comparison.
        QVERIFY(config.flush());
        QCOMPARE(jq(".devices.displayIds"), QStringLiteral(R"({"00008030001A":"001","0000810100FF":"002"})"));
    }

    void oneIdForEveryWritingOfAUdid()
    {
        LocalConfigStore config;
        DeviceIdentityStore ids(&config);
        const QString first = ids.idForUdid("abcd-ef01");
        for (const char* form : {"ABCD-EF01", "abcdef01", "  abcd-ef01\t", "A-B-C-D-E-F-0-1"})
            QCOMPARE(ids.idForUdid(QString::fromLatin1(form)), first);
        // The next number is 002, so none of the other spellings used one up.
        QCOMPARE(ids.idForUdid("other"), QStringLiteral("002"));
    }

    void emptyUdidAllocatesNothing_data()
    {
        QTest::addColumn<QString>("udid");
        QTest::newRow("empty") << "";
        QTest::newRow("dashes only") << "---";
        QTest::newRow("blanks") << "   ";
    }

    void emptyUdidAllocatesNothing()
    {
        QFETCH(QString, udid);
        LocalConfigStore config;
        DeviceIdentityStore ids(&config);
        QCOMPARE(ids.idForUdid(udid), QString());
        // Had the blank UDID taken a number, this phone would get 002.
        QCOMPARE(ids.idForUdid("A"), QStringLiteral("001"));
    }

    void storedIdsAreKeptAndGapsNeverFilled()
    {
        writeConfigFile(R"({"version":1,"devices":{"displayIds":{"AAAA":"005","BBBB":"002"}}})");
        LocalConfigStore config;
        DeviceIdentityStore ids(&config);
        QCOMPARE(ids.idForUdid("aaaa"), QStringLiteral("005"));
        QCOMPARE(ids.idForUdid("BB-BB"), QStringLiteral("002"));
        // Numbering goes on after the highest stored number, 5, although 1, 3 and 4 are free.
        QCOMPARE(ids.idForUdid("CCCC"), QStringLiteral("006"));
    }

    void storedMembersAreCleaned()
    {
        // Four members survive, with 7, 9, 4 and 999999. Numbers outside 1 to 999999, texts that
        // are no number, values that are no string and blank keys are dropped, and C2 loses its 4
        // to C1.
        writeConfigFile(R"({"version":1,"devices":{"displayIds":{)"
                        R"("A0":"0","A1":"1000000","A2":"-3","A3":"abc","A4":"","A5":12,"A6":true,)"
                        R"("B1":"7","b-2":"9","C1":"4","C2":"4","":"20","---":"21","D1":"999999"}}})");
        LocalConfigStore config;
        DeviceIdentityStore ids(&config);
        QCOMPARE(ids.idForUdid("B1"), QStringLiteral("007"));
        QCOMPARE(ids.idForUdid("B2"), QStringLiteral("009"));
        QCOMPARE(ids.idForUdid("C1"), QStringLiteral("004"));
        QCOMPARE(ids.idForUdid("D1"), QStringLiteral("999999"));
        // Dropped members: these phones are new, numbered after the highest kept number.
        QCOMPARE(ids.idForUdid("C2"), QStringLiteral("1000000"));
        QCOMPARE(ids.idForUdid("A5"), QStringLiteral("1000001"));
        QVERIFY(config.flush());
        QCOMPARE(jq(R"(.devices.displayIds | to_entries | map(.key + "=" + .value) | join(" "))"),
                 QStringLiteral(R"("A5=1000001 B1=007 B2=009 C1=004 C2=1000000 D1=999999")"));
    }

    void afterNineHundredNinetyNineComesOneThousand()
    {
        LocalConfigStore config;
        DeviceIdentityStore ids(&config);
        // Three digits are a minimum width, so 999 is followed by a four-digit id.
        for (int i = 1; i <= 999; ++i)
            ids.idForUdid(QStringLiteral("PHONE%1").arg(i));
        QCOMPARE(ids.idForUdid("PHONE999"), QStringLiteral("999"));
        QCOMPARE(ids.idForUdid("PHONE1000"), QStringLiteral("1000"));
    }
};

QTEST_GUILESS_MAIN(DeviceIdentityStoreTest)
#include "DeviceIdentityStoreTest.moc"
