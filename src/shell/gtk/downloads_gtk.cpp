// The web view's downloads and the download hook: the hook decides whether
// a download goes on and where it is written, and hears when it ends.

#include "shell/gtk/extras_gtk.h"

namespace shell::gtk {

std::string file_uri(std::string const& path)
{
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        g_clear_error(&error);
        return {};
    }
    std::string out = uri;
    g_free(uri);
    return out;
}

namespace {

struct Watch {
    GtkApp* app;
    DownloadHandler handler;
    std::string url;
    bool failed = false;
    bool reported = false;
};

std::string written_path(WebKitDownload* d)
{
    char const* uri = webkit_download_get_destination(d);
    if (!uri)
        return {};
    gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
    std::string out = path ? path : "";
    g_free(path);
    return out;
}

void report(WebKitDownload* d, Watch* w, bool success)
{
    if (w->reported)
        return;
    w->reported = true;
    downloads::DownloadEvent ev;
    ev.kind = downloads::DownloadEvent::Kind::Finished;
    ev.url = w->url;
    ev.destination = written_path(d);
    ev.success = success;
    w->handler(*w->app, ev);
}

} // namespace

void watch_download_end(WebKitDownload* download, GtkApp* app, DownloadHandler handler)
{
    auto* w = new Watch { app, std::move(handler), webkit_uri_request_get_uri(webkit_download_get_request(download)) };
    // "failed" comes first and "finished" after it: one report either way.
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer p) {
        auto* w = static_cast<Watch*>(p);
        w->failed = true;
        report(d, w, false);
    }), w);
    g_signal_connect_data(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer p) {
        auto* w = static_cast<Watch*>(p);
        report(d, w, !w->failed);
    }), w, [](gpointer p, GClosure*) { delete static_cast<Watch*>(p); }, GConnectFlags(0));
}

} // namespace shell::gtk
