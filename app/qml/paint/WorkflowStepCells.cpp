#include "WorkflowStepCells.h"

#include "AssignChanged.h"
#include "PaintedTextureSize.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace tavrin::qml {

WorkflowStepCells::WorkflowStepCells(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    // Drawn 1:1 at the size it is shown: filtering would only soften the glyphs.
    setSmooth(false);
    setAntialiasing(true);
    setOpaquePainting(false);
}

void WorkflowStepCells::setSteps(const QVariantList& steps)
{
    if (steps_ == steps)
        return;
    steps_ = steps;
    emit stepsChanged();
    emit cellWidthChanged();
    update();
}

void WorkflowStepCells::setStatusColors(const QVariantList& colors)
{
    if (assignChanged(statusColors_, colors))
        restyle();
}

void WorkflowStepCells::setTitleColor(const QColor& color)
{
    if (assignChanged(titleColor_, color))
        restyle();
}

void WorkflowStepCells::setTitlePixelSize(int size)
{
    if (assignChanged(titlePixelSize_, size))
        restyle();
}

void WorkflowStepCells::setTitleLineHeight(qreal height)
{
    if (assignChanged(titleLineHeight_, height))
        restyle();
}

void WorkflowStepCells::setStatusPixelSize(int size)
{
    if (assignChanged(statusPixelSize_, size))
        restyle();
}

void WorkflowStepCells::setStatusLineHeight(qreal height)
{
    if (assignChanged(statusLineHeight_, height))
        restyle();
}

void WorkflowStepCells::setSpacing(qreal spacing)
{
    if (spacing_ == spacing)
        return;
    spacing_ = spacing;
    restyle();
    emit cellWidthChanged();
}

void WorkflowStepCells::setLineSpacing(qreal spacing)
{
    if (assignChanged(lineSpacing_, spacing))
        restyle();
}

void WorkflowStepCells::setRenderScale(qreal scale)
{
    if (!(scale > 0) || renderScale_ == scale)
        return;
    renderScale_ = scale;
    updateTextureSize();
    restyle();
}

qreal WorkflowStepCells::cellWidth() const
{
    const auto count = qreal(steps_.size());
    return std::max<qreal>(0, (width() - spacing_ * std::max<qreal>(0, count - 1)) / std::max<qreal>(1, count));
}

qreal WorkflowStepCells::lineBoxHeight(bool status) const
{
    // As a text item lays out one line: never shorter than the font's own line, rounded up.
    const qreal least = status ? statusLineHeight_ : titleLineHeight_;
    return std::max(least, std::ceil(QFontMetricsF(fontOf(status)).height()));
}

qreal WorkflowStepCells::contentHeight() const
{
    return lineBoxHeight(false) + lineSpacing_ + lineBoxHeight(true);
}

QString WorkflowStepCells::shownTitle(int index) const
{
    return shown(index, false);
}

QString WorkflowStepCells::shownStatus(int index) const
{
    return shown(index, true);
}

QString WorkflowStepCells::textOf(int index, const char* key) const
{
    if (index < 0 || index >= steps_.size())
        return {};
    const QVariant value = steps_.at(index).toMap().value(QString::fromLatin1(key));
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

QFont WorkflowStepCells::fontOf(bool status) const
{
    QFont font;
    font.setPixelSize(status ? statusPixelSize_ : titlePixelSize_);
    if (status)
        font.setWeight(QFont::DemiBold);
    return font;
}

QString WorkflowStepCells::shown(int index, bool status) const
{
    const QString text = textOf(index, status ? "status" : "title");
    return QFontMetricsF(fontOf(status)).elidedText(text, Qt::ElideRight, cellWidth());
}

void WorkflowStepCells::paint(QPainter* painter)
{
    const qreal cell = cellWidth();
    for (bool status : {false, true}) {
        const QFont font = fontOf(status);
        const QFontMetricsF metrics(font);
        painter->setFont(font);
        const qreal lineTop = status ? lineBoxHeight(false) + lineSpacing_ : 0;
        const qreal baseline = lineTop + metrics.ascent();
        for (int index = 0; index < steps_.size(); ++index) {
            QColor color = titleColor_;
            if (status && index < statusColors_.size()) {
                const QColor given = statusColors_.at(index).value<QColor>();
                if (given.isValid())
                    color = given;
            }
            painter->setPen(color);
            const QString text = shown(index, status);
            const qreal left = index * (cell + spacing_);
            const qreal x = left + (cell - metrics.horizontalAdvance(text)) / 2;
            painter->drawText(QPointF(x, baseline), text);
        }
    }
}

void WorkflowStepCells::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        updateTextureSize();
        if (newGeometry.width() != oldGeometry.width())
            emit cellWidthChanged();
        update();
    }
}

void WorkflowStepCells::restyle()
{
    emit styleChanged();
    update();
}

void WorkflowStepCells::updateTextureSize()
{
    setTextureSize(paintedTextureSize(*this, renderScale_));
}

} // namespace tavrin::qml
