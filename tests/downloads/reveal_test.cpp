// "Göster" with a file manager on the session bus: a private bus with a
// stand-in org.freedesktop.FileManager1 that records what ShowItems is
// asked to show. It must be the checked canonical path, not the text the
// page sent; the opener is not started.

#include "downloads/downloads.h"
#include "support/run.h"
#include "support/temp_dir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct FileManager {
    std::mutex lock;
    std::vector<std::string> shown;
};

void on_call(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* params,
    GDBusMethodInvocation* invocation, gpointer data)
{
    auto* fm = static_cast<FileManager*>(data);
    if (std::string(method) == "ShowItems") {
        GVariantIter* uris = nullptr;
        char const* startup = nullptr;
        // "as" allocates an iterator that has to be freed below, while "&s" only borrows text
        // owned by params. Each URI is borrowed too, and push_back copies it into a std::string.
        g_variant_get(params, "(as&s)", &uris, &startup);
        char const* uri = nullptr;
        std::lock_guard lock(fm->lock);
        while (g_variant_iter_next(uris, "&s", &uri))
            fm->shown.push_back(uri);
        g_variant_iter_free(uris);
    }
    // A null value sends an empty reply. Without a reply the caller would wait until its own
    // time-out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

} // namespace

TEST(Reveal, TheFileManagerIsAskedToShowTheCanonicalPath)
{
    if (!fs::exists("/usr/bin/dbus-daemon"))
        GTEST_SKIP() << "no dbus-daemon";
    testsupport::TempDir tmp("vz-reveal");
    auto socket = tmp / "bus";
    testsupport::Running daemon({ .argv = { "/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1",
                                      "--address=unix:path=" + socket } });
    // The daemon prints its address once it can be reached, so waiting for this line keeps the
    // connection below from coming too early.
    auto address = daemon.wait_line("unix:", std::chrono::seconds(30));
    ASSERT_TRUE(address) << daemon.err_text();

    GError* error = nullptr;
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls to the context that is thread-default when the object is registered. A
    // separate context lets the loop thread serve on_call while this thread is inside
    // download_reveal.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address->c_str(), flags, nullptr, nullptr, &error);
    ASSERT_TRUE(bus) << (error ? error->message : "");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
        "</method></interface></node>",
        nullptr);
    FileManager fm;
    GDBusInterfaceVTable vtable { on_call, nullptr, nullptr, {} };
    guint id = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, &fm, nullptr, nullptr);
    ASSERT_GT(id, 0u);
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr, &error);
    ASSERT_TRUE(owned) << (error ? error->message : "");
    g_variant_unref(owned);
    // Pushing also acquired the context for this thread; it must be released here before the loop
    // thread can push it.
    g_main_context_pop_thread_default(context);
    std::atomic<bool> stop { false };
    std::thread loop([&] {
        g_main_context_push_thread_default(context);
        // TRUE makes an iteration sleep until something happens, so setting stop is not enough:
        // the wakeup at the end gets the loop to look at the flag again.
        while (!stop)
            g_main_context_iteration(context, TRUE);
        g_main_context_pop_thread_default(context);
    });

    auto dir = fs::path(tmp.path()) / "İndirilenler";
    downloads::set_downloads_dir_for_tests(dir);
    ASSERT_TRUE(downloads::downloads_dir());
    auto saved = downloads::write_new(dir, "rapor.pdf", "x").value();
    auto log = tmp / "opened.log";
    ::setenv("VELORIN_ZELT_OPENER", tmp.write("fake-open", "#!/bin/sh\necho \"$@\" >> '" + log + "'\n").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    auto r = downloads::download_reveal((dir / ".." / "İndirilenler" / "." / "rapor.pdf").string());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vz-bus", 1);
    ::unsetenv("VELORIN_ZELT_OPENER");
    EXPECT_TRUE(r) << r.message();
    {
        // GLib builds the expected URI so that the escaping agrees: the "İ" of the folder name
        // becomes %C4%B0.
        gchar* uri = g_filename_to_uri(saved.c_str(), nullptr, nullptr);
        std::lock_guard lock(fm.lock);
        EXPECT_EQ(fm.shown, std::vector<std::string> { uri });
        g_free(uri);
    }
    EXPECT_FALSE(fs::exists(log));

    stop = true;
    g_main_context_wakeup(context);
    loop.join();
    g_dbus_connection_unregister_object(bus, id);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_context_unref(context);
    downloads::set_downloads_dir_for_tests({});
}
