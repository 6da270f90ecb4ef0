#include "PaintedBadge.h"

#include "AssignChanged.h"

#include <QDataStream>
#include <QFontMetricsF>
#include <QIODevice>
#include <QPainter>

#include <QPen>

#include <algorithm>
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

void PaintedBadge::setBorderColor(const QColor& color)
{
    if (assignChanged(borderColor_, color))
        changed();
}

void PaintedBadge::setBorderWidth(qreal width)
{
    if (assignChanged(borderWidth_, std::max<qreal>(0, width)))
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
    const QRectF area(0, 0, width(), height());
    painter->setBrush(color_);
    const qreal border = std::min({borderWidth_, width() / 2, height() / 2});
    if (border > 0 && borderColor_.alpha() > 0) {
        // The pen's middle runs half its width inside the edge, so the border lies within the
        // rectangle, as a rectangle item's does.
        const qreal inset = border / 2;
        const qreal radius = std::max<qreal>(0, radius_ - inset);
        painter->setPen(QPen(borderColor_, border));
        painter->drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), radius, radius);
    } else {
        painter->setPen(Qt::NoPen);
        painter->drawRoundedRect(area, radius_, radius_);
    }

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
    out << QByteArrayLiteral("badge") << text_ << color_ << textColor_ << radius_ << pixelSize_ << demiBold_
        << borderColor_ << borderWidth_;
    return key;
}

void PaintedBadge::changed()
{
    emit contentChanged();
    repaint();
}

} // namespace tavrin::qml
