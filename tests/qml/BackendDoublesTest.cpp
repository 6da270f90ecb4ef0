// The doubles of the QML test bed may only offer what the real back ends offer: every property
// (with its type) and every signal and invokable (with its parameter names) that the QML could
// reach on a double exists alike on the real class. Members named "fake..." are the tests' own.
#include "QmlBackendGraph.h"
#include "doubles/BackendDoubles.h"
#include "doubles/ServiceDoubles.h"

#include "control/UsbControlController.h"
#include "devices/UsbDeviceDiscovery.h"
#include "shell/AppShutdownController.h"
#include "screenshot/ScreenshotController.h"
#include "usb/UsbConnectionCoordinator.h"
#include "usb/UsbDriverInventory.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbProjectionController.h"
#include "usb/UsbProjectionPreflight.h"
#include "workbench/KeyMappingController.h"
#include "workbench/SynchronizedControlController.h"
#include "workbench/WindowManagementController.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QTest>

using namespace tavrin::test;

namespace {

QStringList mismatches(const QMetaObject& fake, const QMetaObject& real)
{
    QStringList problems;
    for (int i = fake.propertyOffset(); i < fake.propertyCount(); ++i) {
        const QMetaProperty property = fake.property(i);
        const int at = real.indexOfProperty(property.name());
        if (at < 0)
            problems << QStringLiteral("property %1 missing").arg(QString::fromLatin1(property.name()));
        else if (QByteArray(real.property(at).typeName()) != property.typeName())
            problems << QStringLiteral("property %1 has type %2, real %3")
                            .arg(QString::fromLatin1(property.name()), QString::fromLatin1(property.typeName()),
                                 QString::fromLatin1(real.property(at).typeName()));
    }
    for (int i = fake.methodOffset(); i < fake.methodCount(); ++i) {
        const QMetaMethod method = fake.method(i);
        if (method.name().startsWith("fake"))
            continue;
        const int at = real.indexOfMethod(method.methodSignature().constData());
        if (at < 0) {
            problems << QStringLiteral("method %1 missing").arg(QString::fromLatin1(method.methodSignature()));
            continue;
        }
        const QMetaMethod twin = real.method(at);
        if (twin.parameterNames() != method.parameterNames() || twin.methodType() != method.methodType())
            problems << QStringLiteral("method %1 differs in parameter names or kind")
                            .arg(QString::fromLatin1(method.methodSignature()));
    }
    return problems;
}

} // namespace

class BackendDoublesTest : public QObject {
    Q_OBJECT

private slots:
    void doublesMatchRealClasses_data()
    {
        QTest::addColumn<const QMetaObject*>("fake");
        QTest::addColumn<const QMetaObject*>("real");
        QTest::newRow("synchronizedControlBackend")
            << &SynchronizedControlDouble::staticMetaObject << &SynchronizedControlController::staticMetaObject;
        QTest::newRow("usbProjectionBackend")
            << &UsbProjectionDouble::staticMetaObject << &UsbProjectionController::staticMetaObject;
        QTest::newRow("usbDiscoveryBackend")
            << &UsbDeviceDiscoveryDouble::staticMetaObject << &UsbDeviceDiscovery::staticMetaObject;
        QTest::newRow("usbControlBackend") << &UsbControlDouble::staticMetaObject << &UsbControlController::staticMetaObject;
        QTest::newRow("appShutdownBackend") << &AppShutdownDouble::staticMetaObject << &AppShutdownController::staticMetaObject;
        QTest::newRow("usbDriversBackend") << &UsbDriverManagerDouble::staticMetaObject << &UsbDriverManager::staticMetaObject;
        QTest::newRow("usbDriverInventoryBackend")
            << &UsbDriverInventoryDouble::staticMetaObject << &UsbDriverInventory::staticMetaObject;
        QTest::newRow("usbPreflightBackend")
            << &UsbProjectionPreflightDouble::staticMetaObject << &UsbProjectionPreflight::staticMetaObject;
        QTest::newRow("usbWorkflowBackend") << &UsbWorkflowDouble::staticMetaObject << &UsbConnectionCoordinator::staticMetaObject;
        QTest::newRow("screenshotBackend") << &ScreenshotDouble::staticMetaObject << &ScreenshotController::staticMetaObject;
        QTest::newRow("windowManagementBackend")
            << &WindowManagementDouble::staticMetaObject << &WindowManagementController::staticMetaObject;
    }

    void doublesMatchRealClasses()
    {
        QFETCH(const QMetaObject*, fake);
        QFETCH(const QMetaObject*, real);
        const QStringList problems = mismatches(*fake, *real);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    }

    void twentyThreeNamesArePublished()
    {
        const QStringList names = QmlBackendGraph::publishedNames();
        QCOMPARE(names.size(), 23);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 23);
    }
};

QTEST_GUILESS_MAIN(BackendDoublesTest)
#include "BackendDoublesTest.moc"
