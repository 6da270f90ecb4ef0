// The application-wide key filter: mapped keys play their touches on the active phone, other keys
// go to the phone whose screen has the focus as the list of held HID keyboard usages.
#include "workbench/KeyMappingController.h"

#include "workbench/HidKeyboardUsage.h"

#include "control/UsbControlController.h"
#include "shell/PanelController.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

constexpr qsizetype maxHeldUsages = 30;

// The text editors of Qt Quick are private classes, known here only by name.
bool isTextEditor(const QQuickItem* item)
{
    return item != nullptr && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

QString keyboardTarget(const QQuickItem* item)
{
    return item == nullptr ? QString() : item->property("keyboardTargetId").toString();
}

} // namespace

bool KeyMappingController::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the program passes here: the type decides first, before any cast.
    switch (event->type()) {
    case QEvent::ApplicationDeactivate:
    case QEvent::WindowDeactivate:
        releaseAll();
        releaseKeyboard(keyboardOwnerId_);
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        break;
    default:
        return false;
    }
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (window == nullptr)
        return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyRelease) {
        const auto pressed = pressedMappedKeys_.constFind(keyEvent->key());
        if (pressed != pressedMappedKeys_.cend()) {
            if (keyEvent->isAutoRepeat())
                return true;
            const QString key = pressed.value();
            pressedMappedKeys_.erase(pressed);
            releaseKey(key);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && enabled_ && !isTextEditor(window->activeFocusItem())) {
        const QString key = QKeySequence(keyEvent->keyCombination()).toString(QKeySequence::PortableText);
        if (!mappingForKey(key).isEmpty()) {
            if (keyEvent->isAutoRepeat() || pressedMappedKeys_.contains(keyEvent->key()))
                return true;
            if (!pressKey(key))
                return false;
            pressedMappedKeys_.insert(keyEvent->key(), key);
            return true;
        }
    }
    return forwardKey(window, keyEvent);
}

bool KeyMappingController::forwardKey(QQuickWindow* window, QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && panels_ != nullptr && !panels_->currentPanel().isEmpty())
        return false;
    const QString target = keyboardTarget(window->activeFocusItem());
    const int usage = workbench::hidKeyboardUsage(event->key(), event->modifiers());
    if (usage == 0 || target.isEmpty())
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->isAutoRepeat())
        return heldUsages_.contains(usage);
    if (target != keyboardOwnerId_)
        releaseKeyboard(keyboardOwnerId_);

    QList<int> next = heldUsages_;
    if (event->type() == QEvent::KeyRelease) {
        if (!next.removeOne(usage))
            return false;
        // A release always lets go of its usage, even when the phone refused the report: kept,
        // it would be sent as held again with the next accepted report (a stuck Shift).
        const bool sent = control_->sendKeyboard(target, next);
        heldUsages_ = next;
        keyboardOwnerId_ = next.isEmpty() ? QString() : target;
        return sent;
    }
    if (next.contains(usage) || next.size() >= maxHeldUsages)
        return true;
    next.append(usage);
    if (!control_->sendKeyboard(target, next))
        return false;
    heldUsages_ = next;
    keyboardOwnerId_ = target;
    return true;
}

void KeyMappingController::releaseKeyboard(const QString& id)
{
    if (id.isEmpty() || id != keyboardOwnerId_)
        return;
    const QString owner = id; // `id` may be the owner field itself, cleared next
    keyboardOwnerId_.clear();
    heldUsages_.clear();
    control_->sendKeyboard(owner, {});
}
