#pragma once
// Keeps the desktop from opening a folder whenever a phone is plugged in: at every start the
// signed-in user's desktop policy "never run or open anything for new media" is set.
#include <QString>

class AutoPlayGuard {
public:
    // True when the policy holds once the call returns; on failure the text (when given) says why.
    static bool disablePortableDeviceAutoPlay(QString* error);
};
