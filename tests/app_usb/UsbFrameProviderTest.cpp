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
        QTest::newRow("box larger than the frame") << "001" << "001" << QSize(300, 900) << tall << tall;
        QTest::newRow("box as large as the frame") << "001" << "001" << QSize(100, 400) << tall << tall;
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

    // A frame is reduced once per box however many views ask; a new frame is reduced anew.
    void aReducedCopyIsMadeOncePerFrameAndBox()
    {
        UsbFrameProvider provider;
        QImage frame(1170, 2532, QImage::Format_ARGB32);
        frame.fill(QColor(200, 80, 150));
        provider.setFrame(QStringLiteral("001"), frame);
        const QSize card(110, 238);
        const QImage first = provider.requestImage(QStringLiteral("001?v=1"), nullptr, card);
        QCOMPARE(first.size(), frame.size().scaled(card, Qt::KeepAspectRatio));
        QCOMPARE(provider.requestImage(QStringLiteral("001?v=1"), nullptr, card).constBits(), first.constBits());
        // A second box beside the first, as while a card resizes: both copies are kept.
        const QImage other = provider.requestImage(QStringLiteral("001?v=1"), nullptr, QSize(55, 119));
        QCOMPARE(other.size(), frame.size().scaled(QSize(55, 119), Qt::KeepAspectRatio));
        QCOMPARE(provider.requestImage(QStringLiteral("001?v=1"), nullptr, card).constBits(), first.constBits());

        provider.setFrame(QStringLiteral("001"), frame.copy());
        const QImage next = provider.requestImage(QStringLiteral("001?v=2"), nullptr, card);
        QVERIFY(next.constBits() != first.constBits());
        QCOMPARE(next.size(), first.size());
    }

    // The producer's copy is handed out when it is what the box asks for, and only then.
    void theProducersReducedCopyIsUsedForItsBox()
    {
        UsbFrameProvider provider;
        QImage frame(400, 800, QImage::Format_ARGB32);
        frame.fill(QColor(10, 20, 30));
        const QImage reduced = UsbFrameProvider::reducedFrame(frame, QSize(100, 100));
        QCOMPARE(reduced.size(), QSize(50, 100));
        provider.setFrame(QStringLiteral("001"), frame, reduced);
        QCOMPARE(provider.requestImage(QStringLiteral("001?v=1"), nullptr, QSize(100, 100)).constBits(),
                 reduced.constBits());
        QCOMPARE(provider.requestImage(QStringLiteral("001?v=1"), nullptr, QSize(50, 200)).constBits(),
                 reduced.constBits());
        const QImage larger = provider.requestImage(QStringLiteral("001?v=1"), nullptr, QSize(200, 200));
        QCOMPARE(larger.size(), QSize(100, 200));
        QCOMPARE(provider.requestImage(QStringLiteral("001"), nullptr, QSize(-1, -1)).constBits(), frame.constBits());
    }

    // The box is what the producer reduces the next frame to: the last scaled request, per device.
    void theLastAskedBoxIsKeptPerDevice()
    {
        UsbFrameProvider provider;
        QImage frame(40, 80, QImage::Format_ARGB32);
        frame.fill(Qt::red);
        QVERIFY(!provider.requestedBox(QStringLiteral("001")).isValid());
        provider.setFrame(QStringLiteral("001"), frame);
        provider.setFrame(QStringLiteral("002"), frame);
        provider.requestImage(QStringLiteral("001?v=1"), nullptr, QSize(-1, -1));
        QVERIFY(!provider.requestedBox(QStringLiteral("001")).isValid());
        provider.requestImage(QStringLiteral("001?v=1"), nullptr, QSize(20, 20));
        provider.requestImage(QStringLiteral("001?v=2"), nullptr, QSize(10, 30));
        QCOMPARE(provider.requestedBox(QStringLiteral("001")), QSize(10, 30));
        provider.setFrame(QStringLiteral("001"), frame);
        QCOMPARE(provider.requestedBox(QStringLiteral("001")), QSize(10, 30));
        QVERIFY(!provider.requestedBox(QStringLiteral("002")).isValid());
    }

    // Phone frames are opaque: the copy is opaque whatever the alpha bytes say, keeps the colour
    // and the aspect, and is never larger than the frame.
    void theReducedFrameIsOpaqueAndNeverEnlarged_data()
    {
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("phone into a card") << QSize(1170, 2532) << int(QImage::Format_ARGB32) << QSize(101, 217)
                                           << QSize(100, 217);
        QTest::newRow("premultiplied") << QSize(1170, 2532) << int(QImage::Format_ARGB32_Premultiplied)
                                       << QSize(101, 217) << QSize(100, 217);
        QTest::newRow("landscape into a card") << QSize(2532, 1170) << int(QImage::Format_ARGB32) << QSize(101, 217)
                                               << QSize(101, 46);
        QTest::newRow("box larger") << QSize(64, 32) << int(QImage::Format_ARGB32) << QSize(640, 320) << QSize(64, 32);
        QTest::newRow("empty box") << QSize(64, 32) << int(QImage::Format_ARGB32) << QSize(0, 10) << QSize(0, 0);
        QTest::newRow("no box") << QSize(64, 32) << int(QImage::Format_ARGB32) << QSize() << QSize(0, 0);
    }

    void theReducedFrameIsOpaqueAndNeverEnlarged()
    {
        QFETCH(QSize, frameSize);
        QFETCH(int, format);
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        QImage frame(frameSize, QImage::Format(format));
        // Alpha bytes other than 255 stand for pixels a decoder left unset; they are not read.
        frame.fill(QColor(30, 60, 90, 255));
        const QImage reduced = UsbFrameProvider::reducedFrame(frame, box);
        QCOMPARE(reduced.size(), expected);
        if (expected.isEmpty())
            return;
        if (expected != frameSize) {
            QCOMPARE(reduced.format(), QImage::Format_RGB32);
            QVERIFY(!reduced.hasAlphaChannel());
        }
        QCOMPARE(reduced.pixelColor(reduced.width() / 2, reduced.height() / 2), QColor(30, 60, 90));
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
