// Qt key codes to HID keyboard usages, row by row: letters, digits, function and editing keys,
// modifiers, the US-layout punctuation, and the keypad.
#include "workbench/HidKeyboardUsage.h"

#include <QTest>

namespace {

struct Row {
    const char* name;
    int key;
    int usage;
};

// Every key outside the keypad, with the usage it has with and without the keypad modifier
// (the modifier changes only the keypad's own keys).
const Row plainRows[] = {
    {"F1", Qt::Key_F1, 0x3A}, {"F2", Qt::Key_F2, 0x3B}, {"F3", Qt::Key_F3, 0x3C}, {"F4", Qt::Key_F4, 0x3D},
    {"F5", Qt::Key_F5, 0x3E}, {"F6", Qt::Key_F6, 0x3F}, {"F7", Qt::Key_F7, 0x40}, {"F8", Qt::Key_F8, 0x41},
    {"F9", Qt::Key_F9, 0x42}, {"F10", Qt::Key_F10, 0x43}, {"F11", Qt::Key_F11, 0x44}, {"F12", Qt::Key_F12, 0x45},
    {"Return", Qt::Key_Return, 0x28}, {"Escape", Qt::Key_Escape, 0x29}, {"Backspace", Qt::Key_Backspace, 0x2A},
    {"Tab", Qt::Key_Tab, 0x2B}, {"Backtab", Qt::Key_Backtab, 0x2B}, {"space", Qt::Key_Space, 0x2C},
    {"CapsLock", Qt::Key_CapsLock, 0x39}, {"Insert", Qt::Key_Insert, 0x49}, {"Home", Qt::Key_Home, 0x4A},
    {"PageUp", Qt::Key_PageUp, 0x4B}, {"Delete", Qt::Key_Delete, 0x4C}, {"End", Qt::Key_End, 0x4D},
    {"PageDown", Qt::Key_PageDown, 0x4E}, {"Right", Qt::Key_Right, 0x4F}, {"Left", Qt::Key_Left, 0x50},
    {"Down", Qt::Key_Down, 0x51}, {"Up", Qt::Key_Up, 0x52}, {"Control", Qt::Key_Control, 0xE0},
    {"Shift", Qt::Key_Shift, 0xE1}, {"Alt", Qt::Key_Alt, 0xE2}, {"Meta", Qt::Key_Meta, 0xE3},
    {"AltGr", Qt::Key_AltGr, 0xE6},
    {"!", 0x21, 0x1E}, {"@", 0x40, 0x1F}, {"#", 0x23, 0x20}, {"$", 0x24, 0x21}, {"%", 0x25, 0x22},
    {"^", 0x5E, 0x23}, {"&", 0x26, 0x24}, {"(", 0x28, 0x26}, {")", 0x29, 0x27},
    {"_", 0x5F, 0x2D}, {"=", 0x3D, 0x2E}, {"[", 0x5B, 0x2F}, {"{", 0x7B, 0x2F}, {"]", 0x5D, 0x30},
    {"}", 0x7D, 0x30}, {"backslash", 0x5C, 0x31}, {"|", 0x7C, 0x31}, {";", 0x3B, 0x33}, {":", 0x3A, 0x33},
    {"'", 0x27, 0x34}, {"\"", 0x22, 0x34}, {"`", 0x60, 0x35}, {"~", 0x7E, 0x35}, {",", 0x2C, 0x36},
    {"<", 0x3C, 0x36}, {">", 0x3E, 0x37}, {"?", 0x3F, 0x38},
    {"a lower-case letter code", 0x61, 0}, {"Print", Qt::Key_Print, 0}, {"F13", Qt::Key_F13, 0},
    {"yen sign", 0xA5, 0}, {"unknown", Qt::Key_unknown, 0},
};

// Keys whose usage differs on the keypad: without the modifier, then with it.
struct KeypadRow {
    const char* name;
    int key;
    int plain;
    int keypad;
};
const KeypadRow keypadRows[] = {
    {"0", Qt::Key_0, 0x27, 0x62}, {"1", Qt::Key_1, 0x1E, 0x59}, {"2", Qt::Key_2, 0x1F, 0x5A},
    {"3", Qt::Key_3, 0x20, 0x5B}, {"4", Qt::Key_4, 0x21, 0x5C}, {"5", Qt::Key_5, 0x22, 0x5D},
    {"6", Qt::Key_6, 0x23, 0x5E}, {"7", Qt::Key_7, 0x24, 0x5F}, {"8", Qt::Key_8, 0x25, 0x60},
    {"9", Qt::Key_9, 0x26, 0x61}, {".", Qt::Key_Period, 0x37, 0x63}, {"/", Qt::Key_Slash, 0x38, 0x54},
    {"*", Qt::Key_Asterisk, 0x25, 0x55}, {"-", Qt::Key_Minus, 0x2D, 0x56}, {"+", Qt::Key_Plus, 0x2E, 0x57},
    {"Enter", Qt::Key_Enter, 0, 0x58},
};

} // namespace

class HidKeyboardUsageTest : public QObject {
    Q_OBJECT

private slots:
    void usage_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("usage");
        for (int key = Qt::Key_A; key <= Qt::Key_Z; ++key) {
            const QByteArray name(1, static_cast<char>(key));
            QTest::newRow(name) << key << Qt::KeyboardModifiers() << key - 0x3D;
            QTest::newRow(name + " with Shift") << key << Qt::KeyboardModifiers(Qt::ShiftModifier) << key - 0x3D;
            QTest::newRow(name + " on the keypad flag") << key << Qt::KeyboardModifiers(Qt::KeypadModifier) << key - 0x3D;
        }
        QCOMPARE(Qt::Key_A - 0x3D, 0x04);
        QCOMPARE(Qt::Key_Z - 0x3D, 0x1D);
        for (const Row& row : plainRows) {
            QTest::newRow(row.name) << row.key << Qt::KeyboardModifiers() << row.usage;
            QTest::newRow(QByteArray(row.name) + " on the keypad flag") << row.key << Qt::KeyboardModifiers(Qt::KeypadModifier) << row.usage;
        }
        for (const KeypadRow& row : keypadRows) {
            QTest::newRow(row.name) << row.key << Qt::KeyboardModifiers() << row.plain;
            QTest::newRow(QByteArray(row.name) + " with Shift") << row.key << Qt::KeyboardModifiers(Qt::ShiftModifier) << row.plain;
            QTest::newRow(QByteArray("keypad ") + row.name) << row.key << Qt::KeyboardModifiers(Qt::KeypadModifier) << row.keypad;
            QTest::newRow(QByteArray("keypad ") + row.name + " with Ctrl")
                << row.key << Qt::KeyboardModifiers(Qt::KeypadModifier | Qt::ControlModifier) << row.keypad;
        }
    }

    void usage()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, usage);
        QCOMPARE(workbench::hidKeyboardUsage(key, modifiers), usage);
    }
};

QTEST_APPLESS_MAIN(HidKeyboardUsageTest)
#include "HidKeyboardUsageTest.moc"
