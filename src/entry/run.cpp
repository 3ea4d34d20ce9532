// Desktop start-up: plugins, dispatcher and setup step on the builder, the
// application context made on a thread of its own with an 8 MiB stack, the
// application built, then the event loop. Every start-up failure ends the
// process with status 101 and a line on standard error; none is shown in a
// window.

#include "app/dispatcher.h"
#include "app/plugin_bodies.h"
#include "entry/context.h"
#include "entry/entry.h"
#include "proc/proc.h"
#include "shell/shell.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

util::Result<void> setup_main_window(shell::App& app)
{
    for (auto const& window : app.context().windows) {
        if (window.label != "main")
            continue;
        shell::WindowConfig config = window; // the shell builds from a copy
        return app.create_window(config, downloads::on_download);
    }
    return util::Error { "main window config missing" };
}

// Runs for every event of the loop; only the exit event matters. Engines
// stop their children here once they exist.
void exit_hook(shell::App&, shell::RunEvent event)
{
    if (event != shell::RunEvent::Exit)
        return;
    entry::stop_engines();
}

} // namespace

// Called by the executable once it has loaded this library.
extern "C" __attribute__((visibility("default"))) [[noreturn]] void velorin_zelt_run()
{
    // A child that closes its pipe must not kill the host; children are
    // waited for one by one, never through an ignored SIGCHLD.
    proc::init_process_signals();

    shell::Builder builder;
    builder.plugin("http").plugin("opener").plugin("updater").plugin("process").plugin("notification");
    builder.invoke_handler([](app::Host& host, app::Call call) { app::handle_call(host, std::move(call)); });
    builder.setup(setup_main_window);

    auto context = create_context();
    auto app = builder.build(std::move(context));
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
