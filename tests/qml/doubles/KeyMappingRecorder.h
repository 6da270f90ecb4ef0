#pragma once
// keyMappingsBackend: the real key mapping controller, which also records every phone whose
// keyboard the QML releases, so the phone screens' release on focus loss can be seen even when
// no key was held.
#include "workbench/KeyMappingController.h"

#include <QStringList>

namespace tavrin::test {

class KeyMappingRecorder : public KeyMappingController {
    Q_OBJECT

public:
    using KeyMappingController::KeyMappingController;

    // Shadows the controller's invokable of the same name, which the QML then reaches.
    Q_INVOKABLE void releaseKeyboard(const QString& id)
    {
        released_.append(id);
        KeyMappingController::releaseKeyboard(id);
    }

    Q_INVOKABLE QStringList fakeReleased() const { return released_; }
    Q_INVOKABLE void fakeClear() { released_.clear(); }

private:
    QStringList released_;
};

} // namespace tavrin::test
