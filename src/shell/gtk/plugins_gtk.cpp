// The "window" plugin family (what the drag strips call) and the
// "notification" family (libnotify over the desktop's notification
// service), bound to the one application window shell.

#include "shell/gtk/extras_gtk.h"

#include "app/plugin_bodies.h"

#include <libnotify/notify.h>

namespace shell::gtk {
namespace {

// Serves two command families the page can call, and builds the scripts that call one of them.
// install_window_plugins stores the app in a file-wide pointer and registers a plain function per
// family; these reach the window and the event channel through that pointer. A press on a drag
// strip travels from the injected script by a POST to the window family, which acts on the GTK
// window and replies. Notification taps go the other way, as an event emitted to the page.
GtkApp* the_app = nullptr;

GtkWindow* main_window()
{
    auto* w = the_app ? the_app->window_widget("main") : nullptr;
    return w ? GTK_WINDOW(w) : nullptr;
}

// Returns true once a reply has been sent, and false, without replying, for a command it does not
// know. The window is looked up first, so with no main window even an unknown command gets the
// failure reply.
bool window_family(app::plugins::PluginCall& pc)
{
    auto* window = main_window();
    if (!window) {
        pc.call.reply(app::Answer::fail("window not found"));
        return true;
    }
    auto const& cmd = pc.command;
    if (cmd == "start_dragging") {
        // The press that started this call is over by now: take the
        // pointer where it is, with the primary button.
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // The position is in root-window coordinates, as this call expects. No input event is at
        // hand to take a timestamp from, hence GDK_CURRENT_TIME.
        gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
        pc.call.reply(app::Answer::value(nullptr));
        return true;
    }
    if (cmd == "internal_toggle_maximize") {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        pc.call.reply(app::Answer::value(nullptr));
        return true;
    }
    if (cmd == "is_maximized") {
        pc.call.reply(app::Answer::value(static_cast<bool>(gtk_window_is_maximized(window))));
        return true;
    }
    if (cmd == "is_focused") {
        pc.call.reply(app::Answer::value(static_cast<bool>(gtk_window_is_active(window))));
        return true;
    }
    if (cmd == "title") {
        char const* t = gtk_window_get_title(window);
        pc.call.reply(app::Answer::value(t ? t : ""));
        return true;
    }
    if (cmd == "scale_factor") {
        pc.call.reply(app::Answer::value(gtk_widget_get_scale_factor(GTK_WIDGET(window))));
        return true;
    }
    if (cmd == "inner_size") {
        int w = 0, h = 0;
        gtk_window_get_size(window, &w, &h);
        pc.call.reply(app::Answer::value({ { "width", w }, { "height", h } }));
        return true;
    }
    return false;
}

// A delivered notification stays referenced until it closes, so a click on
// it can still be reported.
struct Shown {
    nlohmann::json options;
};

// Sends the original options back with the event, so the page can tell which notification was
// tapped.
void on_tap(NotifyNotification*, char*, gpointer data)
{
    auto* shown = static_cast<Shown*>(data);
    if (the_app)
        the_app->emit("plugin:notification://action-performed",
            { { "actionTypeId", "" }, { "id", "tap" }, { "notification", shown->options } });
}

bool notification_family(app::plugins::PluginCall& pc)
{
    auto const& cmd = pc.command;
    // Initialised once, on the first call to this family, and the result is kept for the life of
    // the process: a failure then is reported as "denied" from there on.
    static bool const ready = notify_init(the_app ? the_app->context().product_name.c_str() : "velorin");
    if (cmd == "is_permission_granted") {
        pc.call.reply(app::Answer::value(ready));
        return true;
    }
    if (cmd == "request_permission" || cmd == "permission_state") {
        pc.call.reply(app::Answer::value(ready ? "granted" : "denied"));
        return true;
    }
    if (cmd != "notify" && cmd != "show")
        return false;
    auto const* args = std::get_if<nlohmann::json>(&pc.call.body);
    // Takes both shapes: {"options": {"title": "Hi"}} gives the inner object, while {"title":
    // "Hi"} has no "options" key and is used whole. A body that is not a JSON object becomes an
    // empty one and fails the title check below.
    nlohmann::json options = args && args->is_object() ? args->value("options", *args) : nlohmann::json::object();
    if (!options.is_object() || !options.contains("title") || !options["title"].is_string()) {
        pc.call.reply(app::Answer::fail("invalid args `options` for command `notify`"));
        return true;
    }
    if (!ready) {
        pc.call.reply(app::Answer::fail("Bildirim hizmeti yok."));
        return true;
    }
    std::string title = options["title"].get<std::string>();
    std::string body = options.value("body", std::string());
    auto* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
    auto* shown = new Shown { options };
    // The notification owns `shown` through the deleter, so on_tap can read it for as long as the
    // notification exists.
    notify_notification_add_action(n, "default", "Aç", on_tap, shown, [](gpointer p) { delete static_cast<Shown*>(p); });
    // Drops the reference from notify_notification_new, which is deliberately kept after this
    // function returns.
    g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* self, gpointer) { g_object_unref(self); }), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
        std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        // Nothing was shown, so the reference is dropped here; that frees `shown` too.
        g_object_unref(n);
        pc.call.reply(app::Answer::fail("Bildirim gösterilemedi: " + why));
        return true;
    }
    pc.call.reply(app::Answer::value(nullptr));
    return true;
}

} // namespace

void install_window_plugins(GtkApp* app)
{
    // Set before the families are registered, since both handlers read it.
    the_app = app;
    app::plugins::install("window", window_family);
    app::plugins::install("notification", notification_family);
}

// `headers` is pasted in as a JavaScript object literal and `bridge_base` inside a quoted string;
// the base must end in "/", because "invoke/" is appended directly. Only a press on the marked
// element itself counts, not one on its children, so buttons inside a strip keep working. The
// press count picks the command: 1 starts a drag, 2 toggles the maximised state.
std::string drag_region_script(std::string const& bridge_base, std::string const& headers)
{
    std::string s = R"JS((function () {
  if (window.__zeltDragInstalled) return;
  Object.defineProperty(window, '__zeltDragInstalled', { value: true });
  function call(cmd) {
    var h = HEADERS; h['content-type'] = 'application/json';
    fetch('BASE' + 'invoke/' + encodeURIComponent('plugin:window|' + cmd), { method: 'POST', headers: h, body: '{}' }).catch(function () {});
  }
  function strip(e) {
    var t = e.target;
    return t && t.closest ? t.closest('[data-zelt-drag-region]') === t : false;
  }
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !strip(e)) return;
    if (e.detail === 2) { e.preventDefault(); call('internal_toggle_maximize'); return; }
    if (e.detail === 1) { e.preventDefault(); call('start_dragging'); }
  });
})();)JS";
    // Each replace fills the first match only, and each placeholder occurs once in the template.
    // The lengths 7 and 4 are those of the placeholder words.
    s.replace(s.find("HEADERS"), 7, headers);
    s.replace(s.find("BASE"), 4, bridge_base);
    return s;
}

} // namespace shell::gtk

namespace shell::gtk {

void add_main_scripts(WebKitUserContentManager* content)
{
    std::string const base = std::string(own_origin) + "/__zelt/";
    for (auto const& text : { app::plugins::opener_click_script(base), drag_region_script(base) }) {
        // Top frame only, so embedded frames get neither script; document start puts the listeners
        // in place before the page's own scripts run.
        auto* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        // The content manager holds its own reference after the add, so ours is released.
        webkit_user_script_unref(script);
    }
}

} // namespace shell::gtk
