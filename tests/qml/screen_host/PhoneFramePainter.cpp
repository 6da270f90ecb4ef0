#include "PhoneFramePainter.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>

namespace tavrin::test {

QImage paintPhoneFrame(int width, int height)
{
    QImage frame(width, height, QImage::Format_ARGB32);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wallpaper(0, 0, width, height);
    wallpaper.setColorAt(0, QColor(0x2b, 0x5f, 0xc9));
    wallpaper.setColorAt(1, QColor(0xc2, 0x4f, 0x9a));
    painter.fillRect(frame.rect(), wallpaper);

    const double unit = width / 390.0;
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(int(15 * unit));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(24 * unit, 12 * unit, 120 * unit, 24 * unit), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("9:41"));
    painter.drawText(QRectF(width - 144 * unit, 12 * unit, 120 * unit, 24 * unit), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("5G 100%"));

    const QColor tiles[] = {QColor(0x34, 0xc7, 0x59), QColor(0xff, 0x95, 0x00), QColor(0x5a, 0xc8, 0xfa),
                            QColor(0xff, 0x3b, 0x30), QColor(0xaf, 0x52, 0xde), QColor(0xff, 0xcc, 0x00)};
    const QString names[] = {QStringLiteral("信息"), QStringLiteral("相册"), QStringLiteral("天气"),
                             QStringLiteral("音乐"), QStringLiteral("播客"), QStringLiteral("备忘录")};
    font.setPixelSize(int(11 * unit));
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    const double tile = 62 * unit;
    const double gapX = (width - 4 * tile) / 5;
    for (int n = 0; n < 24; ++n) {
        const double x = gapX + (n % 4) * (tile + gapX);
        const double y = 80 * unit + (n / 4) * (tile + 34 * unit);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tiles[n % 6]);
        painter.drawRoundedRect(QRectF(x, y, tile, tile), 14 * unit, 14 * unit);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(x - 10 * unit, y + tile + 4 * unit, tile + 20 * unit, 18 * unit), Qt::AlignCenter,
                         names[n % 6]);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.drawRoundedRect(QRectF(16 * unit, height - 110 * unit, width - 32 * unit, 88 * unit), 26 * unit, 26 * unit);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(width / 2.0 - 70 * unit, height - 14 * unit, 140 * unit, 5 * unit), 3 * unit, 3 * unit);
    return frame;
}

} // namespace tavrin::test
