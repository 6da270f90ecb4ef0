#pragma once
// Qt's key codes as USB HID usages of the Keyboard/Keypad page (page 7). Printable characters
// take the usage of the key that carries them on a US layout; the shift state travels apart, as
// the held Shift usage. With the keypad modifier the digits and operators name the keypad's keys.
#include <Qt>

namespace workbench {

// The usage of a key event's key code; 0 when the key has none and is not forwarded.
int hidKeyboardUsage(int qtKey, Qt::KeyboardModifiers modifiers);

} // namespace workbench
