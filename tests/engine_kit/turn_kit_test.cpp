// The per-turn table, the environment scrub, the stderr tail, the event
// shape and the order of a turn's end that the engines share.

#include "engine_kit/emitter.h"
#include "engine_kit/env_scrub.h"
#include "engine_kit/stderr_tail.h"
#include "engine_kit/turn_end.h"
#include "engine_kit/turn_table.h"
#include "proc/spawn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using engine_kit::ReserveOutcome;
using Table = engine_kit::TurnTable<std::string>;

// Walks one key through reserve, commit and take. A nullopt from commit means the table now holds
// the value, and a nullopt from take means there was nothing under that key and id to hand out.
TEST(TurnTable, AReservationMakesTheKeyBusyUntilItsTurnIsTakenByItsOwnId)
{
    Table t;
    Table::Reservation r;
    ASSERT_EQ(t.reserve("k", r), ReserveOutcome::Reserved);
    Table::Reservation second;
    EXPECT_EQ(t.reserve("k", second), ReserveOutcome::Busy);
    EXPECT_FALSE(second.valid());
    // A reservation makes the key busy but carries no id yet, so owns answers false until commit
    // supplies one.
    EXPECT_FALSE(t.owns("k", 7)); // reserved, not committed

    EXPECT_EQ(r.commit(7, "child-7"), std::nullopt);
    EXPECT_TRUE(t.owns("k", 7));
    EXPECT_EQ(t.take("k", 8), std::nullopt); // a replaced reader finds another id
    EXPECT_EQ(t.take("k", 7), "child-7");
    EXPECT_FALSE(t.busy("k"));
    EXPECT_EQ(t.take("k", 7), std::nullopt); // only one remover sends the final event
}

TEST(TurnTable, ADroppedOrCancelledReservationFreesTheKey)
{
    Table t;
    {
        // Leaves the block with neither commit nor cancel, so the reservation's destructor alone
        // has to free the key.
        Table::Reservation r;
        ASSERT_EQ(t.reserve("k", r), ReserveOutcome::Reserved);
    }
    EXPECT_FALSE(t.busy("k"));
    Table::Reservation r;
    ASSERT_EQ(t.reserve("k", r), ReserveOutcome::Reserved);
    // r is still in scope at the check below, so the empty table is the work of cancel and not of
    // the destructor.
    r.cancel();
    EXPECT_TRUE(t.empty());
}

// A stop can arrive between reserve and commit, when there is no child to hand out. The table then
// forgets the reservation, and the later commit returns its value, so a sender must look at that
// result and end the turn itself.
TEST(TurnTable, AStopDuringAReservationHandsTheTurnBackToTheSender)
{
    Table t;
    Table::Reservation r;
    ASSERT_EQ(t.reserve("k", r), ReserveOutcome::Reserved);
    // Returns nothing, yet drops the reservation: the next reserve of the same key gets Reserved
    // and not Busy.
    EXPECT_EQ(t.take_any("k"), std::nullopt); // nothing to end yet
    // A new send may reserve now; the old commit must not overwrite it.
    Table::Reservation newer;
    ASSERT_EQ(t.reserve("k", newer), ReserveOutcome::Reserved);
    // The key now belongs to newer. Had this commit been stored, "old" would sit in the other
    // sender's place and the commit of "new" would fail.
    EXPECT_EQ(r.commit(1, "old"), "old");
    EXPECT_EQ(newer.commit(2, "new"), std::nullopt);
    EXPECT_TRUE(t.owns("k", 2));

    Table::Reservation other;
    ASSERT_EQ(t.reserve("j", other), ReserveOutcome::Reserved);
    // At this point k holds the committed "new" and j only a reservation, so one value comes back
    // although two keys are cleared.
    auto all = t.take_all();
    EXPECT_EQ(all, std::vector<std::string> { "new" });
    EXPECT_EQ(other.commit(3, "late"), "late"); // take_all dropped it too
    EXPECT_TRUE(t.empty());
}

TEST(TurnTable, TheDeletionGuardIsAskedInsideTheReservation)
{
    Table t;
    Table::Reservation r;
    {
        // A mark for one conversation: "gone" is refused while "kept" can still be reserved. A
        // refused reserve leaves r usable for the next try.
        auto mark = local_data::DeleteMark::conv("gone");
        EXPECT_EQ(t.reserve("gone", r), ReserveOutcome::Deleting);
        ASSERT_EQ(t.reserve("kept", r), ReserveOutcome::Reserved);
        r.cancel();
        // The wipe mark names no key, so "kept", which could be reserved a moment ago, is now
        // refused too. Both marks end with this block, which lets "k" be reserved below.
        auto wipe = local_data::DeleteMark::wipe();
        EXPECT_EQ(t.reserve("kept", r), ReserveOutcome::Deleting);
    }
    // Busy first for the engines that answer it before the guard.
    ASSERT_EQ(t.reserve("k", r), ReserveOutcome::Reserved);
    // "k" is now both reserved and marked. The two calls below therefore differ only in which
    // check they make first: Busy from one, Deleting from the other.
    auto mark = local_data::DeleteMark::conv("k");
    Table::Reservation again;
    EXPECT_EQ(t.reserve_busy_first("k", again), ReserveOutcome::Busy);
    EXPECT_EQ(t.reserve("k", again), ReserveOutcome::Deleting);
}

TEST(TurnTable, OfManySendsRacingForOneKeyExactlyOneWins)
{
    // In a single round the threads may happen to run one after another; repeating with a new
    // table gives the race more chances to show.
    for (int round = 0; round < 50; ++round) {
        Table t;
        std::atomic<int> won { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                Table::Reservation r;
                if (t.reserve("k", r) == ReserveOutcome::Reserved) {
                    ++won;
                    // The winner has to commit. A reservation dropped at the end of its thread
                    // would free the key, and a slower thread could then win as well and push the
                    // count past 1.
                    EXPECT_EQ(r.commit(i, "t"), std::nullopt);
                }
            });
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(won.load(), 1);
    }
}

TEST(EnvScrub, RemovesByExactNameAndPrefixThenSetsInOrder)
{
    engine_kit::EnvScrub scrub;
    scrub.remove({ "CLAUDECODE", "VELORIN_MCP_TOKEN" }).remove_prefixed({ "CURSOR_", "XDG_" });
    scrub.set("XDG_CONFIG_HOME", "/private/config").set("A", "1");
    // The near misses stay out of the result: CURSOR lacks the underscore of the prefix,
    // cursor_lower differs in case, CLAUDECODEX is longer than the exact name, and EMPTY has no
    // "=" at all.
    auto changes = scrub.changes({ "CURSOR_API_KEY=x", "CURSOR=kept", "cursor_lower=kept", "CLAUDECODE=1",
        "CLAUDECODEX=kept", "VELORIN_MCP_TOKEN=secret", "XDG_CONFIG_HOME=/home/u/.config", "HOME=/h", "EMPTY" });
    using C = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // nullopt stands for a removal. Removals follow the order of the environment and the set
    // values come last, so XDG_CONFIG_HOME appears twice and the private value wins when the list
    // is applied in order.
    EXPECT_EQ(changes, (C { { "CURSOR_API_KEY", std::nullopt }, { "CLAUDECODE", std::nullopt },
                           { "VELORIN_MCP_TOKEN", std::nullopt }, { "XDG_CONFIG_HOME", std::nullopt },
                           { "XDG_CONFIG_HOME", "/private/config" }, { "A", "1" } }));
}

TEST(StderrTail, KeepsTheNewestLinesAndPicksTheExcerptByRule)
{
    // Keeps three lines of at most five characters each.
    engine_kit::StderrTail tail(3, 5);
    for (std::string line : { "Error: first", "ok 1", "çğüşöıxyz", "warning", "   " })
        tail.push(line);
    // Five lines went in, so the first two fell out. The cut counts characters and not bytes:
    // "çğüşö" is five characters but ten bytes of UTF-8.
    EXPECT_EQ(tail.lines(), (std::vector<std::string> { "çğüşö", "warni", "   " }));
    // Without its first letter the word matches both "Error" and "error".
    auto rror = engine_kit::StderrTail::containing({ "rror" });
    // The second argument allows the fallback when no line matches, and a last argument of 0
    // leaves the excerpt uncut.
    EXPECT_EQ(tail.excerpt(rror, true, 0), "warni"); // the Error line fell out; newest non-blank
    EXPECT_EQ(tail.excerpt(rror, false, 0), std::nullopt);

    engine_kit::StderrTail full(40);
    for (std::string line : { "boom: error one", "later", "fatal Error two", "after" })
        full.push(line);
    // The newest match wins over the older "boom: error one" and over the newer lines without a
    // match; it is then cut to eight characters.
    EXPECT_EQ(full.excerpt(rror, true, 8), "fatal Er");
    // With no lines stored even the fallback has nothing to give.
    EXPECT_EQ(engine_kit::StderrTail(4).excerpt(rror, true, 0), std::nullopt);
}

TEST(StderrTail, StripAnsiDropsEscapesAndZeroWidthCharacters)
{
    // In the second case the literal is split after \x1b because b and c are hex digits and would
    // otherwise be read as part of the escape.
    struct Case {
        std::string in, out;
    } const cases[] = {
        { "\x1b[31mred\x1b[0m", "red" },
        { "a\x1b" "bc", "abc" },                 // ESC then another character: that one is kept
        { "end\x1b", "end" },                    // ESC at the end
        { "open\x1b[12;3", "open" },             // no letter follows: to the end
        { "z\u200bw\u200fj\u2060o\ufeffin", "zwjoin" },
        { "İstanbul \u200a ok", "İstanbul \u200a ok" }, // other spaces stay
    };
    for (auto const& c : cases)
        EXPECT_EQ(engine_kit::strip_ansi(c.in), c.out) << c.in;
}

TEST(TurnTable, TakingATurnCanNoteItsIdUnderTheLockAndSkipsBareReservations)
{
    Table t;
    std::vector<long> noted;
    // Collects the ids the table reports, so the checks can tell a turn that was taken from a
    // reservation that was merely dropped.
    auto note = [&](long id) { noted.push_back(id); };
    Table::Reservation a, b, c;
    ASSERT_EQ(t.reserve("a", a), ReserveOutcome::Reserved);
    ASSERT_EQ(t.reserve("b", b), ReserveOutcome::Reserved);
    ASSERT_EQ(t.reserve("c", c), ReserveOutcome::Reserved);
    EXPECT_EQ(a.commit(1, "one"), std::nullopt);
    EXPECT_EQ(b.commit(2, "two"), std::nullopt);

    EXPECT_EQ(t.take_any("a", note), "one");
    EXPECT_EQ(t.take_any("c", note), std::nullopt); // reserved only: dropped, nothing noted
    EXPECT_EQ(c.commit(3, "three"), "three");
    EXPECT_EQ(noted, (std::vector<long> { 1 }));

    Table::Reservation d;
    ASSERT_EQ(t.reserve("d", d), ReserveOutcome::Reserved);
    // "one" has already been taken and d is only reserved, so "two" is the sole value returned and
    // 2 the sole id added.
    EXPECT_EQ(t.take_all(note), (std::vector<std::string> { "two" }));
    EXPECT_EQ(noted, (std::vector<long> { 1, 2 }));
    EXPECT_TRUE(t.empty());
}

namespace {
// Records each event in the order it was emitted. The vector has no lock, so events must not be
// emitted from two threads at once. The other overrides give fixed answers.
struct EventLog final : app::Host {
    std::vector<std::pair<std::string, nlohmann::json>> events;
    void emit(std::string_view event, nlohmann::json payload) override { events.emplace_back(event, std::move(payload)); }
    std::filesystem::path data_dir() const override { return {}; }
    bool has_window(std::string_view) const override { return true; }
    bool request_exit(int) override { return false; }
};
} // namespace

TEST(TurnEvents, EveryEventOfAnEngineHasOneShapeWithOrWithoutTheTail)
{
    EventLog host;
    // Tail::None leaves the code and stderr keys out of the payload altogether; without that
    // argument both keys are present and null where there is no value.
    engine_kit::TurnEvents const claude(host, "byo-event", engine_kit::Tail::None);
    engine_kit::TurnEvents const codex(host, "codex-event");
    claude.line("c1", "{}");
    claude.end("c1");
    codex.line("c2", "x");
    codex.end("c2", 3, "Error: boom");
    codex.end("c2");
    using J = nlohmann::json;
    std::vector<std::pair<std::string, std::string>> const want {
        { "byo-event", R"({"conv":"c1","exited":false,"line":"{}"})" },
        { "byo-event", R"({"conv":"c1","exited":true,"line":null})" },
        { "codex-event", R"({"code":null,"conv":"c2","exited":false,"line":"x","stderr":null})" },
        { "codex-event", R"({"code":3,"conv":"c2","exited":true,"line":null,"stderr":"Error: boom"})" },
        { "codex-event", R"({"code":null,"conv":"c2","exited":true,"line":null,"stderr":null})" },
    };
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the size of
    // want.
    ASSERT_EQ(host.events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(host.events[i].first, want[i].first);
        // Compares parsed JSON, so the order of the keys in the text does not matter.
        EXPECT_EQ(host.events[i].second, J::parse(want[i].second)) << i;
    }
}

namespace {
struct ChildTurn {
    proc::Child child;
};
} // namespace

// What runs before the final event, the event itself and what may wait
// until the page has it, for a turn that ended by itself and for one a stop
// took first.
TEST(TurnEnd, TheFinalEventComesAfterTheTurnsLinesAndBeforeItsSlowCleanUps)
{
    // Both rounds make the same calls. The only difference is that in the stopped one take_any
    // empties the table before end_turn looks for the turn.
    for (bool const stopped : { false, true }) {
        SCOPED_TRACE(stopped ? "stopped" : "ended by itself");
        EventLog host;
        engine_kit::TurnTable<ChildTurn> table;
        engine_kit::TurnTable<ChildTurn>::Reservation r;
        ASSERT_EQ(table.reserve("k", r), ReserveOutcome::Reserved);
        auto child = proc::spawn({ .program = "/bin/sh", .args = { "-c", "exit 3" } });
        ASSERT_TRUE(child.ok());
        // Read before the child is moved into the table; end_turn later needs this same id to find
        // the turn.
        long const id = child->pid();
        ASSERT_EQ(r.commit(id, ChildTurn { std::move(*child) }), std::nullopt);
        // Keeps a stopped turn alive outside the table. end_turn never gets hold of that child, so
        // the test waits for it itself.
        std::optional<ChildTurn> taken;
        if (stopped)
            taken = table.take_any("k");

        engine_kit::TurnStderr err(4);
        // No reader feeds err here, so its end is reported by hand before end_turn receives it.
        err.ended();
        std::vector<std::string> order;
        engine_kit::TurnEvents const events(host, "x-event");
        engine_kit::end_turn(table, "k", id,
            engine_kit::TurnEnd<ChildTurn> {
                .events = events,
                .err = &err,
                .child = { .then = engine_kit::ChildEnd::Then::Wait },
                .after =
                    [&](bool ours) {
                        // ours is false when the turn was no longer in the table under this id.
                        // The callback still runs then, but must not send lines for it.
                        order.push_back(ours ? "after" : "after (not ours)");
                        if (ours)
                            events.line("k", "usage");
                    },
                .finally = [&] { order.push_back("finally, " + std::to_string(host.events.size()) + " events"); },
            });
        // Both callbacks run for a stopped turn too, but end_turn sends no event of its own.
        if (stopped) {
            EXPECT_EQ(order, (std::vector<std::string> { "after (not ours)", "finally, 0 events" }));
            EXPECT_TRUE(host.events.empty());
            (void)taken->child.wait();
            continue;
        }
        // The two events are the usage line sent from after and the final event, so finally ran
        // once the final event was out.
        EXPECT_EQ(order, (std::vector<std::string> { "after", "finally, 2 events" }));
        ASSERT_EQ(host.events.size(), 2u);
        EXPECT_EQ(host.events[0].second["line"], "usage");
        EXPECT_EQ(host.events[1].second["exited"], true);
        EXPECT_EQ(host.events[1].second["code"], 3);
        EXPECT_TRUE(table.empty());
    }
}
