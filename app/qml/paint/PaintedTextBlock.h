#pragma once
// A column of centred parts drawn as one cached picture: paragraphs (wrapped at word boundaries or
// anywhere, shown literally) and discs (a filled circle with an icon in its middle), one under the
// other with `spacing` between them, instead of one scene item each.
//   paragraph: {"text", "pixelSize", "demiBold", "color", "lineHeight" (times the font's line)}
//   disc:      {"disc" (diameter), "color", "icon" (URL), "iconSize"}
#include "ScaledPaintedItem.h"

#include <QVariantList>
#include <optional>
#include <QtQml/qqmlregistration.h>

class QTextLayout;

namespace tavrin::qml {

class PaintedTextBlock : public tavrin::qml::ScaledPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList parts READ parts WRITE setParts NOTIFY partsChanged)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY partsChanged)
    // The height the parts take at the item's width.
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentHeightChanged)

public:
    explicit PaintedTextBlock(QQuickItem* parent = nullptr);

    QVariantList parts() const { return parts_; }
    void setParts(const QVariantList& parts);
    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);
    qreal contentHeight() const;
    // A paragraph's lines at the item's width, and its widest line (0 for a disc or no part).
    Q_INVOKABLE int lineCountOf(int index) const;
    Q_INVOKABLE qreal widestLineOf(int index) const;

    void paintPicture(QPainter* painter) override;
    QByteArray pictureKey() const override;

signals:
    void partsChanged();
    void contentHeightChanged();

protected:
    void resized(const QSizeF& oldSize) override;

private:
    // Lays a paragraph out in `layout`; returns the height it takes.
    qreal layOutParagraph(QTextLayout& layout, const QVariantMap& part) const;
    qreal heightOf(const QVariantMap& part) const;

    // Emits the change and forgets the measured height.
    void relayout();

    QVariantList parts_;
    qreal spacing_ = 0;
    // The height last measured, until the parts or the width change (bindings read it often).
    mutable std::optional<qreal> contentHeight_;
};

} // namespace tavrin::qml
