/*
 * Runs jobs on detached worker threads that share one queue, with a single mutex guarding the
 * queue and the counts. spawn wakes an idle worker or starts a new one, and refuses the job if it
 * can do neither. Workers take the oldest job first and run it unlocked.
 */
#include "app/runtime.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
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
    std::size_t max = default_max_threads;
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
            // False means the queue is still empty with the lock held, so no job can be left
            // behind by the exit below.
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
        // Destroys the captures while unlocked; a destructor calling spawn would otherwise
        // deadlock on the mutex.
        job = nullptr;
        lock.lock();
    }
}

} // namespace

bool spawn(std::function<void()> job)
{
    auto& p = pool();
    std::unique_lock lock(p.m);
    // An idle thread takes the job right away; otherwise a new one starts.
    if (p.idle > p.jobs.size()) {
        // A woken worker counts as idle until it regains the lock, hence the comparison with
        // queued jobs: with 2 idle and 2 queued, a third job needs a new thread.
        p.jobs.push_back(std::move(job));
        p.cv.notify_one();
        return true;
    }
    if (p.threads >= p.max)
        return false;
    try {
        std::thread(worker).detach();
    } catch (std::system_error const& e) {
        std::fprintf(stderr, "[runtime] no thread for a job: %s\n", e.what());
        return false;
    }
    // The new worker waits for the mutex, so it sees this count and its job.
    ++p.threads;
    p.jobs.push_back(std::move(job));
    return true;
}

void set_max_threads(std::size_t n)
{
    std::lock_guard lock(pool().m);
    // Lowering the cap ends no running thread; spawn just starts no more.
    pool().max = n < 1 ? 1 : n;
}

std::size_t max_threads()
{
    std::lock_guard lock(pool().m);
    return pool().max;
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
