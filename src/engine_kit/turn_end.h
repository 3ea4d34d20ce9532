#pragma once
// The end of a one-child turn: once the child's output has ended, the turn
// leaves the table, the child is given a while to exit and is then ended
// and reaped, the stderr reader gets a bounded wait (a helper that left the
// group may hold the pipe open), and the page receives the final event with
// the exit code and, by the engine's rule, one telling line of the child's
// error output.
//
// end_turn runs that sequence; what differs between engines is spelled out
// in TurnEnd at the call site: where the stderr wait falls, how the child
// is ended, what runs after it (stopped or not), the excerpt's rule, and
// what may wait until the page has the final event (slow clean-ups).
// Only the thread that takes the turn from the table sends the final event:
// a turn removed by a stop ends without one.
//
// Threads: TurnEvents and TurnStderr may be used from any thread. end_turn
// runs on the thread that saw the output end (a reader's on_end or a
// worker), never the window's: it blocks for up to the stderr wait plus the
// child's exit wait and grace. No table lock is held while it waits, while
// `after` runs, or while it emits.

#include "app_core/host.h"
#include "engine_kit/emitter.h"
#include "engine_kit/stderr_tail.h"
#include "engine_kit/turn_table.h"
#include "proc/child.h"
#include "util/fd.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine_kit {

// A turn's error output: its last lines, and whether its reader has ended.
class TurnStderr {
public:
    explicit TurnStderr(std::size_t keep, std::size_t line_chars = 0) : m_tail(keep, line_chars) { }

    StderrTail& tail() { return m_tail; }
    // Called once the reader has read everything (or when there is no pipe).
    void ended();
    // Waits up to `limit` for ended().
    void wait(std::chrono::milliseconds limit);

private:
    StderrTail m_tail;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_ended = false;
};

struct StderrEcho {
    std::string label;       // each line goes to our standard error as "[label] line"
    bool strip_ansi = false; // the tail keeps lines without terminal escapes
    std::size_t max_line = 64u * 1024 * 1024;
};

// The excerpt of a failed exit (a code other than 0): the newest kept line
// holding one of `words`, else the newest line that is not blank, cut to
// `cut_chars`. None for a success or a signal.
std::optional<std::string> failure_excerpt(TurnStderr& err, std::optional<int> code, std::vector<std::string> words,
    std::size_t cut_chars);

// Starts the reader of a turn's error output: echoes each line, keeps it in
// the tail and calls ended() at the end. Without a pipe, ended() at once.
void start_stderr_reader(util::Fd err, std::shared_ptr<TurnStderr> to, StderrEcho echo);

// Waits up to `limit`, looking every `poll`, for the child to exit by itself,
// without reaping it: its process group stays reserved for what follows.
void await_exit(proc::Child& child, std::chrono::milliseconds limit, std::chrono::milliseconds poll);

// How a child whose output has ended is ended.
struct ChildEnd {
    enum class Then {
        Terminate, // proc::terminate with `grace`: what is left of its group ends
        Kill,      // SIGKILL to its group at once, then a wait
        Wait,      // a wait for its own exit, however long
    };
    std::chrono::milliseconds exit_wait { 0 }; // await_exit first; 0: not at all
    std::chrono::milliseconds poll { 25 };
    Then then = Then::Terminate;
    std::chrono::nanoseconds grace { 0 };
};

// Ends and reaps the child as `how` says; the exit code of a normal exit,
// none for a signal.
std::optional<int> end_child(proc::Child& child, ChildEnd const& how);

enum class StderrWait {
    BeforeTake, // the error output is read out before the turn leaves the table
    AfterReap,  // the child is ended first, then its error output is waited for
};

template <class Turn>
struct TurnEnd {
    TurnEvents events;
    TurnStderr* err = nullptr;
    std::chrono::milliseconds stderr_wait { 0 };
    StderrWait when = StderrWait::BeforeTake;
    std::function<void(Turn&)> release; // before the child is ended (its input closed); may be empty
    ChildEnd child;
    std::function<void(bool ours)> after; // runs stopped or not, before the final event; may be empty
    std::function<std::optional<std::string>(std::optional<int> code)> excerpt; // may be empty: none
    std::function<void()> finally; // runs last, stopped or not, after the final event if one is sent; may be empty
};

template <class Turn>
void end_turn(TurnTable<Turn>& table, std::string const& key, long id, TurnEnd<Turn> const& how)
{
    if (how.when == StderrWait::BeforeTake)
        how.err->wait(how.stderr_wait);
    std::optional<Turn> turn = table.take(key, id);
    std::optional<int> code;
    if (turn) {
        if (how.release)
            how.release(*turn);
        code = end_child(turn->child, how.child);
    }
    if (how.when == StderrWait::AfterReap)
        how.err->wait(how.stderr_wait);
    if (how.after)
        how.after(turn.has_value());
    if (turn) // stopped or replaced: no final event
        how.events.end(key, code, how.excerpt ? how.excerpt(code) : std::nullopt);
    if (how.finally)
        how.finally();
}

} // namespace engine_kit
