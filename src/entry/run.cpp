// Desktop start-up: plugins, dispatcher and setup step on the builder, the
// application context made on a thread of its own with an 8 MiB stack, the
// application built, then the event loop. Every start-up failure ends the
// process with status 101 and a line on standard error; none is shown in a
// window.

#include "app/config.h"
#include "app/dispatcher.h"
#include "app/runtime.h"
#include "downloads/downloads.h"
#include "app/plugin_bodies.h"
#include "byo/byo.h"
#include "entry/context.h"
#include "engine_kit/login_shell.h"
#include "entry/entry.h"
#include "proc/proc.h"
#include "shell/shell.h"
#include "util/start_trace.h"
#ifdef VZ_TEST_HOOKS
#include "testing/commands.h"
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <pthread.h>

namespace {

constexpr std::size_t context_stack_size = 8u * 1024 * 1024;

[[noreturn]] void fail_start(std::string const& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

struct ContextJob {
    std::optional<shell::Context> context;
    std::string panic;
};

void* make_context_thread(void* arg)
{
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = entry::make_context();
    } catch (std::exception const& e) {
        job->panic = e.what();
    } catch (...) {
        job->panic = "unknown error";
    }
    return nullptr;
}

shell::Context create_context()
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    ContextJob job;
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, make_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    if (!job.context)
        fail_start("the generated application context panicked during creation: " + job.panic);
    return std::move(*job.context);
}

// The shell's download events, handed to the downloads module's hook.
bool on_download(app::Host& host, shell::DownloadEvent& event)
{
    downloads::DownloadEvent d;
    d.kind = event.kind == shell::DownloadEvent::Kind::Requested ? downloads::DownloadEvent::Kind::Requested
                                                                  : downloads::DownloadEvent::Kind::Finished;
    d.url = event.url;
    d.destination = event.destination;
    d.success = event.success;
    bool go = downloads::on_download(host, d);
    event.destination = std::move(d.destination);
    return go;
}

util::Result<void> setup_main_window(shell::App& app)
{
    util::start_trace("main loop running");
    // Before any page can start a session: what a crash left with a token.
    byo::sweep_stale_files(app.data_dir());
    auto config = app::main_window_config(app.context().windows); // a copy: the shell builds from it
    if (!config)
        return config.error();
    auto made = app.create_window(*config, on_download);
    util::start_trace("window created");
    return made;
}

// A second after the page has loaded its first screen is up: the login
// shell's PATH is asked then, in the background, so a slow profile neither
// delays the window nor keeps a command waiting on first use.
constexpr std::chrono::milliseconds login_shell_delay { 1000 };

// Runs for every event of the loop: the page's load starts the login
// shell's query; engines stop their children at the exit.
void exit_hook(shell::App&, shell::RunEvent event)
{
    if (event == shell::RunEvent::PageLoaded)
        engine_kit::start_login_shell_path(login_shell_delay);
#ifdef VZ_TEST_HOOKS
    if (event == shell::RunEvent::Ready) {
        std::printf("VZ_TEST_READY\n");
        std::fflush(stdout);
    }
#endif
    if (event != shell::RunEvent::Exit)
        return;
    static std::once_flag once;
    std::call_once(once, [] {
        entry::stop_engines();
#ifdef VZ_TEST_HOOKS
        std::fprintf(stderr, "[exit] engines stopped\n");
#endif
    });
}

// The runtime pool's cap: the VELORIN_ZELT_MAX_THREADS setting when it is a
// whole number from 1, else the default.
void apply_pool_setting()
{
    char const* v = std::getenv("VELORIN_ZELT_MAX_THREADS");
    if (!v || !*v)
        return;
    char* end = nullptr;
    unsigned long n = std::strtoul(v, &end, 10);
    if (*end == '\0' && n >= 1 && n <= 100000)
        runtime::set_max_threads(n);
    else
        std::fprintf(stderr, "velorin-zelt: VELORIN_ZELT_MAX_THREADS=%s ignored\n", v);
}

} // namespace

// Called by the executable once it has loaded this library.
extern "C" __attribute__((visibility("default"))) [[noreturn]] void velorin_zelt_run()
{
    // A child that closes its pipe must not kill the host; children are
    // waited for one by one, never through an ignored SIGCHLD.
    proc::init_process_signals();
    shell::Builder builder;
#ifdef VZ_TEST_HOOKS
    entry::set_context_filter(testing_hooks::install_window_hooks(builder));
#endif

    apply_pool_setting();

    builder.plugin("http").plugin("opener").plugin("updater").plugin("process").plugin("notification");
    builder.invoke_handler([](app::Host& host, app::Call call, app::Route const& route) {
        app::run_admitted(host, std::move(call), route);
    });
    builder.setup(setup_main_window);

    auto context = create_context();
    util::start_trace("context made");
    auto app = builder.build(std::move(context));
    util::start_trace("web context made");
    if (!app.ok())
        fail_start("velorin-zelt başlatılamadı: " + app.message());
    int code = app.value()->run(exit_hook);
    // A restart asked by the page: the exit hook has run; start afresh.
    if (app::plugins::relaunch_requested()) {
        auto e = app::plugins::relaunch_now();
        std::fprintf(stderr, "velorin-zelt: relaunch failed: %s\n", e.message.c_str());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Leave without global destructors: worker threads may still hold
    // module tables.
    std::_Exit(code);
}
