#include "CentredText.h"

#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace tavrin::qml {

qreal layOutCentredText(QTextLayout& layout, const QString& text, const QFont& font, qreal width, qreal lineHeight)
{
    layout.setText(text);
    layout.setFont(font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height() * lineHeight;
    }
    layout.endLayout();
    return std::ceil(height);
}

} // namespace tavrin::qml
