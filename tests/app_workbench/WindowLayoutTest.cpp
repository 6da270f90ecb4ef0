#include "workbench/FrameColours.h"
#include "workbench/WindowLayout.h"

#include <QTest>

using namespace workbench;

namespace {

const QMargins phoneFrame(8, 31, 8, 8); // left, top, right, bottom
const QRect fullHd(0, 0, 1920, 1040);
const QSize phone(276, 570);

} // namespace

Q_DECLARE_METATYPE(workbench::TiledWindow)

class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void registrationPlacement_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<int>("index");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("framePosition");
        // (1920 - 276 - 16) / 2 = 814, (1040 - 570 - 39) / 2 = 215
        QTest::newRow("first window centred") << fullHd << phone << phoneFrame << 0 << phone << QPoint(814, 215);
        QTest::newRow("second window 24 px right") << fullHd << phone << phoneFrame << 1 << phone << QPoint(838, 215);
        QTest::newRow("eighth window") << fullHd << phone << phoneFrame << 7 << phone << QPoint(982, 215);
        QTest::newRow("ninth window like the first") << fullHd << phone << phoneFrame << 8 << phone << QPoint(814, 215);
        QTest::newRow("area away from the origin") << QRect(1920, 40, 1920, 1040) << phone << phoneFrame << 0 << phone
                                                   << QPoint(2734, 255);
        QTest::newRow("oversized shrunk to the area, at its top-left")
            << QRect(100, 40, 1920, 1040) << QSize(3000, 2000) << phoneFrame << 3 << QSize(1904, 1001) << QPoint(100, 40);
        QTest::newRow("never below 120 x 120") << QRect(0, 0, 100, 100) << QSize(500, 500) << phoneFrame << 0
                                               << QSize(120, 120) << QPoint(0, 0);
        QTest::newRow("small window never grows") << fullHd << QSize(50, 60) << QMargins() << 0 << QSize(50, 60)
                                                  << QPoint(935, 490);
        QTest::newRow("shift stops at the right edge") << QRect(0, 0, 400, 300) << QSize(300, 200) << QMargins() << 5
                                                       << QSize(300, 200) << QPoint(100, 50);
    }

    void registrationPlacement()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, client);
        QFETCH(QMargins, frame);
        QFETCH(int, index);
        QFETCH(QSize, size);
        QFETCH(QPoint, framePosition);
        const WindowPlacement placement = workbench::registrationPlacement(available, client, frame, index);
        QCOMPARE(placement.clientSize, size);
        QCOMPARE(placement.framePosition, framePosition);
    }

    void tiling_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QList<TiledWindow>>("windows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QList<QRect>>("frames"); // frame position and client size of each window
        const TiledWindow portrait{phone, phoneFrame, QSize(120, 120)};
        // One column: 1024 - 8 - 39 = 977 high is the limit; 977 / 570 scales 276 to 473.
        QTest::newRow("one window fills the usable area")
            << fullHd << QList<TiledWindow>{portrait} << 1 << QList<QRect>{QRect(8, 8, 473, 977)};
        // Three columns of 634 px keep the full height (factor 1.714); two columns of two rows
        // give 0.816, one column 0.516.
        QTest::newRow("three portrait windows side by side")
            << fullHd << QList<TiledWindow>{portrait, portrait, portrait} << 3
            << QList<QRect>{QRect(8, 8, 473, 977), QRect(642, 8, 473, 977), QRect(1276, 8, 473, 977)};
        // Two squares on a square area: one column and two columns both give 1.92.
        const TiledWindow square{QSize(100, 100), QMargins(), QSize()};
        QTest::newRow("a tie takes the fewer columns")
            << QRect(0, 0, 416, 416) << QList<TiledWindow>{square, square} << 1
            << QList<QRect>{QRect(8, 8, 192, 192), QRect(8, 208, 192, 192)};
        // A window whose scaled size falls below its minimum keeps the minimum.
        // 392 / 400 scales the width to 98, below the minimum of 300.
        const TiledWindow wideMinimum{QSize(100, 400), QMargins(), QSize(300, 50)};
        QTest::newRow("minimum size kept") << QRect(0, 0, 416, 416) << QList<TiledWindow>{wideMinimum} << 1
                                           << QList<QRect>{QRect(8, 8, 300, 392)};
        QTest::newRow("landscape and portrait in one grid")
            << QRect(0, 0, 1016, 516) << QList<TiledWindow>{{QSize(400, 200), QMargins(), QSize()}, square} << 2
            << QList<QRect>{QRect(8, 8, 492, 246), QRect(508, 8, 492, 492)};
    }

    void tiling()
    {
        QFETCH(QRect, available);
        QFETCH(QList<TiledWindow>, windows);
        QFETCH(int, columns);
        QFETCH(QList<QRect>, frames);
        const TileLayout layout = tileLayout(available, windows);
        QCOMPARE(layout.columns, columns);
        QList<QRect> actual;
        for (const WindowPlacement& placement : layout.placements)
            actual.append(QRect(placement.framePosition, placement.clientSize));
        QCOMPARE(actual, frames);
    }

    void tilingThatCannotKeepTheMinimumSizesPlacesNothing()
    {
        const TiledWindow large{phone, phoneFrame, QSize(1000, 600)};
        const TileLayout layout = tileLayout(fullHd, {large, large, large});
        QCOMPARE(layout.factor, 0.0);
        QVERIFY(layout.placements.isEmpty());
        QVERIFY(tileLayout(fullHd, {}).placements.isEmpty());
    }

    void centring_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QPoint>("position");
        // The centre of 0..1919 is 959 (the last pixel counts, the division truncates).
        QTest::newRow("even area") << fullHd << phone << QPoint(821, 234);
        QTest::newRow("odd area") << QRect(0, 0, 1921, 1041) << phone << QPoint(822, 235);
        QTest::newRow("odd client on an offset area") << QRect(100, 50, 1001, 601) << QSize(301, 201) << QPoint(450, 250);
        QTest::newRow("client larger than the area") << QRect(0, 0, 100, 100) << QSize(300, 300) << QPoint(-101, -101);
    }

    void centring()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, client);
        QFETCH(QPoint, position);
        QCOMPARE(centredClientPosition(available, client), position);
    }

    void frameColours_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<uint>("colorRef");
        QTest::addColumn<uint>("text");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark workbench background") << QColor(0x15, 0x1b, 0x29) << 0x291b15u << 0xF9EFE8u << true;
        QTest::newRow("light workbench background") << QColor(0xee, 0xf2, 0xf8) << 0xf8f2eeu << 0x3C2B20u << false;
        QTest::newRow("lightness 127 is dark") << QColor(127, 127, 127) << 0x7f7f7fu << 0xF9EFE8u << true;
        QTest::newRow("lightness 128 is light") << QColor(128, 128, 128) << 0x808080u << 0x3C2B20u << false;
        QTest::newRow("black") << QColor(Qt::black) << 0x000000u << 0xF9EFE8u << true;
        QTest::newRow("white") << QColor(Qt::white) << 0xffffffu << 0x3C2B20u << false;
        QTest::newRow("saturated blue reads dark") << QColor(0x00, 0x00, 0xc0) << 0xc00000u << 0xF9EFE8u << true;
    }

    void frameColours()
    {
        QFETCH(QColor, background);
        QFETCH(uint, colorRef);
        QFETCH(uint, text);
        QFETCH(bool, dark);
        const platform::WindowFrameColours colours = frameColoursFor(background);
        QCOMPARE(colours.border, colorRef);
        QCOMPARE(colours.caption, colorRef);
        QCOMPARE(colours.captionText, text);
        QCOMPARE(colours.darkCaption, dark);
    }
};

QTEST_APPLESS_MAIN(WindowLayoutTest)
#include "WindowLayoutTest.moc"
