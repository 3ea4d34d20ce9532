#include "app/runtime.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace runtime {
namespace {

constexpr auto idle_linger = std::chrono::seconds(10);

struct Pool {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    std::size_t threads = 0;
    std::size_t idle = 0;
};

Pool& pool()
{
    // Never destroyed: worker threads may still be running at process exit.
    static Pool* p = new Pool;
    return *p;
}

void worker()
{
    auto& p = pool();
    std::unique_lock lock(p.m);
    for (;;) {
        while (p.jobs.empty()) {
            ++p.idle;
            bool woke = p.cv.wait_for(lock, idle_linger, [&] { return !p.jobs.empty(); });
            --p.idle;
            if (!woke) {
                --p.threads;
                return;
            }
        }
        auto job = std::move(p.jobs.front());
        p.jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (std::exception const& e) {
            std::fprintf(stderr, "[runtime] job failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "[runtime] job failed\n");
        }
        job = nullptr;
        lock.lock();
    }
}

} // namespace

void spawn(std::function<void()> job)
{
    auto& p = pool();
    std::unique_lock lock(p.m);
    p.jobs.push_back(std::move(job));
    // Start a thread unless an idle one can take this job right away.
    if (p.idle < p.jobs.size()) {
        ++p.threads;
        std::thread(worker).detach();
    } else {
        p.cv.notify_one();
    }
}

std::size_t thread_count()
{
    std::lock_guard lock(pool().m);
    return pool().threads;
}

std::size_t idle_count()
{
    std::lock_guard lock(pool().m);
    return pool().idle;
}

} // namespace runtime
