#pragma once
// The test host's stand-in for the window shell's main loop: a GLib main
// loop on the process's main thread. The HTTP server runs on it, and page
// calls reach the dispatcher on it, so synchronous commands run on one
// thread, as they do in the window shell.

#include <atomic>
#include <functional>
#include <glib.h>
#include <mutex>
#include <optional>

namespace testhost {

class MainLoop {
public:
    MainLoop();
    ~MainLoop();
    MainLoop(MainLoop const&) = delete;
    MainLoop& operator=(MainLoop const&) = delete;

    // Queues a job for the loop's thread, after every job queued before it;
    // false when the loop has already been asked to end. Any thread.
    bool post(std::function<void()> job);

    // Runs the loop until quit(); returns the exit code given to quit().
    int run();

    // Ends run(); false when already ending. Any thread.
    bool quit(int code);

    GMainContext* context() const { return m_context; }

private:
    GMainContext* m_context;
    GMainLoop* m_loop;
    std::mutex m_mutex;
    std::optional<int> m_exit_code;
};

} // namespace testhost
