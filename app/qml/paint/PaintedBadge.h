#pragma once
// A small rounded label: a filled rounded rectangle, with a border inside its edge if one is set,
// and one line of text centred in it, drawn as one cached picture instead of a rectangle and a
// text item. Without text it is a rounded panel.
#include "ScaledPaintedItem.h"

#include <QColor>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tavrin::qml {

class PaintedBadge : public tavrin::qml::ScaledPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Shown literally.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY contentChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY contentChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY contentChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY contentChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY contentChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY contentChanged)
    Q_PROPERTY(int pixelSize READ pixelSize WRITE setPixelSize NOTIFY contentChanged)
    Q_PROPERTY(bool demiBold READ demiBold WRITE setDemiBold NOTIFY contentChanged)
    // The text's own width, as a text item's implicit width.
    Q_PROPERTY(qreal textWidth READ textWidth NOTIFY contentChanged)

public:
    explicit PaintedBadge(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    qreal borderWidth() const { return borderWidth_; }
    void setBorderWidth(qreal width);
    int pixelSize() const { return pixelSize_; }
    void setPixelSize(int size);
    bool demiBold() const { return demiBold_; }
    void setDemiBold(bool demiBold);
    qreal textWidth() const;

    void paintPicture(QPainter* painter) override;
    QByteArray pictureKey() const override;

signals:
    void contentChanged();

private:
    QFont font() const;
    void changed();

    QString text_;
    QColor color_{Qt::white};
    QColor textColor_{Qt::black};
    qreal radius_ = 0;
    QColor borderColor_{Qt::transparent};
    qreal borderWidth_ = 0;
    int pixelSize_ = 10;
    bool demiBold_ = false;
};

} // namespace tavrin::qml
