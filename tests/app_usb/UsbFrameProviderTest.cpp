// The frame provider's table of frames, read the way the QML and the frame tools read it.
#include "usb/UsbFrameProvider.h"

#include <QTest>

class UsbFrameProviderTest : public QObject {
    Q_OBJECT

private slots:
    void readsTheStoredFrame_data()
    {
        QTest::addColumn<QString>("storedAs");
        QTest::addColumn<QString>("askedAs");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("reportedSize");
        QTest::addColumn<QSize>("returnedSize");

        const QSize tall(100, 400);
        QTest::newRow("no frame") << QString() << "001" << QSize(-1, -1) << QSize(0, 0) << QSize(0, 0);
        QTest::newRow("no frame, scaled") << QString() << "001" << QSize(50, 50) << QSize(0, 0) << QSize(0, 0);
        QTest::newRow("no source size") << "001" << "001" << QSize(-1, -1) << tall << tall;
        QTest::newRow("negative height only") << "001" << "001" << QSize(50, -1) << tall << tall;
        QTest::newRow("version suffix") << "001" << "001?v=3" << QSize(-1, -1) << tall << tall;
        QTest::newRow("zero width") << "001" << "001" << QSize(0, 50) << tall << QSize(0, 0);
        QTest::newRow("zero height") << "001" << "001" << QSize(50, 0) << tall << QSize(0, 0);
        QTest::newRow("tall into square") << "001" << "001?v=9" << QSize(200, 200) << tall << QSize(50, 200);
        QTest::newRow("other id") << "001" << "002" << QSize(-1, -1) << QSize(0, 0) << QSize(0, 0);
        QTest::newRow("stored with suffix is its own id") << "001?v=1" << "001?v=1" << QSize(-1, -1) << QSize(0, 0)
                                                          << QSize(0, 0);
    }

    void readsTheStoredFrame()
    {
        QFETCH(QString, storedAs);
        QFETCH(QString, askedAs);
        QFETCH(QSize, requested);
        QFETCH(QSize, reportedSize);
        QFETCH(QSize, returnedSize);

        UsbFrameProvider provider;
        QImage frame(100, 400, QImage::Format_ARGB32);
        frame.fill(QColor(10, 20, 30));
        if (!storedAs.isEmpty())
            provider.setFrame(storedAs, frame);

        QSize size(-7, -7);
        const QImage image = provider.requestImage(askedAs, &size, requested);
        QCOMPARE(size, reportedSize);
        QCOMPARE(image.size(), returnedSize);
        QCOMPARE(provider.requestImage(askedAs, nullptr, requested).size(), returnedSize);
        if (!image.isNull())
            QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(10, 20, 30));
    }

    void anUnscaledReadSharesThePixels()
    {
        UsbFrameProvider provider;
        QImage frame(64, 32, QImage::Format_ARGB32);
        frame.fill(Qt::red);
        provider.setFrame(QStringLiteral("001"), frame);
        const QImage read = provider.requestImage(QStringLiteral("001?v=1"), nullptr, QSize(-1, -1));
        QCOMPARE(read.constBits(), frame.constBits());
    }

    void aClearedFrameIsGoneUnderEveryUrl()
    {
        UsbFrameProvider provider;
        QImage frame(4, 4, QImage::Format_ARGB32);
        frame.fill(Qt::blue);
        provider.clearFrame(QStringLiteral("001")); // nothing stored yet
        provider.setFrame(QStringLiteral("001"), frame);
        provider.setFrame(QStringLiteral("002"), frame);
        provider.clearFrame(QStringLiteral("001"));
        QVERIFY(provider.requestImage(QStringLiteral("001"), nullptr, QSize(-1, -1)).isNull());
        QVERIFY(provider.requestImage(QStringLiteral("001?v=3"), nullptr, QSize(-1, -1)).isNull());
        QVERIFY(!provider.requestImage(QStringLiteral("002"), nullptr, QSize(-1, -1)).isNull());
    }

    void aNewFrameReplacesTheOld()
    {
        UsbFrameProvider provider;
        QImage first(4, 4, QImage::Format_ARGB32);
        first.fill(Qt::blue);
        QImage second(8, 2, QImage::Format_ARGB32);
        second.fill(Qt::green);
        provider.setFrame(QStringLiteral("001"), first);
        provider.setFrame(QStringLiteral("001"), second);
        QSize size;
        QCOMPARE(provider.requestImage(QStringLiteral("001"), &size, QSize(-1, -1)).pixelColor(0, 0), QColor(Qt::green));
        QCOMPARE(size, QSize(8, 2));
    }
};

QTEST_GUILESS_MAIN(UsbFrameProviderTest)
#include "UsbFrameProviderTest.moc"
