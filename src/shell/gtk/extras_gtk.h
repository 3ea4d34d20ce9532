#pragma once
// The window's own plugins and view extras (private to the GTK shell):
// the window commands of the drag strips, desktop notifications, script
// dialogs, the default window icon and the download hook's end events.
//
// Threads: main thread only.

#include "shell/gtk/app_gtk.h"

#include <string>

namespace shell::gtk {

// Routes the "window" and "notification" plugin families to this app.
void install_window_plugins(GtkApp* app);

// The script that turns elements marked with the attribute
// "data-zelt-drag-region" into window-drag strips: a press with the
// primary button starts a window drag, a double click toggles the
// maximised state.
std::string drag_region_script(std::string const& bridge_base, std::string const& headers = "{}");

// Adds the main window's scripts (link opener clicks, drag strips) to
// `content`; call before the view is created.
void add_main_scripts(WebKitUserContentManager* content);

// Shows alert, confirm and prompt as native dialogs of `window`. In test
// builds every dialog is answered by itself after a moment (OK, and the
// text "test-answer" for a prompt) and logged on standard output as
// "VZ_TEST_DIALOG <kind> <message>".
void attach_script_dialogs(WebKitWebView* view, GtkWidget* window, bool test_mode);

// The default window icon: 32 x 32 RGBA pixels (4,096 bytes).
std::vector<unsigned char> const& default_icon_rgba();
void set_default_icon(GtkWidget* window);

// Reports the end of a download the hook let go on: "finished" with the
// path written, or failed.
void watch_download_end(WebKitDownload* download, GtkApp* app, DownloadHandler handler);

// A file URI for `path`, escaped (spaces, '#', '?', non-ASCII).
std::string file_uri(std::string const& path);

} // namespace shell::gtk
