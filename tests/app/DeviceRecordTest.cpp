/*
 * Checks the plain functions that compare, merge and sort device records held as QVariantMap.
 * Serials are first reduced to a common form, matching then decides whether two records describe
 * one phone, and merging combines such a pair into one record. Most cases are data tables, with a
 * row for each rule or edge. Merging picks one record as the base, fills its gaps from the other
 * and treats id and name by rules of their own.
 */
#include "DeviceFixtures.h"

#include "devices/DeviceRecord.h"

#include <QTest>

#include <algorithm>

using namespace tavrin::test;
using namespace devices;

class DeviceRecordTest : public QObject {
    Q_OBJECT

private slots:
    void normalForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("trimmedUpper");
        QTest::newRow("dashes and case") << "00008030-001a2b3c" << "00008030001A2B3C" << "00008030001A2B3C";
        QTest::newRow("surrounding blanks") << "  abc-def \t" << "ABCDEF" << "ABCDEF";
        // The row that tells the two forms apart. trimmedUpperSerial trims before it removes the
        // dash, so the blank that the dash was shielding stays at the end; normalizedSerial leaves
        // none.
        QTest::newRow("blank next to a dash") << "abc -" << "ABC" << "ABC ";
        QTest::newRow("dashes only") << "---" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }

    void normalForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QFETCH(QString, trimmedUpper);
        QCOMPARE(normalizedSerial(text), normalized);
        QCOMPARE(trimmedUpperSerial(text), trimmedUpper);
    }

    void samePhysicalDevice_data()
    {
        QTest::addColumn<QVariantMap>("a");
        QTest::addColumn<QVariantMap>("b");
        QTest::addColumn<bool>("same");
        // Has no keys at all, whereas the records from the helper below carry each key with a
        // possibly empty value. Both kinds of absence must be handled.
        const QVariantMap bare;
        auto r = [](const QString& id, const QString& udid, const QString& instance) {
            return QVariantMap{{QStringLiteral("id"), id},
                               {QStringLiteral("udid"), udid},
                               {QStringLiteral("physicalInstanceId"), instance}};
        };
        // An equal id is enough, even when the udids disagree.
        QTest::newRow("same id") << r("001", "A", "") << r("001", "B", "") << true;
        // Two empty values never count as equal; otherwise any two records lacking an id would be
        // taken for one phone.
        QTest::newRow("both ids empty") << r("", "A", "") << r("", "B", "") << false;
        QTest::newRow("udid differs in dashes, case, blanks") << r("", " aa-bb ", "") << r("", "AABB", "") << true;
        // The serial is the part of the instance id after the last backslash, here aabb, and it
        // may match the other record's udid.
        QTest::newRow("instance serial equals other udid")
            << r("", "", "USB\\VID_05AC&PID_12A8\\aabb") << r("", "AA-BB", "") << true;
        QTest::newRow("other instance serial equals udid")
            << r("", "AA-BB", "") << r("", "", "USB\\VID_05AC&PID_12A8\\AABB") << true;
        // The middle parts X and Y differ and are ignored; S1 and s1 agree once case is removed.
        QTest::newRow("same instance serial") << r("", "", "USB\\X\\S1") << r("", "", "USB\\Y\\s1") << true;
        // Without a backslash the whole text serves as the serial.
        QTest::newRow("instance without backslash") << r("", "", "aabb") << r("", "AABB", "") << true;
        QTest::newRow("different phones") << r("001", "AA", "USB\\X\\AA") << r("002", "BB", "USB\\X\\BB") << false;
        QTest::newRow("records without keys") << bare << bare << false;
        // Ids are compared as written, without the case folding that serials get.
        QTest::newRow("case matters for ids") << r("abc", "", "") << r("ABC", "", "") << false;
    }

    void samePhysicalDevice()
    {
        QFETCH(QVariantMap, a);
        QFETCH(QVariantMap, b);
        QFETCH(bool, same);
        // The namespace is needed because this test method has the same name and would hide the
        // function.
        QCOMPARE(devices::samePhysicalDevice(a, b), same);
        // Asked both ways round, since one record's udid is compared with the other's instance
        // serial and a check of one direction alone could go unnoticed.
        QCOMPARE(devices::samePhysicalDevice(b, a), same);
    }

    void usefulNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("useful");
        QTest::newRow("own name") << "Ann's iPhone" << true;
        // The bare word is a generic label in any case and with blanks around it, but "iPhone 15"
        // further down says more and counts as a name.
        QTest::newRow("iPhone") << "iPhone" << false;
        QTest::newRow("IPHONE with blanks") << "  IPHONE " << false;
        QTest::newRow("Apple Mobile Device") << "apple mobile device USB Composite Device" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("iPhone 15") << "iPhone 15" << true;
    }

    void usefulNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, useful);
        QCOMPARE(hasUsefulName({{QStringLiteral("name"), name}}), useful);
    }

    void lockdownAccessibleIncomingBecomesTheBase()
    {
        const QVariantMap existing{{QStringLiteral("id"), QStringLiteral("004")},
                                   {QStringLiteral("udid"), QStringLiteral("AABB")},
                                   {QStringLiteral("name"), QStringLiteral("Ann's iPhone")},
                                   {QStringLiteral("state"), QStringLiteral("等待信任")},
                                   {QStringLiteral("lockdownAccessible"), false},
                                   {QStringLiteral("physicalInstanceId"), QStringLiteral("USB\\X\\AABB")},
                                   {QStringLiteral("osVersion"), QStringLiteral("17.1")}};
        const QVariantMap incoming{{QStringLiteral("id"), QStringLiteral("009")},
                                   {QStringLiteral("udid"), QStringLiteral("aa-bb")},
                                   {QStringLiteral("name"), QStringLiteral("iPhone")},
                                   {QStringLiteral("state"), QStringLiteral("待投屏")},
                                   {QStringLiteral("lockdownAccessible"), true},
                                   {QStringLiteral("physicalInstanceId"), QString()},
                                   {QStringLiteral("wallpaper"), 0}};
        // Incoming can be reached through lockdown and existing cannot, so incoming is the base:
        // its state and its dashed udid win. Its empty physicalInstanceId and its missing
        // osVersion are filled from existing.
        const QVariantMap merged = mergeDeviceRecords(existing, incoming);
        // The id stays 004 although the base says 009, so a phone already listed keeps its number.
        QCOMPARE(merged.value(QStringLiteral("id")).toString(), QStringLiteral("004"));
        QCOMPARE(merged.value(QStringLiteral("state")).toString(), QStringLiteral("待投屏"));
        QCOMPARE(merged.value(QStringLiteral("udid")).toString(), QStringLiteral("aa-bb"));
        QCOMPARE(merged.value(QStringLiteral("lockdownAccessible")).toBool(), true);
        QCOMPARE(merged.value(QStringLiteral("physicalInstanceId")).toString(), QStringLiteral("USB\\X\\AABB"));
        QCOMPARE(merged.value(QStringLiteral("osVersion")).toString(), QStringLiteral("17.1"));
        // The name does not follow the base either: "iPhone" is a generic label, so the useful one
        // from existing stays.
        QCOMPARE(merged.value(QStringLiteral("name")).toString(), QStringLiteral("Ann's iPhone"));
    }

    void namesDecideWhenLockdownDoesNot()
    {
        const QVariantMap existing{{QStringLiteral("name"), QStringLiteral("Apple Mobile Device USB")},
                                   {QStringLiteral("lockdownAccessible"), true},
                                   {QStringLiteral("pairRecordPresent"), false},
                                   {QStringLiteral("state"), QStringLiteral("待投屏")}};
        const QVariantMap incoming{{QStringLiteral("name"), QStringLiteral("Bob's iPad")},
                                   {QStringLiteral("lockdownAccessible"), false},
                                   {QStringLiteral("pairRecordPresent"), true},
                                   {QStringLiteral("state"), QString()}};
        // Only incoming has a useful name, which makes it the base even though existing was the
        // one with lockdown access. Its false therefore replaces true, while its empty state is a
        // gap and is filled from existing.
        const QVariantMap merged = mergeDeviceRecords(existing, incoming);
        QCOMPARE(merged.value(QStringLiteral("lockdownAccessible")).toBool(), false);
        QCOMPARE(merged.value(QStringLiteral("pairRecordPresent")).toBool(), true);
        QCOMPARE(merged.value(QStringLiteral("state")).toString(), QStringLiteral("待投屏"));
        QCOMPARE(merged.value(QStringLiteral("name")).toString(), QStringLiteral("Bob's iPad"));
        // Neither record has an id, and merging must not add an empty one.
        QVERIFY(!merged.contains(QStringLiteral("id")));
    }

    void falseAndZeroInTheBaseAreNotFilled()
    {
        const QVariantMap existing{{QStringLiteral("name"), QStringLiteral("Ann")},
                                   {QStringLiteral("communicationReady"), false},
                                   {QStringLiteral("wallpaper"), 0},
                                   {QStringLiteral("detail"), QVariant()}};
        const QVariantMap incoming{{QStringLiteral("name"), QStringLiteral("Ann 2")},
                                   {QStringLiteral("communicationReady"), true},
                                   {QStringLiteral("wallpaper"), 7},
                                   {QStringLiteral("detail"), QStringLiteral("filled")}};
        // Both names are useful and neither record has lockdown access, so existing stays the
        // base. False and 0 are real values and are kept; the null detail is a gap and takes
        // "filled".
        const QVariantMap merged = mergeDeviceRecords(existing, incoming);
        QCOMPARE(merged.value(QStringLiteral("name")).toString(), QStringLiteral("Ann"));
        QCOMPARE(merged.value(QStringLiteral("communicationReady")).toBool(), false);
        QCOMPARE(merged.value(QStringLiteral("wallpaper")).toInt(), 0);
        QCOMPARE(merged.value(QStringLiteral("detail")).toString(), QStringLiteral("filled"));
    }

    void deviceOrder()
    {
        // Deliberately out of order, with the two records for 007 reversed, so that their final
        // order has to come from the comparison.
        QList<QVariantMap> records{
            {{QStringLiteral("id"), QStringLiteral("abc")}},
            {{QStringLiteral("id"), QStringLiteral("010")}},
            {{QStringLiteral("id"), QString()}},
            {{QStringLiteral("id"), QStringLiteral("9")}},
            {{QStringLiteral("id"), QStringLiteral("007")}, {QStringLiteral("udid"), QStringLiteral("b-2")}},
            {{QStringLiteral("id"), QStringLiteral("007")}, {QStringLiteral("udid"), QStringLiteral("A-9")}},
        };
        // std::sort needs a strict weak ordering and does not keep equal elements in place, so the
        // udid has to settle equal ids.
        std::sort(records.begin(), records.end(), deviceOrderLess);
        QStringList order;
        for (const QVariantMap& record : records)
            order.append(record.value(QStringLiteral("id")).toString() + QLatin1Char('/')
                         + record.value(QStringLiteral("udid")).toString());
        // Numeric ids come first and by value: 7, 9, 10, where plain text order would put "010"
        // before "9". Ids that are not numbers follow, the empty one ahead of "abc".
        QCOMPARE(order, (QStringList{"007/A-9", "007/b-2", "9/", "010/", "/", "abc/"}));
    }
};

QTEST_GUILESS_MAIN(DeviceRecordTest)
#include "DeviceRecordTest.moc"
