/*
 * Tests AppSettings on top of LocalConfigStore with a real configuration file. A setter clamps its
 * value, emits its signal if the result differs from the current value, and hands it to the store;
 * the tests then flush the store and read the file directly or through jq. The store is created
 * before the settings object that points to it, so it is also destroyed after it. The
 * configuration folder is removed before each test.
 */
#include "ConfigFolder.h"

#include "shell/AppSettings.h"
#include "shell/LocalConfigStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavrin::test;

namespace {

using IntSetter = void (AppSettings::*)(int);
using IntGetter = int (AppSettings::*)() const;
using Signal = void (AppSettings::*)();

// Groups the member pointers and the file path of one property, so a data row can select it by
// name. The key has no leading dot; the test adds it to form a jq filter.
struct IntProperty {
    IntSetter set;
    IntGetter get;
    Signal changed;
    const char* key;
};

// The last return has no name check and so serves every name not matched above. A new property
// needs its own branch, or its rows would test groupQuality.
IntProperty intProperty(const QString& name)
{
    if (name == QLatin1String("independentSize"))
        return {&AppSettings::setIndependentSize, &AppSettings::independentSize, &AppSettings::independentSizeChanged,
                "display.independentSize"};
    if (name == QLatin1String("groupSize"))
        return {&AppSettings::setGroupSize, &AppSettings::groupSize, &AppSettings::groupSizeChanged,
                "display.groupSize"};
    if (name == QLatin1String("independentQuality"))
        return {&AppSettings::setIndependentQuality, &AppSettings::independentQuality,
                &AppSettings::independentQualityChanged, "display.independentQuality"};
    return {&AppSettings::setGroupQuality, &AppSettings::groupQuality, &AppSettings::groupQualityChanged,
            "display.groupQuality"};
}

} // namespace

class AppSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    // Qt Test calls init() before each test function and again for each data row, so a row does
    // not see the file of the one before.
    void init() { removeConfigFolder(); }

    void defaultsWithoutAFile()
    {
        LocalConfigStore store;
        AppSettings settings(&store);
        // Both lists must keep the same order, because the nine defaults are compared by position.
        const QList<QVariant> actual{settings.darkMode(),         settings.autoUsbControl(), settings.sidebarVisible(),
                                     settings.independentVisible(), settings.framelessPreview(),
                                     settings.independentSize(),  settings.groupSize(),     settings.independentQuality(),
                                     settings.groupQuality()};
        const QList<QVariant> expected{false, true, true, false, false, 640, 480, 0, 1};
        QCOMPARE(actual, expected);
    }

    // Sizes are held within 240 to 1280 and qualities within 0 to 5. The expected values here all
    // differ from the defaults (640, 480, 0 and 1), because the test counts on exactly one change
    // signal; a row that ends at its default would fail.
    void numbersAreClamped_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("expected");
        QTest::newRow("group size below") << "groupSize" << 100 << 240;
        QTest::newRow("group size above") << "groupSize" << 5000 << 1280;
        QTest::newRow("group size inside") << "groupSize" << 777 << 777;
        QTest::newRow("independent size lowest") << "independentSize" << 240 << 240;
        QTest::newRow("independent size negative") << "independentSize" << -1 << 240;
        QTest::newRow("independent quality above") << "independentQuality" << 9 << 5;
        QTest::newRow("group quality below") << "groupQuality" << -4 << 0;
        QTest::newRow("group quality highest") << "groupQuality" << 5 << 5;
    }

    void numbersAreClamped()
    {
        QFETCH(QString, property);
        QFETCH(int, written);
        QFETCH(int, expected);
        const IntProperty p = intProperty(property);
        LocalConfigStore store;
        AppSettings settings(&store);
        QSignalSpy changed(&settings, p.changed);
        (settings.*p.set)(written);
        QCOMPARE((settings.*p.get)(), expected);
        QCOMPARE(changed.count(), 1);
        QVERIFY(store.flush());
        // The file must hold the clamped number, not the one passed in: 5000 for the group size is
        // stored as 1280.
        QCOMPARE(jq(QStringLiteral(".") + QString::fromLatin1(p.key)), QString::number(expected));
    }

    // Equality is judged after clamping. For example, -3 becomes 0, which is already the default
    // independent quality, so nothing changes.
    void unchangedValueEmitsAndWritesNothing_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<int>("written");
        QTest::newRow("same size") << "groupSize" << 480;
        QTest::newRow("clamps to the same minimum") << "independentQuality" << -3;
        QTest::newRow("clamps to the same maximum") << "groupSize" << 9999;
    }

    void unchangedValueEmitsAndWritesNothing()
    {
        QFETCH(QString, property);
        QFETCH(int, written);
        const IntProperty p = intProperty(property);
        LocalConfigStore store;
        AppSettings settings(&store);
        // The default of 480 would make 9999 a real change to 1280, so the maximum is set
        // beforehand for that row.
        if (property == QLatin1String("groupSize") && written > 1280)
            settings.setGroupSize(1280);
        // Pending writes go out first and the folder is deleted afterwards. A file found at the
        // end can then come from the tested setter alone.
        QVERIFY(store.flush());
        removeConfigFolder();
        QSignalSpy changed(&settings, p.changed);
        (settings.*p.set)(written);
        QCOMPARE(changed.count(), 0);
        QVERIFY(store.flush());
        QVERIFY(!configFileExists());
    }

    void booleansAreStoredAsBooleans()
    {
        LocalConfigStore store;
        AppSettings settings(&store);
        QSignalSpy dark(&settings, &AppSettings::darkModeChanged);
        QSignalSpy sidebar(&settings, &AppSettings::sidebarVisibleChanged);
        settings.setDarkMode(true);
        // The repeated call is deliberate: the signal count for dark mode must stay at 1.
        settings.setDarkMode(true);
        settings.setSidebarVisible(false);
        settings.setAutoUsbControl(false);
        settings.setFramelessPreview(true);
        QCOMPARE(dark.count(), 1);
        QCOMPARE(sidebar.count(), 1);
        QVERIFY(store.flush());
        // jq prints the stored JSON types, so a value saved as 1 or "true" would not match.
        QCOMPARE(jq(QStringLiteral("[.appearance.darkMode, .appearance.sidebarVisible, .connection.autoUsbControl, "
                                   ".display.framelessPreview]")),
                 QStringLiteral("[true,false,false,true]"));
    }

    void storedValuesAreConvertedAndClampedWithoutWriteBack()
    {
        // A value of the wrong type does not fall back to the default. "big" is treated like 0 and
        // clamped to 240 instead of giving 480, 2.5 gives quality 0 instead of 1, and "yes" and
        // the number 1 both read as false although those two settings default to true.
        const QByteArray original = R"({"version":1,"display":{"independentSize":5000,"groupSize":"big",)"
                                    R"("groupQuality":2.5,"independentQuality":3},)"
                                    R"("connection":{"autoUsbControl":"yes"},"appearance":{"sidebarVisible":1,)"
                                    R"("darkMode":true}})";
        writeConfigFile(original);
        LocalConfigStore store;
        AppSettings settings(&store);
        QCOMPARE(settings.independentSize(), 1280);
        QCOMPARE(settings.groupSize(), 240);
        QCOMPARE(settings.groupQuality(), 0);
        QCOMPARE(settings.independentQuality(), 3);
        QCOMPARE(settings.autoUsbControl(), false);
        QCOMPARE(settings.sidebarVisible(), false);
        QCOMPARE(settings.darkMode(), true);
        QVERIFY(store.flush());
        // Compared byte for byte, so loading may neither write the corrected numbers back nor
        // reformat the file.
        QCOMPARE(readConfigFile(), original);
        // A real change is still written, and replaces the stored 5000.
        settings.setIndependentSize(1000);
        QVERIFY(store.flush());
        QCOMPARE(jq(QStringLiteral(".display.independentSize")), QStringLiteral("1000"));
    }

    void independentVisibleLivesOnlyForTheRun()
    {
        {
            // The inner scope destroys the first store and settings, so the pair created below it
            // behaves like a new run of the application.
            LocalConfigStore store;
            AppSettings settings(&store);
            QSignalSpy changed(&settings, &AppSettings::independentVisibleChanged);
            settings.setIndependentVisible(true);
            QCOMPARE(changed.count(), 1);
            QVERIFY(settings.independentVisible());
            QVERIFY(store.flush());
        }
        QVERIFY(!configFileExists());
        LocalConfigStore store;
        AppSettings settings(&store);
        QVERIFY(!settings.independentVisible());
    }

    void unloadableFileGivesDefaultsAndChangesForTheRunOnly()
    {
        // The 900 lies inside the valid range, so reading 480 below shows that the whole file was
        // passed over and not merely clamped.
        const QByteArray original = R"({"version":2,"display":{"groupSize":900}})";
        writeConfigFile(original);
        LocalConfigStore store;
        AppSettings settings(&store);
        QCOMPARE(settings.groupSize(), 480);
        QSignalSpy changed(&settings, &AppSettings::groupSizeChanged);
        settings.setGroupSize(600);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings.groupSize(), 600);
        // Flushing reports success although nothing reaches the disk. The 600 stays in memory for
        // this run and the file with the other version keeps its exact content.
        QVERIFY(store.flush());
        QCOMPARE(settings.groupSize(), 600);
        QCOMPARE(readConfigFile(), original);
    }
};

QTEST_GUILESS_MAIN(AppSettingsTest)
#include "AppSettingsTest.moc"
