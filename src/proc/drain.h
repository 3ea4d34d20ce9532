#pragma once
// Reading a child's pipe to its end on a thread of its own, so that a child
// writing more than a pipe holds never stalls while the host polls it.
//
// Two decodings exist and each caller picks exactly one:
//   Lossy  - every byte read is kept; invalid UTF-8 becomes U+FFFD (one per
//            maximal ill-formed subpart); a read error keeps what was read.
//   Strict - the text read so far is kept only if it is valid UTF-8 as a
//            whole; any invalid byte makes the result empty. A read error
//            ends the drain with that rule applied to what was read.
// A missing pipe (invalid Fd) yields the empty text. The pipe end is closed
// when the drain finishes.
//
// Threads: a Drain is owned by one thread, which calls wait_until, cancel
// and join; the reading itself happens on the drain's own thread.

#include "util/fd.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace proc {

enum class DrainMode { Lossy, Strict };

class Drain {
public:
    // Keeps at most `cap` bytes of the pipe; the rest is read and dropped,
    // so a child printing without pause cannot grow the host's memory.
    static Drain start(util::Fd fd, DrainMode mode, std::size_t cap = SIZE_MAX);

    Drain() = default;
    Drain(Drain&&) noexcept = default;
    Drain& operator=(Drain&& other) noexcept;
    Drain(Drain const&) = delete;
    Drain& operator=(Drain const&) = delete;
    // Cancels and joins a drain still running.
    ~Drain();

    // Waits until the pipe reached end of file (or failed) or `deadline`
    // passed; true when the drain has finished reading.
    bool wait_until(std::chrono::steady_clock::time_point deadline);

    // Stops reading now, as if a read had failed. Used when whoever holds
    // the pipe's other end (an escaped descendant of the child) would keep
    // the drain waiting for an end of file that never comes.
    void cancel();

    // Stops reading now and drops the text without decoding it (a probe
    // that timed out wants none of it).
    void abandon();

    // Waits for the drain's end and returns its text; call once. A drain
    // thread that failed (out of memory) yields the empty text.
    std::string join();

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace proc
