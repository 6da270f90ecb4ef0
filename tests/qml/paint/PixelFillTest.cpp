// Straight pixel writes against the raster painter they stand in for: the same rectangles, under
// moves and scales that put edges anywhere within a pixel, must give the same pixels.
#include "paint/PixelFill.h"

#include <QPixmap>
#include <QTest>

#include <random>

using tavrin::qml::directPixels;
using tavrin::qml::fillPixels;
using tavrin::qml::filledPixels;

namespace {

constexpr QRgb kBackground = 0xff102030;
constexpr QRgb kColour = 0xffe8f1ff;

// The first pixel where two pictures differ, or an empty text.
QString firstDifference(const QImage& expected, const QImage& actual)
{
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (expected.pixel(x, y) != actual.pixel(x, y))
                return QStringLiteral("%1,%2: %3 written as %4")
                    .arg(x).arg(y).arg(expected.pixel(x, y), 8, 16).arg(actual.pixel(x, y), 8, 16);
        }
    }
    return {};
}

// Fills `area` under `toWindow` on a picture of `format` with the painter, and writes it on a
// twin; the first pixel where the two differ, or an empty text.
QString writtenUnlikePainted(const QTransform& toWindow, const QRectF& area, QImage::Format format)
{
    QImage painted(80, 64, format);
    painted.fill(kBackground);
    QImage written = painted.copy();
    {
        QPainter painter(&painted);
        painter.setTransform(toWindow);
        painter.fillRect(area, QColor::fromRgba(kColour));
    }
    fillPixels(written, filledPixels(toWindow.mapRect(area)), kColour);
    return firstDifference(painted, written);
}

} // namespace

class PixelFillTest : public QObject {
    Q_OBJECT

private slots:
    void writesThePixelsThePainterFills_data()
    {
        QTest::addColumn<QTransform>("toWindow");
        QTest::addColumn<QRectF>("area");
        QTest::newRow("whole pixels") << QTransform() << QRectF(3, 4, 20, 10);
        QTest::newRow("half pixels") << QTransform::fromTranslate(0.5, 0.5) << QRectF(3, 4, 20.5, 10);
        QTest::newRow("just under half") << QTransform::fromTranslate(0.49, 0.51) << QRectF(3, 4, 1, 1);
        QTest::newRow("one pixel's width at a quarter") << QTransform::fromTranslate(10.25, 0) << QRectF(0, 0, 1, 30);
        QTest::newRow("narrower than a pixel") << QTransform::fromTranslate(10.25, 3) << QRectF(0, 0, 0.4, 30);
        QTest::newRow("wall scale") << (QTransform::fromScale(0.3918, 0.3918) * QTransform::fromTranslate(17.25, 3.75))
                                    << QRectF(13, 1, 194, 1);
        QTest::newRow("half scale at half pixels")
            << (QTransform::fromScale(0.5, 0.5) * QTransform::fromTranslate(10.5, 0.5)) << QRectF(1, 13, 1, 452);
        QTest::newRow("above and left of the picture") << QTransform::fromTranslate(-30.5, -7.25) << QRectF(0, 0, 50, 20);
        QTest::newRow("past the picture's edges") << QTransform::fromTranslate(60.5, 50.5) << QRectF(0, 0, 50, 50);
    }

    void writesThePixelsThePainterFills()
    {
        QFETCH(QTransform, toWindow);
        QFETCH(QRectF, area);
        QCOMPARE(writtenUnlikePainted(toWindow, area, QImage::Format_RGB32), QString());
    }

    // Many places and sizes at random: a rounding that differs at some fraction shows here.
    void agreesWithThePainterAnywhereWithinAPixel()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> place(-10, 60);
        std::uniform_real_distribution<double> size(0.2, 30);
        std::uniform_real_distribution<double> scale(0.25, 2);
        for (int round = 0; round < 2000; ++round) {
            QTransform toWindow = QTransform::fromTranslate(place(random), place(random));
            if (round % 2 == 1)
                toWindow = QTransform::fromScale(scale(random), scale(random)) * toWindow;
            const QRectF area(place(random) / 4, place(random) / 4, size(random), size(random));
            const QString difference = writtenUnlikePainted(toWindow, area, QImage::Format_ARGB32_Premultiplied);
            if (!difference.isEmpty())
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(difference)));
        }
    }

    // The writes land in the picture being painted, beside the painter's own; a copy taken while
    // painting is a picture of its own and keeps the old pixels.
    void writesIntoThePaintedPictureBesideThePainter()
    {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(kBackground);
        QPainter painter(&picture);
        const QImage copy = picture;
        QImage* target = directPixels(&painter);
        QVERIFY(target != nullptr);
        fillPixels(*target, QRect(2, 2, 4, 4), kColour);
        painter.fillRect(QRect(8, 8, 2, 2), QColor::fromRgba(kColour));
        painter.end();
        QCOMPARE(picture.pixel(3, 3), kColour);
        QCOMPARE(picture.pixel(8, 8), kColour);
        QCOMPARE(copy.pixel(3, 3), kBackground);
    }

    void leavesToThePainterWhatItWouldPaintOtherwise()
    {
        QImage rgb32(8, 8, QImage::Format_RGB32);
        QImage rgb16(8, 8, QImage::Format_RGB16);
        QImage doubled(16, 16, QImage::Format_ARGB32_Premultiplied);
        doubled.setDevicePixelRatio(2);
        QPixmap pixmap(8, 8);
        {
            QPainter painter(&rgb32);
            QVERIFY(directPixels(&painter) == &rgb32);
            painter.setTransform(QTransform::fromScale(0.5, 0.5));
            QVERIFY(directPixels(&painter) == &rgb32);
            painter.setOpacity(0.5);
            QVERIFY(directPixels(&painter) == nullptr);
            painter.setOpacity(1);
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            QVERIFY(directPixels(&painter) == nullptr);
        }
        {
            QPainter painter(&rgb16);
            QVERIFY(directPixels(&painter) == nullptr);
        }
        {
            QPainter painter(&doubled);
            QVERIFY(directPixels(&painter) == nullptr);
        }
        {
            QPainter painter(&pixmap);
            QVERIFY(directPixels(&painter) == nullptr);
        }
        QVERIFY(directPixels(nullptr) == nullptr);
    }
};

QTEST_MAIN(PixelFillTest)
#include "PixelFillTest.moc"
