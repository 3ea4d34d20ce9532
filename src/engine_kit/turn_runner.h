#pragma once
// The one-child turn, from the key's reservation to the final event, for
// the engines that start one agent child per turn.
//
// An engine keeps its own order of refusals: it checks what it checks, asks
// the runner to reserve the key at the point its order puts the deletion
// guard and the busy check, prepares its home and command, and hands both
// to launch(). The runner then does what every such engine must do alike:
//
//   1. starts the child guarded, with its three pipes;
//   2. starts the stdin channel and the error-output reader;
//   3. commits the turn; when a stop or a wipe took the key meanwhile, the
//      child is ended here (the send answers the deletion text when the
//      conversation is being deleted, else the recipe's stopped answer);
//   4. starts the output reader, whose end runs end_turn by the recipe;
//   5. queues the prompt and finishes the channel: the pipe is closed once
//      the whole prompt is written. A child that reads late is waited for
//      as long as it lives and the turn is not stopped; a child whose input
//      breaks before the whole prompt is in is ended, and its final event
//      names the cause (prompt_lost_text) when its error output names none.
//
// A stop takes the turn (a reserved key has none yet: the send's commit
// then hands the child back), closes its input and ends its group within
// the recipe's grace; a stopped turn sends no final event.
//
// A runner lives as long as the process (engines make theirs once and never
// destroy it): reader threads may outlive static teardown.
//
// Threads: launch never waits for a child (it may run on the window's main
// thread); stop and stop_all block up to their grace. The output and error
// readers each run on a thread of their own per turn; no child is waited on
// or written to under the table's lock.

#include "app_core/host.h"
#include "engine_kit/turn_end.h"
#include "engine_kit/turn_table.h"
#include "proc/child.h"
#include "proc/command.h"
#include "util/result.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine_kit {

class StdinChannel;
class TurnStderr;

// The final event's cause when the child's input broke before it had the
// whole prompt and its own error output says nothing.
inline constexpr std::string_view prompt_lost_text = "İleti ajana eksiksiz iletilemedi.";

// What differs between the engines, fixed for the engine's life.
struct TurnRecipe {
    std::string event;        // the page's event name, "<engine>-event"
    std::string log_name;     // "[<log_name> <key>] ..." in our error output
    std::string spawn_failed; // prefix of the start error, "<tool> başlatılamadı: "

    // Error output: lines kept for the excerpt, echo options.
    std::size_t tail_lines = 40;
    bool strip_ansi = false;
    std::size_t max_stderr_line = 64u * 1024 * 1024;

    // The end of a turn whose output ended.
    std::chrono::milliseconds stderr_wait { 2000 };
    StderrWait when = StderrWait::BeforeTake;
    ChildEnd child_end;
    // The excerpt of the final event; empty: none.
    std::function<std::optional<std::string>(TurnStderr& err, std::optional<int> code)> excerpt;

    // Each output line as the page receives it; none: the line is dropped.
    // Empty: every line unchanged.
    std::function<std::optional<std::string>(std::string_view line)> line_filter;

    // Stops.
    std::chrono::milliseconds stop_grace { 2000 };
    std::chrono::milliseconds stop_all_grace { 1500 };

    // What a send answers when a stop took its key while the child started;
    // none: success (the stopped turn simply reports nothing).
    std::optional<std::string> stopped_text;
};

// What one launch adds: its clean-ups.
struct TurnHooks {
    // Runs once this turn's child has been ended, on every path (the end of
    // its output, a stop, stop_all, a start that failed after the spawn):
    // cheap clean-ups that belong to the one turn (a per-turn file).
    std::function<void()> cleanup;
    // Runs at the end of the turn's output, stopped or not, before the
    // final event (on the reader's thread: it may block).
    std::function<void(bool ours)> after;
};

class TurnRunner {
public:
    struct Turn {
        proc::Child child;
        std::shared_ptr<StdinChannel> in;
        std::function<void()> cleanup;
    };
    using Table = TurnTable<Turn>;
    using Reservation = Table::Reservation;

    explicit TurnRunner(TurnRecipe recipe) : m_recipe(std::move(recipe)) { }
    TurnRunner(TurnRunner const&) = delete;
    TurnRunner& operator=(TurnRunner const&) = delete;

    // The deletion guard and the busy check in one step with the key's
    // reservation; the error is the text the user reads.
    util::Result<void> reserve(std::string const& key, Reservation& out) { return reserve_for_send(m_table, key, out); }

    // Runs the turn of a reserved key: `command` gets its three pipes here.
    // Answers once the child runs (or the error the user reads). A failed
    // launch frees the key.
    util::Result<void> launch(app::Host& host, Reservation reservation, proc::Command command, std::string prompt,
        TurnHooks hooks = {});

    // Ends the key's turn within the recipe's grace, if any; a reserved key
    // is dropped (its send ends the child). Blocks.
    void stop(std::string const& key);
    // Ends every turn with one shared grace. Blocks.
    void stop_all();

    bool busy(std::string const& key) { return m_table.busy(key); }
    bool empty() { return m_table.empty(); }
    bool owns(std::string const& key, long id) { return m_table.owns(key, id); }
    Table& table() { return m_table; }
    TurnRecipe const& recipe() const { return m_recipe; }

private:
    void start_output(app::Host& host, std::string const& key, long id, util::Fd out, std::shared_ptr<TurnStderr> err,
        std::shared_ptr<StdinChannel> in, std::shared_ptr<std::atomic<bool>> lost, TurnHooks hooks);
    static void finish(Turn& turn);

    TurnRecipe const m_recipe;
    Table m_table;
};

} // namespace engine_kit
