#include "workbench/HidKeyboardUsage.h"

namespace workbench {
namespace {

int keypadUsage(int key)
{
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return key + 0x28;
    switch (key) {
    case Qt::Key_0: return 0x62;
    case Qt::Key_Period: return 0x63;
    case Qt::Key_Slash: return 0x54;
    case Qt::Key_Asterisk: return 0x55;
    case Qt::Key_Minus: return 0x56;
    case Qt::Key_Plus: return 0x57;
    case Qt::Key_Enter: return 0x58;
    default: return 0;
    }
}

int punctuationUsage(int key)
{
    switch (key) {
    case Qt::Key_Exclam: return 0x1E;
    case Qt::Key_At: return 0x1F;
    case Qt::Key_NumberSign: return 0x20;
    case Qt::Key_Dollar: return 0x21;
    case Qt::Key_Percent: return 0x22;
    case Qt::Key_AsciiCircum: return 0x23;
    case Qt::Key_Ampersand: return 0x24;
    case Qt::Key_Asterisk: return 0x25;
    case Qt::Key_ParenLeft: return 0x26;
    case Qt::Key_ParenRight: return 0x27;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0x2D;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return 0x2E;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0x2F;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0x30;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0x31;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0x33;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0x34;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0x35;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0x36;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0x37;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0x38;
    default: return 0;
    }
}

int namedKeyUsage(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return 0x3A + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Return: return 0x28;
    case Qt::Key_Escape: return 0x29;
    case Qt::Key_Backspace: return 0x2A;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x2B;
    case Qt::Key_Space: return 0x2C;
    case Qt::Key_CapsLock: return 0x39;
    case Qt::Key_Insert: return 0x49;
    case Qt::Key_Home: return 0x4A;
    case Qt::Key_PageUp: return 0x4B;
    case Qt::Key_Delete: return 0x4C;
    case Qt::Key_End: return 0x4D;
    case Qt::Key_PageDown: return 0x4E;
    case Qt::Key_Right: return 0x4F;
    case Qt::Key_Left: return 0x50;
    case Qt::Key_Down: return 0x51;
    case Qt::Key_Up: return 0x52;
    case Qt::Key_Control: return 0xE0;
    case Qt::Key_Shift: return 0xE1;
    case Qt::Key_Alt: return 0xE2;
    case Qt::Key_Meta: return 0xE3;
    case Qt::Key_AltGr: return 0xE6;
    default: return punctuationUsage(key);
    }
}

} // namespace

int hidKeyboardUsage(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        if (const int usage = keypadUsage(qtKey))
            return usage;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey - 0x3D;
    if (qtKey >= Qt::Key_1 && qtKey <= Qt::Key_9)
        return qtKey - 0x13;
    if (qtKey == Qt::Key_0)
        return 0x27;
    return namedKeyUsage(qtKey);
}

} // namespace workbench
