#include "usb/AutoPlayGuard.h"

#include "platform/desktop_settings.h"

namespace {

// GNOME's media-handling policy (gsettings-desktop-schemas); dconf tells every running program
// that watches it when it changes.
constexpr char Schema[] = "org.gnome.desktop.media-handling";
constexpr char Key[] = "autorun-never";

} // namespace

bool AutoPlayGuard::disablePortableDeviceAutoPlay(QString* error)
{
    if (error)
        error->clear();
    const platform::desktop::SettingWrite write = platform::desktop::ensureBoolean(Schema, Key, true);
    // Without the schema no desktop is there to open a phone's folder: nothing to switch off.
    if (write.outcome != platform::desktop::SettingWrite::Outcome::Failed)
        return true;
    if (error)
        *error = QStringLiteral("无法关闭便携设备自动播放（系统错误 %1）").arg(write.error);
    return false;
}
