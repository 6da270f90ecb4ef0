#include "DeviceCardFooter.h"

#include "AssignChanged.h"
#include "PaintedIcon.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavrin::qml {

namespace {

constexpr qreal kIconSize = 13;
constexpr qreal kLastIconBox = 18;
constexpr qreal kIconSpacing = 9;
constexpr qreal kNumberGap = 4;
constexpr qreal kNameGap = 5;

QFont numberFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

QFont nameFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}

// A text item's height for one line: the font's line, rounded up.
qreal lineHeightOf(const QFont& font)
{
    return std::ceil(QFontMetricsF(font).height());
}

} // namespace

DeviceCardFooter::DeviceCardFooter(QQuickItem* parent) : ScaledPaintedItem(parent)
{
}

void DeviceCardFooter::setNumber(const QString& number)
{
    if (assignChanged(number_, number))
        changed();
}

void DeviceCardFooter::setName(const QString& name)
{
    if (assignChanged(name_, name))
        changed();
}

void DeviceCardFooter::setNumberColor(const QColor& color)
{
    if (assignChanged(numberColor_, color))
        changed();
}

void DeviceCardFooter::setNameColor(const QColor& color)
{
    if (assignChanged(nameColor_, color))
        changed();
}

void DeviceCardFooter::setIcons(const QStringList& icons)
{
    if (assignChanged(icons_, icons))
        changed();
}

void DeviceCardFooter::setLeftInset(qreal inset)
{
    if (assignChanged(leftInset_, inset))
        changed();
}

DeviceCardFooter::Layout DeviceCardFooter::layout() const
{
    Layout result;
    const qreal middle = height() / 2;
    result.numberTop = middle - lineHeightOf(numberFont()) / 2;
    result.nameTop = middle - lineHeightOf(nameFont()) / 2;

    // The icons sit in a row at the right edge, centred on the line.
    const auto count = qsizetype(icons_.size());
    qreal rowWidth = 0;
    for (qsizetype index = 0; index < count; ++index)
        rowWidth += (index + 1 == count ? kLastIconBox : kIconSize) + (index > 0 ? kIconSpacing : 0);
    const qreal rowLeft = width() - rowWidth;
    qreal left = rowLeft;
    for (qsizetype index = 0; index < count; ++index) {
        const qreal box = index + 1 == count ? kLastIconBox : kIconSize;
        const qreal inset = (box - kIconSize) / 2;
        result.iconBoxes.emplace_back(left + inset, middle - box / 2 + inset, kIconSize, kIconSize);
        left += box + kIconSpacing;
    }
    result.numberLeft = leftInset_;
    result.nameLeft = leftInset_ + QFontMetricsF(numberFont()).horizontalAdvance(number_) + kNumberGap;
    result.nameWidth = std::max<qreal>(0, rowLeft - kNameGap - result.nameLeft);
    return result;
}

QString DeviceCardFooter::shownName() const
{
    return QFontMetricsF(nameFont()).elidedText(nameLine(), Qt::ElideRight, layout().nameWidth);
}

bool DeviceCardFooter::nameTruncated() const
{
    return shownName() != nameLine();
}

QRectF DeviceCardFooter::lastIconBox() const
{
    const Layout placed = layout();
    if (placed.iconBoxes.empty())
        return {};
    const qreal inset = (kLastIconBox - kIconSize) / 2;
    return placed.iconBoxes.back().adjusted(-inset, -inset, inset, inset);
}

bool DeviceCardFooter::iconsReady() const
{
    return std::all_of(icons_.begin(), icons_.end(), [this](const QString& url) { return !paintedIcon(url, kIconSize, *this).isNull(); });
}

void DeviceCardFooter::paintPicture(QPainter* painter)
{
    const Layout placed = layout();
    const QFont number = numberFont();
    painter->setFont(number);
    painter->setPen(numberColor_);
    painter->drawText(QPointF(placed.numberLeft, placed.numberTop + QFontMetricsF(number).ascent()), number_);

    const QFont name = nameFont();
    painter->setFont(name);
    painter->setPen(nameColor_);
    painter->drawText(QPointF(placed.nameLeft, placed.nameTop + QFontMetricsF(name).ascent()), shownName());

    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (qsizetype index = 0; index < icons_.size() && index < qsizetype(placed.iconBoxes.size()); ++index) {
        const QImage image = paintedIcon(icons_.at(index), kIconSize, *this);
        if (!image.isNull())
            painter->drawImage(placed.iconBoxes[size_t(index)], image);
    }
}

void DeviceCardFooter::resized(const QSizeF& oldSize)
{
    Q_UNUSED(oldSize);
    emit layoutChanged();
}

void DeviceCardFooter::changed()
{
    emit contentChanged();
    emit layoutChanged();
    repaint();
}

} // namespace tavrin::qml
