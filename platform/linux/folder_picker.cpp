#include "platform/folder_picker.h"

#include "platform/guid.h"

#include <gio/gio.h>

#include <memory>

namespace platform::folder_picker {
namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

struct Answer {
    GMainLoop* loop = nullptr;
    std::optional<std::filesystem::path> folder;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data)
{
    auto* answer = static_cast<Answer*>(data);
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    const gchar** uris = nullptr;
    if (response == 0 && results && g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) {
        gchar* path = g_filename_from_uri(uris[0], nullptr, nullptr);
        if (path) {
            answer->folder = std::filesystem::path(path);
            g_free(path);
        }
    }
    g_free(uris);
    if (results)
        g_variant_unref(results);
    g_main_loop_quit(answer->loop);
}

// The Request object the portal will answer on: its path is known before the call, so the
// subscription is in place before any answer can arrive.
std::string requestPath(GDBusConnection* bus, const std::string& token)
{
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1; // without the leading ':'
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(portalPath) + "/request/" + sender + "/" + token;
}

} // namespace

std::optional<std::filesystem::path> chooseFolder(const std::string& title, const std::string& initialFolder)
{
    // A private main context: the wait runs only this exchange, whatever loop the caller has.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Answer answer;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const auto guid = platform::guid::create();
    if (bus && guid) {
        const std::string token = "tavrin" + platform::guid::toHexText(*guid);
        answer.loop = g_main_loop_new(context, FALSE);
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus, portalName, "org.freedesktop.portal.Request", "Response", requestPath(bus, token).c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, onResponse,
            &answer, nullptr);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
        if (!initialFolder.empty())
            g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(initialFolder.c_str()));
        GVariant* reply = g_dbus_connection_call_sync(
            bus, portalName, portalPath, "org.freedesktop.portal.FileChooser", "OpenFile",
            g_variant_new("(ssa{sv})", "", title.c_str(), &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        if (reply) {
            g_variant_unref(reply);
            // The operator's own time: the dialog stays until they answer it.
            g_main_loop_run(answer.loop);
        }
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_main_loop_unref(answer.loop);
    }
    if (bus)
        g_object_unref(bus);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer.folder;
}

} // namespace platform::folder_picker
