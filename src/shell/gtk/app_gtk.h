#pragma once
// GTK 3 + WebKitGTK 4.1 implementation of the window shell (private header).

#include "shell/shell.h"

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>
#include <webkit2/webkit2.h>

namespace shell::gtk {

struct WindowRef;

class GtkApp final : public App {
public:
    GtkApp(Context context, InvokeHandler invoke, SetupFn setup, std::vector<std::string> plugins);
    ~GtkApp() override;

    util::Result<void> init_web_context();

    // app::Host
    void emit(std::string_view event, nlohmann::json payload) override;
    std::filesystem::path data_dir() const override { return m_data_dir; }
    bool has_window(std::string_view label) const override;
    bool request_exit(int code) override;

    // shell::App
    Context const& context() const override { return m_context; }
    util::Result<void> create_window(WindowConfig const& config, DownloadHandler on_download) override;
    int run(RunEventFn on_event) override;

    // Used by the scheme handler and the signal callbacks (main thread).
    InvokeHandler const& invoke_handler() const { return m_invoke; }
    std::string label_of(WebKitWebView* view) const;
    GtkWidget* window_widget(std::string_view label) const;
    bool is_own_page(WebKitWebView* view) const;
    void flush_events();
    void handle_download_started(WebKitDownload* download);

private:
    static void on_window_destroyed(GtkWidget*, gpointer data);

    struct Window {
        GtkWidget* window = nullptr;
        WebKitWebView* view = nullptr;
        DownloadHandler on_download;
    };

    Context m_context;
    InvokeHandler m_invoke;
    SetupFn m_setup;
    std::vector<std::string> m_plugins;
    std::filesystem::path m_data_dir;
    WebKitWebContext* m_web_context = nullptr;
    std::map<std::string, Window, std::less<>> m_windows; // main thread only
    mutable std::mutex m_labels_lock;
    std::vector<std::string> m_labels; // the labels of m_windows, for other threads
    void set_label(std::string const& label, bool present);

    std::mutex m_events_lock;
    std::vector<std::pair<std::string, nlohmann::json>> m_events; // guarded by m_events_lock
    bool m_flush_scheduled = false;                                 // guarded by m_events_lock

    std::atomic<bool> m_running { false };
    std::atomic<int> m_exit_code { 0 };
    RunEventFn m_on_event;
};

// Registers the asset and command scheme on a web context.
void register_scheme(WebKitWebContext* context, GtkApp* app);

// The script added at document start to own pages: the bridge object the
// page's host module looks for.
std::string bridge_bootstrap_script(bool test_mode);

} // namespace shell::gtk
