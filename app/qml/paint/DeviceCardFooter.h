#pragma once
// A device card's footer line: the number in bold, "· " and the name elided to the room left, and
// the icons at the right edge (the last one, the pop-out button's, centred in an 18-px square).
// Drawn as one cached picture instead of two text and three image items: a wall of cards
// otherwise walks, clips and repaints each of them whenever it moves.
#include "ScaledPaintedItem.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavrin::qml {

class DeviceCardFooter : public tavrin::qml::ScaledPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Both shown literally.
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY contentChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY contentChanged)
    Q_PROPERTY(QColor numberColor READ numberColor WRITE setNumberColor NOTIFY contentChanged)
    Q_PROPERTY(QColor nameColor READ nameColor WRITE setNameColor NOTIFY contentChanged)
    // The icons' URLs (qrc: or file:), left to right.
    Q_PROPERTY(QStringList icons READ icons WRITE setIcons NOTIFY contentChanged)
    // Room left of the number (for its first glyph's edge): the line starts this far in.
    Q_PROPERTY(qreal leftInset READ leftInset WRITE setLeftInset NOTIFY contentChanged)
    // What the name line shows ("· " and the name, elided) and whether it was cut.
    Q_PROPERTY(QString shownName READ shownName NOTIFY layoutChanged)
    Q_PROPERTY(bool nameTruncated READ nameTruncated NOTIFY layoutChanged)
    // Every icon could be read.
    Q_PROPERTY(bool iconsReady READ iconsReady NOTIFY contentChanged)
    // The pop-out icon's square, for the button laid over it.
    Q_PROPERTY(QRectF lastIconBox READ lastIconBox NOTIFY layoutChanged)

public:
    explicit DeviceCardFooter(QQuickItem* parent = nullptr);

    QString number() const { return number_; }
    void setNumber(const QString& number);
    QString name() const { return name_; }
    void setName(const QString& name);
    QColor numberColor() const { return numberColor_; }
    void setNumberColor(const QColor& color);
    QColor nameColor() const { return nameColor_; }
    void setNameColor(const QColor& color);
    QStringList icons() const { return icons_; }
    void setIcons(const QStringList& icons);
    qreal leftInset() const { return leftInset_; }
    void setLeftInset(qreal inset);
    QString shownName() const;
    bool nameTruncated() const;
    bool iconsReady() const;
    QRectF lastIconBox() const;

    void paintPicture(QPainter* painter) override;

signals:
    void contentChanged();
    // The laid-out parts (shown name, pop-out box) may have moved: after any change or a resize.
    void layoutChanged();

protected:
    void resized(const QSizeF& oldSize) override;

private:
    struct Layout {
        qreal numberLeft = 0;
        qreal numberTop = 0;
        qreal nameLeft = 0;
        qreal nameWidth = 0;
        qreal nameTop = 0;
        std::vector<QRectF> iconBoxes;
    };
    Layout layout() const;
    QString nameLine() const { return QStringLiteral("· ") + name_; }
    void changed();

    QString number_;
    QString name_;
    QColor numberColor_{Qt::black};
    QColor nameColor_{Qt::black};
    QStringList icons_;
    qreal leftInset_ = 0;
};

} // namespace tavrin::qml
