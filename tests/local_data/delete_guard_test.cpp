// The deletion guard: marks, nesting, and marks ending on every way out.

#include "local_data/delete_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using local_data::delete_in_progress;
using local_data::DeleteMark;

namespace {

// Both lookups outside the inner block give false, so the answer follows the lifetime of `mark`
// and nothing is left once it goes out of scope.
TEST(DeleteGuard, ConversationMarkCoversOnlyItsKey)
{
    EXPECT_FALSE(delete_in_progress("local-a"));
    {
        auto mark = DeleteMark::conv("local-a");
        EXPECT_TRUE(delete_in_progress("local-a"));
        EXPECT_FALSE(delete_in_progress("local-b"));
        // Keys match by exact case: `local-A` differs from the marked `local-a` in one letter and
        // is not covered.
        EXPECT_FALSE(delete_in_progress("local-A"));
        EXPECT_FALSE(delete_in_progress(""));
    }
    EXPECT_FALSE(delete_in_progress("local-a"));
}

TEST(DeleteGuard, WipeCoversEveryKeyUntilTheLastWipeEnds)
{
    // Held in an optional so that reset() can end this mark before the later one, an order that
    // nested scopes alone cannot give.
    std::optional<DeleteMark> first = DeleteMark::wipe();
    EXPECT_TRUE(delete_in_progress("never-marked"));
    {
        auto second = DeleteMark::wipe();
        first.reset();
        EXPECT_TRUE(delete_in_progress("never-marked"));
    }
    EXPECT_FALSE(delete_in_progress("never-marked"));
}

TEST(DeleteGuard, OverlappingDeletesOfOneConversationKeepItMarked)
{
    std::optional<DeleteMark> first = DeleteMark::conv("local-x");
    {
        auto second = DeleteMark::conv("local-x");
        // Two marks on one key are live here and the older ends first, so a plain set of keys,
        // erased on the first end, would fail the next check.
        first.reset();
        // The second delete is still removing files.
        EXPECT_TRUE(delete_in_progress("local-x"));
    }
    EXPECT_FALSE(delete_in_progress("local-x"));
}

TEST(DeleteGuard, MarkEndsWhenTheDeleteFails)
{
    // Both marks belong to the lambda's frame, so the throw ends them by unwinding, one of each
    // kind, before EXPECT_THROW returns.
    auto failing_delete = [] {
        auto mark = DeleteMark::conv("local-f");
        auto wipe = DeleteMark::wipe();
        throw std::runtime_error("removal failed");
    };
    EXPECT_THROW(failing_delete(), std::runtime_error);
    EXPECT_FALSE(delete_in_progress("local-f"));
    EXPECT_FALSE(delete_in_progress("other"));
}

TEST(DeleteGuard, MovedMarkEndsOnce)
{
    auto a = DeleteMark::conv("local-m");
    auto b = std::move(a);
    auto w = DeleteMark::wipe();
    auto w2 = std::move(w);
    // At this point `a` and `w` are moved-from but still in scope. `b` keeps local-m marked, and
    // `w2` gives up the only wipe, which is why an unrelated key is free again below.
    w2 = DeleteMark::conv("local-n"); // ends the wipe, takes over local-n
    EXPECT_FALSE(delete_in_progress("unrelated"));
    EXPECT_TRUE(delete_in_progress("local-m"));
    EXPECT_TRUE(delete_in_progress("local-n"));
}

TEST(DeleteGuard, ManyThreadsMarkAndAsk)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            std::string const id = "local-t" + std::to_string(t % 2);
            for (int i = 0; i < 2000; ++i) {
                // Each thread makes 40 wipe marks (i = 0, 50, ... 1950) and 1960 conversation
                // marks. Either kind covers `id`, so the check must hold through the thread's own
                // mark, whatever the other threads end meanwhile.
                auto mark = (i % 50 == 0) ? DeleteMark::wipe() : DeleteMark::conv(id);
                EXPECT_TRUE(delete_in_progress(id));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Four threads shared each id. A conversation mark lost count of would show on t0 or t1, while
    // `x` was never marked and would show a leftover wipe.
    EXPECT_FALSE(delete_in_progress("local-t0"));
    EXPECT_FALSE(delete_in_progress("local-t1"));
    EXPECT_FALSE(delete_in_progress("x"));
}

} // namespace
