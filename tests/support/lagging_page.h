#pragma once
// A page that falls behind: every event joins a queue, as in the window,
// and a thread of its own takes one every `pace`. Receipts of tracked events
// are released when their event is taken. The test reads how far the queue
// grew and the process's resident memory.
//
// Make it with `new` and never delete it: engine readers may still emit
// once a test has ended. drain() lets them finish at once.
//
// Threads: emit may be called from any thread; the rest from the test's.

#include "app_core/host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <unistd.h>

namespace testsupport {

// Polls `cond` every 10 ms until it holds or `limit` has passed.
template <class Cond>
bool eventually_true(Cond const& cond, std::chrono::milliseconds limit)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class LaggingPage final : public app::Host {
public:
    LaggingPage(std::filesystem::path data, std::chrono::microseconds pace) : m_data(std::move(data)), m_pace(pace)
    {
        std::thread([this] { take_loop(); }).detach();
    }

    void emit(std::string_view event, nlohmann::json payload) override { emit_tracked(event, std::move(payload), nullptr); }
    void emit_tracked(std::string_view, nlohmann::json payload, std::shared_ptr<void> receipt) override
    {
        push(Item { std::move(payload), {}, std::move(receipt) });
    }
    // Kept as text, as the window's host keeps it.
    void emit_text(std::string_view, std::string_view payload, std::shared_ptr<void> receipt) override
    {
        push(Item { nullptr, std::string(payload), std::move(receipt) });
    }
    std::filesystem::path data_dir() const override { return m_data; }
    bool has_window(std::string_view label) const override { return label == "main"; }
    bool request_exit(int) override { return true; }

    std::size_t peak() const
    {
        std::lock_guard lock(m_lock);
        return m_peak;
    }
    long taken() const { return m_taken; }
    // From now on every event is taken at once.
    void drain() { m_pace_off = true; }

    // The process's resident memory in KiB.
    static long resident_kib()
    {
        long pages = 0, resident = 0;
        std::ifstream("/proc/self/statm") >> pages >> resident;
        return resident * (::sysconf(_SC_PAGESIZE) / 1024);
    }

private:
    struct Item {
        nlohmann::json payload;
        std::string text;
        std::shared_ptr<void> receipt;
    };

    void push(Item item)
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(item));
        m_peak = std::max(m_peak, m_queue.size());
        m_cv.notify_all();
    }

    void take_loop()
    {
        for (;;) {
            {
                std::unique_lock lock(m_lock);
                m_cv.wait(lock, [&] { return !m_queue.empty(); });
                auto taken = std::move(m_queue.front());
                m_queue.pop_front();
                lock.unlock(); // the receipt is released outside the lock
            }
            ++m_taken;
            if (!m_pace_off)
                std::this_thread::sleep_for(m_pace);
        }
    }

    std::filesystem::path m_data;
    std::chrono::microseconds m_pace;
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Item> m_queue;
    std::size_t m_peak = 0;
    std::atomic<long> m_taken { 0 };
    std::atomic<bool> m_pace_off { false };
};

} // namespace testsupport
