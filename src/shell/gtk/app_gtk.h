#pragma once
// GTK 3 + WebKitGTK 4.1 implementation of the window shell (private header).

#include "shell/shell.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>
#include <webkit2/webkit2.h>

namespace shell::gtk {

struct WindowRef;

// The source window's widgets and its own web context.
struct SourceWindow {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
};

class GtkApp final : public App {
public:
    GtkApp(Context context, InvokeHandler invoke, SetupFn setup, std::vector<std::string> plugins, PageOptions page);
    ~GtkApp() override;

    util::Result<void> init_web_context();

    // app::Host
    void emit(std::string_view event, nlohmann::json payload) override;
    void emit_tracked(std::string_view event, nlohmann::json payload, std::shared_ptr<void> receipt) override;
    void emit_text(std::string_view event, std::string_view payload, std::shared_ptr<void> receipt) override;
    std::filesystem::path data_dir() const override { return m_data_dir; }
    bool has_window(std::string_view label) const override;
    bool request_exit(int code) override;
    util::Result<void> open_source_window(std::string const& url, std::string const& title) override;

    // shell::App
    Context const& context() const override { return m_context; }
    util::Result<void> create_window(WindowConfig const& config, DownloadHandler on_download) override;
    int run(RunEventFn on_event) override;

    // Used by the scheme handler and the signal callbacks (main thread).
    InvokeHandler const& invoke_handler() const { return m_invoke; }
    PageOptions const& page() const { return m_page; }
    std::string label_of(WebKitWebView* view) const;
    GtkWidget* window_widget(std::string_view label) const;
    bool is_own_page(WebKitWebView* view) const;
    void handle_download_started(WebKitDownload* download);

    // Runs `job` on the main thread after every job and event posted before
    // it. Every hop to the main thread goes through here (call replies and
    // event batches share the one queue), so the page sees them in the
    // order they were sent. Any thread.
    void post_to_main(std::function<void()> job);

    // As post_to_main, but a caller on the main thread with nothing queued
    // before it runs `job` at once (a synchronous command's answer leaves
    // in the same turn as its request). Any thread.
    void run_on_main(std::function<void()> job);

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
    PageOptions m_page;
    std::filesystem::path m_data_dir;
    WebKitWebContext* m_web_context = nullptr;
    std::map<std::string, Window, std::less<>> m_windows; // main thread only
    mutable std::mutex m_labels_lock;
    std::vector<std::string> m_labels; // the labels of m_windows, for other threads
    void set_label(std::string const& label, bool present);

    // The main-thread queue. Events are written to JSON text once, where
    // they are emitted, and appended to the open batch's text (the newest
    // queued batch with no other job after it): the batch's job hands that
    // text to the page as it is. Receipts of tracked events are released
    // once the page has run the batch (or when it is dropped).
    struct Batch {
        std::string text; // "[" and the events' texts joined by ","; the "]" is added when it is sent
        std::size_t items = 0;
        std::vector<std::shared_ptr<void>> receipts;
    };
    // A queued job: a batch to send, or any other work (`run`).
    struct Job {
        std::function<void()> run;
        std::shared_ptr<Batch> batch;
    };
    void queue_event(std::string_view event, nlohmann::json payload, std::shared_ptr<void> receipt);
    void queue_text(std::string_view event, std::string_view payload, std::shared_ptr<void> receipt);
    void enqueue(std::string const& text, std::shared_ptr<void> receipt);
    bool front_may_run() const; // with m_main_lock held
    void schedule_drain();      // with m_main_lock held
    void drain_main_queue();
    void send_batch(Batch& batch);
    std::mutex m_main_lock;
    std::deque<Job> m_main_jobs;         // guarded by m_main_lock
    std::shared_ptr<Batch> m_open_batch; // guarded by m_main_lock
    bool m_drain_scheduled = false;      // guarded by m_main_lock
    int m_deliveries_in_flight = 0;      // guarded by m_main_lock: batches the page has not finished running

    std::atomic<bool> m_running { false };
    std::atomic<int> m_exit_code { 0 };
    RunEventFn m_on_event;
    bool m_page_loaded = false; // main thread: PageLoaded has been sent

    // The source window (source_window_gtk.cpp), main thread only.
    std::unique_ptr<SourceWindow> m_source;
    util::Result<void> show_source_window(std::string const& url, std::string const& title);
    void close_source_window();
};

// Registers the asset and command scheme on a web context.
void register_scheme(WebKitWebContext* context, GtkApp* app);

// The script added at document start to own pages: the bridge object the
// page's host module looks for.
std::string bridge_bootstrap_script(bool test_mode);

} // namespace shell::gtk
