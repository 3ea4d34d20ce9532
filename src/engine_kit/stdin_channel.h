#pragma once
// The one writer of a child's standard input.
//
// Callers queue whole lines with send(); a thread of the channel writes them
// in order, so no caller ever blocks on the pipe: not the window's main
// thread (a child that stops reading would freeze the window) and not a
// thread holding an engine's table lock (its output reader would deadlock
// on that lock). Each line must be written within `write_deadline` (without
// one, the writer waits for a slow reader for as long as the channel is
// open); a line that cannot be, or a write error (the child has gone), breaks
// the channel:
// the pending lines are dropped, the pipe is closed, and every later send()
// answers the error. The break is logged once. The queue holds at most
// `max_queued` bytes; a send beyond that is refused.
//
// Threads: send(), broken() and close() may be called from any thread. The
// channel's thread owns the descriptor and ends after close() (or the
// break), closing it; dropping the last handle closes the channel.

#include "util/fd.h"
#include "util/result.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine_kit {

struct StdinOptions {
    // None: no limit (a one-prompt channel whose turn ends it by close()).
    std::optional<std::chrono::milliseconds> write_deadline { std::chrono::milliseconds(10000) };
    std::size_t max_queued = 64u * 1024 * 1024;
    std::string log_name; // "[<log_name>] stdin: ..." on the break
    // Called once, on the writer thread and without the channel's lock,
    // when the channel breaks (not on close() or finish()).
    std::function<void(util::Error const&)> on_break;
};

// Text of a send refused because the child is not reading.
inline constexpr std::string_view stdin_full_text = "Ajan girdisini okumuyor.";

class StdinChannel {
public:
    // Starts the writer thread over `fd`; an invalid descriptor or a thread
    // that cannot be created gives a channel that is already broken.
    static std::shared_ptr<StdinChannel> start(util::Fd fd, StdinOptions options = {});

    ~StdinChannel();
    StdinChannel(StdinChannel const&) = delete;
    StdinChannel& operator=(StdinChannel const&) = delete;

    // Queues `bytes` (one or more whole lines). Fails with the system's text
    // of the break ("Broken pipe") once the channel is broken, or with
    // stdin_full_text when the queue is full.
    util::Result<void> send(std::string bytes);

    // The break's error, if any.
    std::optional<util::Error> broken() const;

    // Stops the writer: pending lines are dropped and the pipe is closed.
    void close();

    // Closes the pipe once every queued byte has been written (the child
    // then reads end of file after its whole input); later sends fail.
    void finish();

    // Blocks until every queued byte has been written or the channel broke
    // (tests and orderly shutdown); false on `limit`.
    bool flush(std::chrono::milliseconds limit);

    struct State;

private:
    explicit StdinChannel(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    std::shared_ptr<State> m_state;
};

} // namespace engine_kit
