#pragma once
// The test host's stand-in for the window shell's main loop: the process's
// main thread runs posted jobs one at a time, in order. Page calls reach the
// dispatcher through it, so synchronous commands run on one thread, as they
// do in the window shell.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace testhost {

class MainLoop {
public:
    // Queues a job; false when the loop has already been asked to end.
    bool post(std::function<void()> job);

    // Runs jobs until quit(); returns the exit code given to quit().
    int run();

    // Ends run() after the job in progress; false when already ending.
    bool quit(int code);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    std::optional<int> m_exit_code;
};

} // namespace testhost
