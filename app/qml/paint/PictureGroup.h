#pragma once
// One picture for the painted pictures of a screen: the `ScaledPaintedItem`s under `source` draw
// into this item's picture instead of putting their own on screen, so that a screen made of
// several painted parts is one scene node (the software renderer's cost of a frame that moves a
// wall of screens grows with the nodes on it). The parts keep their places, sizes and input; the
// group follows their moves, the clips of the items around them, their opacity and visibility.
// The parts are those under `source` when it is set or the group completes, or those `partItems`
// names (which lie under the group's parent). The group draws at its own place in the stacking
// order, so it lies above everything it does not draw.
//
// With `drawsApart`, the software renderer's node of the group draws each part's own picture where
// the part lies, instead of one picture of the group's size: for parts scattered over a large
// group (a card's badge, steps and footer), whose one picture would be mostly empty and laid over
// the card in full at every frame. Other scene graphs take the one picture.
#include "ScaledPaintedItem.h"

#include <QList>
#include <QVariantList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavrin::qml {

class PictureGroup : public tavrin::qml::ScaledPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
    // The parts one by one (null entries are skipped); when given, `source` is not searched.
    Q_PROPERTY(QVariantList partItems READ partItems WRITE setPartItems NOTIFY partItemsChanged)
    Q_PROPERTY(bool drawsApart READ drawsApart WRITE setDrawsApart NOTIFY drawsApartChanged)
    // How many painted parts the group draws (for tests and diagnostics).
    Q_PROPERTY(int partCount READ partCount NOTIFY partsChanged)

public:
    explicit PictureGroup(QQuickItem* parent = nullptr);
    ~PictureGroup() override;

    QQuickItem* source() const { return source_; }
    void setSource(QQuickItem* source);
    QVariantList partItems() const { return partItems_; }
    void setPartItems(const QVariantList& items);
    bool drawsApart() const { return drawsApart_; }
    void setDrawsApart(bool apart);
    int partCount() const { return int(parts_.size()); }

signals:
    void sourceChanged();
    void partItemsChanged();
    void drawsApartChanged();
    void partsChanged();

protected:
    void componentComplete() override;
    void paintPicture(QPainter* painter) override;
    QByteArray pictureKey() const override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    struct Placement {
        QTransform transform;  // from the part to the group
        QRectF clip;           // in the group's coordinates
        qreal opacity = 1;
    };

    void collect();
    void release();
    // Where watching and placing a part stops: the source, or the group's parent.
    QQuickItem* top() const;
    void collectUnder(QQuickItem* item);
    void watch(QQuickItem* item);
    bool placementOf(ScaledPaintedItem* part, Placement* placement) const;
    static void paintFaded(QPainter* painter, ScaledPaintedItem* part, const Placement& placement);

    QPointer<QQuickItem> source_;
    QVariantList partItems_;
    std::vector<QPointer<QObject>> givenParts_;
    bool drawsApart_ = false;
    std::vector<QPointer<ScaledPaintedItem>> parts_;
    QList<QMetaObject::Connection> watches_;
    QList<QQuickItem*> watched_;
};

} // namespace tavrin::qml
