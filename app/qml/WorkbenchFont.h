#pragma once
// The workbench's user-interface font. Han characters shared by the Chinese and Japanese fonts
// take the Simplified Chinese forms whatever the locale, so fontconfig's language-driven choice
// (Japanese forms under a C or ja locale) is overridden with the CJK SC face, which also covers
// Latin text. The log view's "Consolas" is mapped to DejaVu Sans Mono. Call once after the QGuiApplication exists, before any window is created.
namespace tavrin::qml {

void useWorkbenchFont();

} // namespace tavrin::qml
