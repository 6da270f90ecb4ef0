#pragma once
// The desktop's per-user settings (GSettings, kept by dconf on a GNOME desktop), for the few
// policies the system sets for its user. A write through dconf reaches every running program
// that watches the key: that is how a changed policy is announced.
#include <string_view>

namespace platform::desktop {

struct SettingWrite {
    enum class Outcome {
        AlreadySet,    // the key held the value: nothing was written
        Written,       // written, and the settings store holds it now
        SchemaMissing, // no such schema or key is installed: nothing was written
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    // Failed: EACCES when the key is locked against writes, EIO when the store did not keep the
    // value it was given.
    int error = 0;
};

// Gives a boolean key of a schema that value, unless it already holds it.
SettingWrite ensureBoolean(std::string_view schema, std::string_view key, bool value);

} // namespace platform::desktop
