#pragma once
// Lays text out as a centred text item wrapping at word boundaries or anywhere would: each line
// as wide as `width`, as tall as the font's line times `lineHeight`. Returns the height the
// lines take, rounded up to whole pixels like a text item's.
#include <QFont>
#include <QString>

class QTextLayout;

namespace tavrin::qml {

qreal layOutCentredText(QTextLayout& layout, const QString& text, const QFont& font, qreal width,
                        qreal lineHeight = 1);

} // namespace tavrin::qml
