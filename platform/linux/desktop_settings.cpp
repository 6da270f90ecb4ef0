#include "platform/desktop_settings.h"

#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <string>

namespace platform::desktop {
namespace {

template <typename T>
struct Unref {
    void operator()(T* object) const;
};
template <>
void Unref<GSettingsSchema>::operator()(GSettingsSchema* object) const { g_settings_schema_unref(object); }
template <>
void Unref<GSettings>::operator()(GSettings* object) const { g_object_unref(object); }

template <typename T>
using Owned = std::unique_ptr<T, Unref<T>>;

// dconf talks to its service over GLib's shared session connection, which ends the whole process
// when that bus goes away. A program that holds mirroring sessions must not die because the
// desktop's bus restarted: the shared connection is told to stay quiet, and held for the life of
// the process (GLib drops it with its last reference, and a new one would end the process again).
void keepProcessWhenTheBusCloses()
{
    static GDBusConnection* const bus = [] {
        GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (connection)
            g_dbus_connection_set_exit_on_close(connection, FALSE);
        return connection;
    }();
    (void)bus;
}

} // namespace

SettingWrite ensureBoolean(std::string_view schemaId, std::string_view keyName, bool value)
{
    const std::string id(schemaId);
    const std::string key(keyName);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr)
        return {SettingWrite::Outcome::SchemaMissing, 0};
    const Owned<GSettingsSchema> schema(g_settings_schema_source_lookup(source, id.c_str(), TRUE));
    if (!schema || !g_settings_schema_has_key(schema.get(), key.c_str()))
        return {SettingWrite::Outcome::SchemaMissing, 0};
    keepProcessWhenTheBusCloses();
    const Owned<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    if (bool(g_settings_get_boolean(settings.get(), key.c_str())) == value)
        return {SettingWrite::Outcome::AlreadySet, 0};
    if (!g_settings_is_writable(settings.get(), key.c_str()) ||
        !g_settings_set_boolean(settings.get(), key.c_str(), value ? TRUE : FALSE))
        return {SettingWrite::Outcome::Failed, EACCES};
    // The store's daemon writes asynchronously and reports a refused write only by dropping the
    // pending value; after the sync the key reads what the store really holds.
    g_settings_sync();
    if (bool(g_settings_get_boolean(settings.get(), key.c_str())) != value)
        return {SettingWrite::Outcome::Failed, EIO};
    return {SettingWrite::Outcome::Written, 0};
}

} // namespace platform::desktop
