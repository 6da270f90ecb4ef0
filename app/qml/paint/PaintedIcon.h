#pragma once
// An icon (an image URL, qrc: or file:) read at the size it is drawn at within a painted item:
// `side` item pixels times the item's shown scale and the window's pixel ratio. The icons are few
// and shared by many items, so each is read once per size; a null image when it cannot be read.
#include <QImage>
#include <QString>

namespace tavrin::qml {

class ScaledPaintedItem;

QImage paintedIcon(const QString& url, qreal side, const ScaledPaintedItem& item);

} // namespace tavrin::qml
