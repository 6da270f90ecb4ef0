#include "PaintedBadge.h"

#include "AssignChanged.h"

#include <QDataStream>
#include <QFontMetricsF>
#include <QIODevice>
#include <QPainter>

#include <cmath>

namespace tavrin::qml {

PaintedBadge::PaintedBadge(QQuickItem* parent) : ScaledPaintedItem(parent)
{
}

void PaintedBadge::setText(const QString& text)
{
    if (assignChanged(text_, text))
        changed();
}

void PaintedBadge::setColor(const QColor& color)
{
    if (assignChanged(color_, color))
        changed();
}

void PaintedBadge::setTextColor(const QColor& color)
{
    if (assignChanged(textColor_, color))
        changed();
}

void PaintedBadge::setRadius(qreal radius)
{
    if (assignChanged(radius_, radius))
        changed();
}

void PaintedBadge::setPixelSize(int size)
{
    if (assignChanged(pixelSize_, size))
        changed();
}

void PaintedBadge::setDemiBold(bool demiBold)
{
    if (assignChanged(demiBold_, demiBold))
        changed();
}

QFont PaintedBadge::font() const
{
    QFont font;
    font.setPixelSize(pixelSize_);
    if (demiBold_)
        font.setWeight(QFont::DemiBold);
    return font;
}

qreal PaintedBadge::textWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(text_);
}

void PaintedBadge::paintPicture(QPainter* painter)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    painter->drawRoundedRect(QRectF(0, 0, width(), height()), radius_, radius_);

    const QFont shown = font();
    const QFontMetricsF metrics(shown);
    // Centred as a text item anchored to the centre: its box is the font's line, rounded up.
    const qreal left = (width() - metrics.horizontalAdvance(text_)) / 2;
    const qreal top = (height() - std::ceil(metrics.height())) / 2;
    painter->setFont(shown);
    painter->setPen(textColor_);
    painter->drawText(QPointF(left, top + metrics.ascent()), text_);
}

QByteArray PaintedBadge::pictureKey() const
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << QByteArrayLiteral("badge") << text_ << color_ << textColor_ << radius_ << pixelSize_ << demiBold_;
    return key;
}

void PaintedBadge::changed()
{
    emit contentChanged();
    repaint();
}

} // namespace tavrin::qml
