#include "WorkbenchFont.h"

#include <QFont>
#include <QGuiApplication>

namespace tavrin::qml {

void useWorkbenchFont()
{
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC")});
    QGuiApplication::setFont(font);
    // The log view asks for "Consolas", a font Linux desktops do not have: a monospace face that
    // Debian ships takes its place, with Han characters from the CJK SC face.
    QFont::insertSubstitutions(QStringLiteral("Consolas"),
                               {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC")});
}

} // namespace tavrin::qml
