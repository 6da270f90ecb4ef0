#include "PaintedTextBlock.h"

#include "AssignChanged.h"
#include "CentredText.h"
#include "PaintedIcon.h"

#include <QColor>
#include <QDataStream>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace tavrin::qml {

namespace {

bool isDisc(const QVariantMap& part)
{
    return part.contains(QStringLiteral("disc"));
}

qreal numberOf(const QVariantMap& part, const char* key, qreal fallback)
{
    bool ok = false;
    const qreal value = part.value(QString::fromLatin1(key)).toReal(&ok);
    return ok ? value : fallback;
}

} // namespace

PaintedTextBlock::PaintedTextBlock(QQuickItem* parent) : ScaledPaintedItem(parent)
{
}

void PaintedTextBlock::setParts(const QVariantList& parts)
{
    if (assignChanged(parts_, parts))
        relayout();
}

void PaintedTextBlock::setSpacing(qreal spacing)
{
    if (assignChanged(spacing_, spacing))
        relayout();
}

void PaintedTextBlock::relayout()
{
    contentHeight_.reset();
    emit partsChanged();
    emit contentHeightChanged();
    repaint();
}

qreal PaintedTextBlock::layOutParagraph(QTextLayout& layout, const QVariantMap& part) const
{
    QFont font;
    font.setPixelSize(int(numberOf(part, "pixelSize", 10)));
    if (part.value(QStringLiteral("demiBold")).toBool())
        font.setWeight(QFont::DemiBold);
    // Each line as tall as the font's line times the factor, as a text item's proportional height.
    return layOutCentredText(layout, part.value(QStringLiteral("text")).toString(), font, width(),
                             numberOf(part, "lineHeight", 1));
}

qreal PaintedTextBlock::heightOf(const QVariantMap& part) const
{
    if (isDisc(part))
        return numberOf(part, "disc", 0);
    QTextLayout layout;
    return layOutParagraph(layout, part);
}

int PaintedTextBlock::lineCountOf(int index) const
{
    if (index < 0 || index >= parts_.size() || isDisc(parts_.at(index).toMap()))
        return 0;
    QTextLayout layout;
    layOutParagraph(layout, parts_.at(index).toMap());
    return layout.lineCount();
}

qreal PaintedTextBlock::widestLineOf(int index) const
{
    if (index < 0 || index >= parts_.size() || isDisc(parts_.at(index).toMap()))
        return 0;
    QTextLayout layout;
    layOutParagraph(layout, parts_.at(index).toMap());
    qreal widest = 0;
    for (int line = 0; line < layout.lineCount(); ++line)
        widest = std::max(widest, layout.lineAt(line).naturalTextWidth());
    return widest;
}

qreal PaintedTextBlock::contentHeight() const
{
    if (!contentHeight_) {
        qreal height = 0;
        for (qsizetype index = 0; index < parts_.size(); ++index)
            height += heightOf(parts_.at(index).toMap()) + (index > 0 ? spacing_ : 0);
        contentHeight_ = height;
    }
    return *contentHeight_;
}

QByteArray PaintedTextBlock::pictureKey() const
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << QByteArrayLiteral("block") << parts_ << spacing_;
    return key;
}

void PaintedTextBlock::paintPicture(QPainter* painter)
{
    qreal top = 0;
    for (const QVariant& entry : parts_) {
        const QVariantMap part = entry.toMap();
        const QColor color = part.value(QStringLiteral("color")).value<QColor>();
        qreal height = 0;
        if (isDisc(part)) {
            height = numberOf(part, "disc", 0);
            const QRectF disc((width() - height) / 2, top, height, height);
            painter->setPen(Qt::NoPen);
            painter->setBrush(color);
            painter->drawEllipse(disc);
            const qreal iconSize = numberOf(part, "iconSize", 0);
            const QImage icon = paintedIcon(part.value(QStringLiteral("icon")).toString(), iconSize, *this);
            if (!icon.isNull()) {
                const QRectF box(disc.center().x() - iconSize / 2, disc.center().y() - iconSize / 2, iconSize, iconSize);
                painter->drawImage(box, icon);
            }
        } else {
            QTextLayout layout;
            height = layOutParagraph(layout, part);
            painter->setPen(color);
            layout.draw(painter, QPointF(0, top));
        }
        top += height + spacing_;
    }
}

void PaintedTextBlock::resized(const QSizeF& oldSize)
{
    if (width() != oldSize.width()) {
        contentHeight_.reset();
        emit contentHeightChanged();
    }
}

} // namespace tavrin::qml
