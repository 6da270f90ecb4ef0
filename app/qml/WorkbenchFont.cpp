#include "WorkbenchFont.h"

#include <QFont>
#include <QGuiApplication>

namespace tavrin::qml {

void useWorkbenchFont()
{
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC")});
    QGuiApplication::setFont(font);
}

} // namespace tavrin::qml
