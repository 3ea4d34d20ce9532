#pragma once
// The one-child turn, from the key's reservation to the final event, for
// the engines that start one agent child per turn.
//
// An engine keeps its own order of refusals: it checks what it checks, asks
// the runner to reserve the key at the point its order puts the deletion
// guard and the busy check, prepares its home and command, and hands both
// to launch() (a prompt written once to the child's input) or converse()
// (a worker of the engine's own that speaks a protocol with the child).
// The runner then does what every such engine must do alike:
//
//   1. starts the child guarded, with its three pipes;
//   2. starts the stdin channel and the error-output reader (the recipe's
//      echo into the tail, or the engine's own reading of its log lines);
//   3. commits the turn; when a stop or a wipe took the key meanwhile, the
//      child is ended here (the send answers the deletion text when the
//      conversation is being deleted, else the recipe's stopped answer);
//   4. starts the output reader (launch) or the engine's worker (converse);
//      the end of either runs end_turn by the recipe;
//   5. launch: queues the prompt and finishes the channel: the pipe is
//      closed once the whole prompt is written. A child that reads late is
//      waited for as long as it lives and the turn is not stopped; a child
//      whose input breaks before the whole prompt is in is ended, and its
//      final event names the cause (prompt_lost_text) when its error output
//      names none. A conversing worker writes through the same channel,
//      with the same rule for a broken input.
//
// A stop takes the turn (a reserved key has none yet: the send's commit
// then hands the child back), closes its input and ends its group within
// the grace: by a termination signal, or, for an engine that asks its
// agent to stop over its protocol, by that question, a wait for its own
// exit and a kill. A stopped turn sends no final event.
//
// A runner lives as long as the process (engines make theirs once and never
// destroy it): reader threads may outlive static teardown.
//
// Threads: launch and converse never wait for a child (they may run on the
// window's main thread); stop and stop_all block up to their grace. The
// output reader (or worker) and the error reader each run on a thread of
// their own per turn; no child is waited on or written to under the
// table's lock.

#include "app_core/host.h"
#include "engine_kit/turn_end.h"
#include "engine_kit/turn_table.h"
#include "proc/child.h"
#include "proc/command.h"
#include "util/fd.h"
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
    std::size_t tail_line_chars = 0; // each kept line cut to this many characters; 0: whole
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
    enum class Stop {
        Terminate, // the input closed, a termination signal, the grace, then SIGKILL
        AskThenKill, // the launch's ask_stop, a wait up to the grace for its own exit, then SIGKILL
                     // (stop_all: SIGKILL at once, no question, no grace)
    };
    Stop stop_mode = Stop::Terminate;
    std::chrono::milliseconds stop_grace { 2000 };
    std::chrono::milliseconds stop_all_grace { 1500 };

    // What a send answers when a stop took its key while the child started;
    // none: success (the stopped turn simply reports nothing).
    std::optional<std::string> stopped_text;
};

// What one launch adds: its clean-ups and the per-turn state of its
// readers. Every member may be empty.
struct TurnHooks {
    // Runs once the child runs, before any reader starts: the turn's id.
    std::function<void(long id)> started;
    // Runs once this turn's child has been ended, on every path (the end of
    // its output, a stop, stop_all, a start that failed after the spawn):
    // cheap clean-ups that belong to the one turn (a per-turn file).
    std::function<void()> cleanup;
    // Runs at the end of the turn's output, stopped or not, before the
    // final event (on the reader's thread: it may block). What the final
    // event must not precede (a line the page reads as part of the turn).
    std::function<void(bool ours)> after;
    // Runs last, stopped or not: after the final event where one is sent,
    // so the page is not kept waiting by it (on the reader's thread: it may
    // block). Clean-ups a next send of the key may overtake; the engine
    // keeps them apart from a child starting meanwhile where that matters.
    std::function<void()> finally;
    // Each output line, before the ownership check and the recipe's filter
    // (on the output reader's thread).
    std::function<void(std::string_view line)> on_line;
    // Each line of the child's error output, in place of the recipe's echo:
    // the engine keeps in `err` what it keeps (on the error reader's thread).
    std::function<void(std::string_view line, TurnStderr& err)> on_stderr_line;
    // Stop::AskThenKill: asks the agent to end its turn (a protocol's
    // cancel), on the stop's thread, before the wait.
    std::function<void(StdinChannel& in)> ask_stop;
    // The end of this turn where the engine's timing is a setting.
    std::optional<ChildEnd> child_end;
    std::optional<std::chrono::milliseconds> stderr_wait;
};

// What a conversing engine's worker gets for its turn.
struct TurnIo {
    std::string key;
    long id = 0;
    util::Fd out;                     // the child's output, the worker's to read
    std::shared_ptr<StdinChannel> in; // the child's input
    // Sends one line to the page while the turn is still the key's;
    // dropped once a stop took it.
    std::function<void(std::string_view line)> line;
};

// A conversing engine's worker, run on a thread of the turn: it speaks with
// the child until the turn's outcome is known. True when the final event is
// to explain the end by the child's error output (the recipe's excerpt).
using Converse = std::function<bool(TurnIo& io)>;

class TurnRunner {
public:
    struct Turn {
        proc::Child child;
        std::shared_ptr<StdinChannel> in;
        std::function<void()> cleanup;
        std::function<void(StdinChannel&)> ask_stop;
    };
    using Table = TurnTable<Turn>;
    using Reservation = Table::Reservation;

    explicit TurnRunner(TurnRecipe recipe) : m_recipe(std::move(recipe)) { }
    TurnRunner(TurnRunner const&) = delete;
    TurnRunner& operator=(TurnRunner const&) = delete;

    // The deletion guard and the busy check in one step with the key's
    // reservation; the error is the text the user reads.
    util::Result<void> reserve(std::string const& key, Reservation& out) { return reserve_for_send(m_table, key, out); }

    // Runs the turn of a reserved key: `command` gets its three pipes here,
    // the prompt is written to its input and every output line goes to the
    // page. Answers once the child runs (or the error the user reads). A
    // failed launch frees the key.
    util::Result<void> launch(app::Host& host, Reservation reservation, proc::Command command, std::string prompt,
        TurnHooks hooks = {});

    // As launch, but the child's input and output are the engine's worker's
    // (`talk`, on a thread of the turn); the final event follows its end.
    util::Result<void> converse(app::Host& host, Reservation reservation, proc::Command command, Converse talk,
        TurnHooks hooks = {});

    // Ends the key's turn within the grace (the recipe's, unless given), if
    // any; a reserved key is dropped (its send ends the child). Blocks.
    void stop(std::string const& key, std::optional<std::chrono::milliseconds> grace = std::nullopt);
    // Ends every turn with one shared grace. Blocks. Answers how many.
    std::size_t stop_all(std::optional<std::chrono::milliseconds> grace = std::nullopt);
    // SIGKILL to the turn's group while `id` is still the key's turn; the
    // turn stays in the table for its reader, which ends it as usual.
    void kill(std::string const& key, long id);

    bool busy(std::string const& key) { return m_table.busy(key); }
    bool empty() { return m_table.empty(); }
    bool owns(std::string const& key, long id) { return m_table.owns(key, id); }
    Table& table() { return m_table; }
    TurnRecipe const& recipe() const { return m_recipe; }

private:
    struct Running;
    // A started turn and its output; no run: a stop took the key meanwhile.
    struct Started {
        std::shared_ptr<Running> run;
        util::Fd out;
    };
    util::Result<Started> start(Reservation& reservation, proc::Command command, TurnHooks& hooks);
    util::Result<void> run_turn(app::Host& host, Reservation& reservation, proc::Command command, std::string prompt,
        Converse talk, TurnHooks hooks);
    util::Result<void> start_worker(app::Host& host, std::shared_ptr<Running> run, util::Fd out, Converse talk,
        TurnHooks hooks);
    void start_stderr(Running const& run, util::Fd err, TurnHooks const& hooks);
    bool start_output(app::Host& host, std::shared_ptr<Running> run, util::Fd out, TurnHooks hooks);
    void end(app::Host& host, Running const& run, TurnHooks const& hooks, bool explain);
    util::Result<void> abandon(Running const& run, std::string const& why);
    static void finish(Turn& turn);

    TurnRecipe const m_recipe;
    Table m_table;
};

} // namespace engine_kit
