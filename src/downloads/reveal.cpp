// download_reveal: shows a saved file in the file manager. The desktop's
// file manager is asked over D-Bus (org.freedesktop.FileManager1.ShowItems,
// which selects the file); without one, the desktop's opener
// (VELORIN_ZELT_OPENER, default xdg-open) shows the folder that holds it.

#include "downloads/downloads.h"

#include "proc/opener.h"

#include <gio/gio.h>

#include <cstdlib>

namespace downloads {
namespace {

// The session bus's address when one is set or present; never one GLib
// would start on its own.
std::string session_bus_address()
{
    if (char const* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a)
        return a;
    if (char const* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
        std::error_code ec;
        auto socket = std::filesystem::path(run) / "bus";
        if (std::filesystem::exists(socket, ec))
            return "unix:path=" + socket.string();
    }
    return {};
}

bool show_items_over_dbus(std::filesystem::path const& path)
{
    std::string address = session_bus_address();
    if (address.empty())
        return false;
    GError* error = nullptr;
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    bool shown = false;
    if (uri) {
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&uris, "s", uri);
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        shown = reply != nullptr;
        if (reply)
            g_variant_unref(reply);
        g_clear_error(&error);
        g_free(uri);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return shown;
}

} // namespace

util::Result<void> download_reveal(std::string const& path)
{
    auto dir = downloads_dir();
    if (!dir)
        return dir.error();
    std::error_code ec;
    auto folder = std::filesystem::canonical(*dir, ec);
    if (ec)
        return util::Error::of(util::ErrorKind::NotFound, text_not_found);
    auto file = std::filesystem::canonical(path, ec);
    if (ec || path.empty())
        return util::Error::of(util::ErrorKind::NotFound, text_not_found);
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f)
        if (f == file.end() || *f != *d)
            return util::Error::of(util::ErrorKind::NotFound, text_not_found);
    // The canonical path is what is shown: the one that was checked.
    if (show_items_over_dbus(file))
        return {};
    return proc::open_with_opener(file == folder ? folder : file.parent_path());
}

} // namespace downloads
