/*
 * Paints a row of equal cells, a title line above a status line in each, and a stack of messages
 * starting at messagesTop_. Setters act only on a real change: they signal it and ask for a
 * repaint, and those that affect the messages' height drop its cached value first. Measuring and
 * painting go through the same font, elision and layout helpers, so the sizes and texts reported
 * are those drawn.
 */
#include "WorkflowStepCells.h"

#include "AssignChanged.h"
#include "CentredText.h"

#include <QFontMetricsF>
#include <QDataStream>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavrin::qml {

WorkflowStepCells::WorkflowStepCells(QQuickItem* parent) : ScaledPaintedItem(parent)
{
}

// The number of steps divides the width, so the cell width is announced too, even when the new
// list is as long as the old one.
void WorkflowStepCells::setSteps(const QVariantList& steps)
{
    if (!assignChanged(steps_, steps))
        return;
    emit stepsChanged();
    emit cellWidthChanged();
    repaint();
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
    if (!assignChanged(spacing_, spacing))
        return;
    restyle();
    emit cellWidthChanged();
}

void WorkflowStepCells::setLineSpacing(qreal spacing)
{
    if (assignChanged(lineSpacing_, spacing))
        restyle();
}

// With a width of 320, a spacing of 10 and 3 steps, the two gaps take 20 and each cell gets 100.
// Without steps the result is the whole width, and when the gaps need more than the width it is 0,
// not negative.
qreal WorkflowStepCells::cellWidth() const
{
    const auto count = qreal(steps_.size());
    return std::max<qreal>(0, (width() - spacing_ * std::max<qreal>(0, count - 1)) / std::max<qreal>(1, count));
}

qreal WorkflowStepCells::lineBoxHeight(bool status) const
{
    // As a text item lays out one line: never shorter than the font's own line, rounded up.
    const qreal least = status ? statusLineHeight_ : titleLineHeight_;
    // A font line of 16.4 counts as 17: a line height of 14 then gives 17, one of 20 gives 20.
    return std::max(least, std::ceil(QFontMetricsF(fontOf(status)).height()));
}

void WorkflowStepCells::setMessages(const QStringList& messages)
{
    if (!assignChanged(messages_, messages))
        return;
    // Dropped before the signals, so that a handler reading the height gets a new measurement.
    messagesHeight_.reset();
    emit messagesChanged();
    emit messagesHeightChanged();
    repaint();
}

void WorkflowStepCells::setMessagesTop(qreal top)
{
    if (assignChanged(messagesTop_, top))
        restyle();
}

void WorkflowStepCells::setMessagePixelSize(int size)
{
    if (!assignChanged(messagePixelSize_, size))
        return;
    // Reset ahead of restyle(), whose signal may already lead a handler to read the height.
    messagesHeight_.reset();
    restyle();
    emit messagesHeightChanged();
}

void WorkflowStepCells::setMessageColor(const QColor& color)
{
    if (assignChanged(messageColor_, color))
        restyle();
}

// Messages are laid out across the whole item, not a cell. The caller owns the layout and can draw
// it afterwards.
qreal WorkflowStepCells::layOutMessage(QTextLayout& layout, const QString& text) const
{
    QFont font;
    font.setPixelSize(messagePixelSize_);
    return layOutCentredText(layout, text, font, width());
}

// Measured on first use and kept until the messages, their pixel size or the item's width change.
// Anything else that comes to affect the layout must reset it as well. An empty list is cached as
// 0, which differs from not yet measured.
qreal WorkflowStepCells::messagesHeight() const
{
    if (!messagesHeight_) {
        qreal height = 0;
        for (const QString& message : messages_) {
            QTextLayout layout;
            height += layOutMessage(layout, message);
        }
        messagesHeight_ = height;
    }
    return *messagesHeight_;
}

// Covers the two lines of the cells only; the messages are not counted.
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
    // An index out of range, a missing key and a null value all give an empty text.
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

// Items with equal keys show one shared picture, so whatever paintPicture reads must be written
// here, or an item could show another's look. The size is added by the base class, and the leading
// word sets these keys apart from those of other kinds of item.
QByteArray WorkflowStepCells::pictureKey() const
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << QByteArrayLiteral("steps") << steps_ << statusColors_ << titleColor_ << titlePixelSize_
        << titleLineHeight_ << statusPixelSize_ << statusLineHeight_ << spacing_ << lineSpacing_ << messages_
        << messagesTop_ << messagePixelSize_ << messageColor_;
    return key;
}

void WorkflowStepCells::paintPicture(QPainter* painter)
{
    const qreal cell = cellWidth();
    for (bool status : {false, true}) {
        const QFont font = fontOf(status);
        const QFontMetricsF metrics(font);
        painter->setFont(font);
        const qreal lineTop = status ? lineBoxHeight(false) + lineSpacing_ : 0;
        // drawText places text by its baseline. The font's line starts at the top of its box, so
        // extra line height falls below the text.
        const qreal baseline = lineTop + metrics.ascent();
        for (int index = 0; index < steps_.size(); ++index) {
            // A status without a valid colour of its own, or beyond the end of the colour list,
            // takes the title's colour.
            QColor color = titleColor_;
            if (status && index < statusColors_.size()) {
                const QColor given = statusColors_.at(index).value<QColor>();
                if (given.isValid())
                    color = given;
            }
            painter->setPen(color);
            const QString text = shown(index, status);
            const qreal left = index * (cell + spacing_);
            // For index 1 with cells of 100 and a spacing of 10, the cell starts at 110, and a
            // text 40 wide is drawn from 140.
            const qreal x = left + (cell - metrics.horizontalAdvance(text)) / 2;
            painter->drawText(QPointF(x, baseline), text);
        }
    }

    painter->setPen(messageColor_);
    qreal top = messagesTop_;
    for (const QString& message : messages_) {
        QTextLayout layout;
        // The same heights that messagesHeight() adds up, so the stack ends at messagesTop_ plus
        // that sum.
        const qreal height = layOutMessage(layout, message);
        layout.draw(painter, QPointF(0, top));
        top += height;
    }
}

// Cells and message wrapping depend on the width alone, so a change of height keeps the cached
// value and sends no signals.
void WorkflowStepCells::resized(const QSizeF& oldSize)
{
    if (width() != oldSize.width()) {
        messagesHeight_.reset();
        emit cellWidthChanged();
        emit messagesHeightChanged();
    }
}

void WorkflowStepCells::restyle()
{
    emit styleChanged();
    repaint();
}

} // namespace tavrin::qml
