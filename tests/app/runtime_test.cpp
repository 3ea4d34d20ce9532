// The runtime pool: it grows past the number of cores when every thread is
// blocked, and at its cap it refuses a job (the caller answers an error)
// instead of queueing it behind blocked work or ending the process.

#include "app/dispatcher.h"
#include "app/runtime.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct Latch {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> waiting { 0 };
    void wait()
    {
        ++waiting;
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
    }
    void release()
    {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

bool eventually(auto pred)
{
    for (int i = 0; i < 1000 && !pred(); ++i)
        std::this_thread::sleep_for(10ms);
    return pred();
}

} // namespace

TEST(RuntimePool, GrowsPastTheCoresWhileEveryThreadIsBlockedAndRefusesAtItsCap)
{
    unsigned const blocked = std::max(4u, std::thread::hardware_concurrency()) * 3;
    Latch latch;
    for (unsigned i = 0; i < blocked; ++i)
        ASSERT_TRUE(runtime::spawn([&] { latch.wait(); })) << i;
    // Every job runs at once, each on its own thread.
    EXPECT_TRUE(eventually([&] { return latch.waiting.load() == int(blocked); })) << latch.waiting.load();
    EXPECT_GE(runtime::thread_count(), blocked);

    // Threads left idle by earlier work get blocked too; then the cap is
    // reached and a further job is refused and never runs.
    int extra = 0;
    while (runtime::idle_count() > 0 && extra < 1000) {
        ASSERT_TRUE(runtime::spawn([&] { latch.wait(); }));
        ++extra;
        eventually([&] { return latch.waiting.load() == int(blocked) + extra; });
    }
    runtime::set_max_threads(runtime::thread_count());
    std::atomic<bool> ran { false };
    EXPECT_FALSE(runtime::spawn([&] { ran = true; }));
    // An async command that cannot get a thread is answered with an error.
    apptest::FakeHost host;
    apptest::ReplyBox box;
    app::handle_call(host, apptest::make_call("byo_stop", nlohmann::json { { "conv", "c" } }, box));
    auto answer = box.wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error, "Command byo_stop could not start: no free thread");

    latch.release();
    // Freed threads take new work again.
    EXPECT_TRUE(eventually([&] { return runtime::idle_count() >= 1; }));
    std::atomic<bool> later { false };
    EXPECT_TRUE(runtime::spawn([&] { later = true; }));
    EXPECT_TRUE(eventually([&] { return later.load(); }));
    EXPECT_FALSE(ran.load());
    runtime::set_max_threads(runtime::default_max_threads);
}
