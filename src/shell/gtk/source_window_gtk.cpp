// The source window ("kaynak"): outside https pages beside the main window.
//
// It shows pages of any site, so it gets nothing of ours: a web context of
// its own (ephemeral, without the zelt scheme, so no command or asset
// request can even be made from it), no bridge script, no events (events
// go to the main window only), and a navigation policy that refuses our
// scheme. At most one exists; a second open reuses it.

#include "shell/gtk/app_gtk.h"

#include <chrono>
#include <future>
#include <memory>

namespace shell::gtk {

namespace {

constexpr char const* source_label = "kaynak";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

gboolean on_source_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string const uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    // Our own scheme never loads here; new windows stay in this one.
    if (starts_with(uri, "zelt:") || starts_with(uri, "blob:zelt:")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void GtkApp::close_source_window()
{
    if (!m_source)
        return;
    auto source = std::move(m_source);
    if (source->window) {
        g_signal_handlers_disconnect_matched(source->window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        gtk_widget_destroy(source->window);
    }
    if (source->context)
        g_object_unref(source->context);
    set_label(source_label, false);
}

util::Result<void> GtkApp::show_source_window(std::string const& url, std::string const& title)
{
    if (m_source) {
        webkit_web_view_load_uri(m_source->view, url.c_str());
        gtk_window_set_title(GTK_WINDOW(m_source->window), title.c_str());
        gtk_window_deiconify(GTK_WINDOW(m_source->window));
        gtk_widget_show_all(m_source->window);
        gtk_window_present(GTK_WINDOW(m_source->window));
        return {};
    }
    auto source = std::make_unique<SourceWindow>();
    source->context = webkit_web_context_new_ephemeral();
    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    source->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", source->context, "settings", settings, nullptr));
    g_object_unref(settings);
    source->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(source->window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(source->window), 1000, 900);
    GdkGeometry g {};
    g.min_width = 600;
    g.min_height = 400;
    gtk_window_set_geometry_hints(GTK_WINDOW(source->window), nullptr, &g, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(source->window), GTK_WIDGET(source->view));
    g_signal_connect(source->view, "decide-policy", G_CALLBACK(on_source_policy), nullptr);
    g_signal_connect(source->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        auto* app = static_cast<GtkApp*>(self);
        // The user closed it: forget it; the next open creates it again.
        if (app->m_source) {
            app->m_source->window = nullptr;
            app->close_source_window();
        }
    }),
        this);
    webkit_web_view_load_uri(source->view, url.c_str());
    gtk_widget_show_all(source->window);
    m_source = std::move(source);
    set_label(source_label, true);
    return {};
}

util::Result<void> GtkApp::open_source_window(std::string const& url, std::string const& title)
{
    if (!m_running.load())
        return util::Error { "Kaynak penceresi açılamadı." };
    struct Job {
        GtkApp* app;
        std::string url, title;
        std::promise<util::Result<void>> done;
    };
    auto job = std::make_shared<Job>(Job { this, url, title, {} });
    auto answer = job->done.get_future();
    auto* held = new std::shared_ptr<Job>(job);
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto& j = *static_cast<std::shared_ptr<Job>*>(data);
            j->done.set_value(j->app->show_source_window(j->url, j->title));
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
    // On the main thread the job ran in place; elsewhere the loop runs it.
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return util::Error { "Kaynak penceresi açılamadı." };
    return answer.get();
}

} // namespace shell::gtk
